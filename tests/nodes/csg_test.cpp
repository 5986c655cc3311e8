// CSG in a graph: the four functions on two overlapping spheres, B brought
// onto A's transform when the two differ, and the inputs it refuses.
#include <gtest/gtest.h>
#include <openvdb/tools/LevelSetSphere.h>
#include <openvdb/tools/SignedFloodFill.h>

#include "support/grid_file.h"
#include "support/level_set_checks.h"

namespace tessarine::testing {
namespace {

constexpr int kWarning = 4;
constexpr int kInfo = 8;

// Points inside A only, inside both, inside B only, and inside neither, for
// A of radius 1 at the origin and B of radius 1 at (1, 0, 0).
const openvdb::Vec3d kInAOnly(-0.5, 0.0, 0.0), kInBoth(0.5, 0.0, 0.0), kInBOnly(1.5, 0.0, 0.0),
    kInNeither(0.5, 1.2, 0.0);

struct Inside {
  bool aOnly, both, bOnly;
};

// Function and the points inside its result.
const struct {
  int function;
  Inside inside;
} kFunctions[] = {
    {0, {true, true, true}},     // union
    {1, {true, false, false}},   // A minus B
    {2, {false, false, true}},   // B minus A
    {3, {false, true, false}},   // intersection
    {-1, {true, true, true}},    // below the range: union
    {7, {false, true, false}},   // above it: intersection
};

class CSGTest : public GridFileTest {
 protected:
  CSGTest() {
    for (const char* id : {"a", "b"}) {
      Add(id, "VDB_Platonic");
      Set(id, "Radius", 1.0);
      Set(id, "ConvertToFogvolume", false);
    }
    Set("b", "Center", {1.0, 0.0, 0.0});
    Add("csg", "VDB_CSG");
    Wire("csg", "inVDBA", "a.outVDBGrid");
    Wire("csg", "inVDBB", "b.outVDBGrid");
  }

  openvdb::FloatGrid::Ptr Combined() {
    Evaluate({"csg.outVDBGrid"});
    return openvdb::gridPtrCast<openvdb::FloatGrid>(Grid("csg.outVDBGrid"));
  }

  // With A a unit sphere about `centerA` on `transformA` and B the unit
  // sphere about (1, 0, 0) at voxel size 0.07: for each function, the result
  // lies on A's transform and is inside where the world-space CSG of the two
  // spheres is, across the region around both.
  void ExpectWorldSpaceCsg(const openvdb::Vec3d& centerA, const openvdb::math::Transform& transformA) {
    const openvdb::Vec3d centerB(1.0, 0.0, 0.0);
    Set("b", "voxelSize", 0.07);
    for (int function : {0, 1, 2, 3}) {
      SCOPED_TRACE(function);
      Set("csg", "Function", function);
      const auto result = Combined();
      ASSERT_TRUE(result);
      EXPECT_EQ(result->transform(), transformA);
      int checked = 0;
      for (double x = -0.9; x <= 2.0; x += 0.1) {
        for (double y = -1.0; y <= 1.0; y += 0.25) {
          const openvdb::Vec3d p(x, y, 0.05);
          const double da = (p - centerA).length() - 1.0, db = (p - centerB).length() - 1.0;
          const double expected = function == 0   ? std::min(da, db)
                                  : function == 1 ? std::max(da, -db)
                                  : function == 2 ? std::max(db, -da)
                                                  : std::max(da, db);
          // Only where the sign is clear by more than a voxel of either grid.
          if (std::abs(expected) < 0.12) continue;
          SCOPED_TRACE(::testing::Message() << p);
          EXPECT_EQ(ValueAt(*result, p) < 0.0f, expected < 0.0);
          ++checked;
        }
      }
      EXPECT_GT(checked, 100);
    }
  }

  static void ExpectInside(const openvdb::FloatGrid& grid, const Inside& inside) {
    EXPECT_EQ(ValueAt(grid, kInAOnly) < 0.0f, inside.aOnly);
    EXPECT_EQ(ValueAt(grid, kInBoth) < 0.0f, inside.both);
    EXPECT_EQ(ValueAt(grid, kInBOnly) < 0.0f, inside.bOnly);
    EXPECT_GT(ValueAt(grid, kInNeither), 0.0f);
  }
};

TEST_F(CSGTest, EachFunctionOnSpheresOfOneTransform) {
  for (const auto& f : kFunctions) {
    SCOPED_TRACE(f.function);
    Set("csg", "Function", f.function);
    const auto result = Combined();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->getName(), "csgResultGrid");
    EXPECT_EQ(result->getGridClass(), openvdb::GRID_LEVEL_SET);
    EXPECT_NE(result, Grid("a.outVDBGrid"));
    EXPECT_NE(result, Grid("b.outVDBGrid"));
    ExpectInside(*result, f.inside);
    // B was copied, not rebuilt: its band is the Platonic's 1.5 voxels.
    EXPECT_NEAR(result->background(), 0.15f, 1e-6f);
  }
  // The inputs are left as they were.
  const auto a = openvdb::gridPtrCast<openvdb::FloatGrid>(Grid("a.outVDBGrid"));
  const auto b = openvdb::gridPtrCast<openvdb::FloatGrid>(Grid("b.outVDBGrid"));
  EXPECT_LT(ValueAt(*a, kInAOnly), 0.0f);
  EXPECT_GT(ValueAt(*a, kInBOnly), 0.0f);
  EXPECT_LT(ValueAt(*b, kInBOnly), 0.0f);
  EXPECT_GT(ValueAt(*b, kInAOnly), 0.0f);
}

TEST_F(CSGTest, BOnAnotherVoxelSizeIsRebuiltOntoAsTransform) {
  Set("b", "voxelSize", 0.05);
  for (const auto& f : kFunctions) {
    SCOPED_TRACE(f.function);
    Set("csg", "Function", f.function);
    const auto result = Combined();
    ASSERT_TRUE(result);
    ExpectInside(*result, f.inside);
    EXPECT_EQ(result->transform(), Grid("a.outVDBGrid")->transform());
    // B minus A is B rebuilt with bands of 3 voxels of A.
    if (f.function == 2) {
      EXPECT_NEAR(result->background(), 0.3f, 1e-6f);
    }
  }
}

TEST_F(CSGTest, ATransformWithAnOffsetKeepsBWhereItIsInTheWorld) {
  // A sphere of radius 1 about (0.3, -0.2, 0.1) on a transform moved by
  // (0.33, -0.27, 0.14): not a whole number of voxels.
  const openvdb::Vec3d centerA(0.3, -0.2, 0.1);
  auto transform = openvdb::math::Transform::createLinearTransform(0.1);
  transform->postTranslate(openvdb::Vec3d(0.33, -0.27, 0.14));
  auto sphere = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(1.0f, openvdb::Vec3f(0.0f), 0.1f, 3.0f);
  auto a = openvdb::FloatGrid::create(sphere->background());
  a->setTransform(transform);
  a->setGridClass(openvdb::GRID_LEVEL_SET);
  a->setName("moved");
  for (auto value = sphere->cbeginValueOn(); value; ++value) {
    const openvdb::Vec3d world = a->indexToWorld(value.getCoord());
    a->tree().setValueOn(value.getCoord(), float((world - centerA).length() - 1.0));
  }
  openvdb::tools::signedFloodFill(a->tree());
  WriteGrids({a});
  AddReader("reader", "moved");
  Wire("csg", "inVDBA", "reader.outVDBGrid");
  ExpectWorldSpaceCsg(centerA, *transform);
}

TEST_F(CSGTest, AMovedByTheTransformNodeKeepsBWhereItIsInTheWorld) {
  Add("move", "VDB_Transform");
  Wire("move", "inVDBGrid", "a.outVDBGrid");
  Set("move", "Translation", {0.33, -0.27, 0.14});
  Wire("csg", "inVDBA", "move.outVDBGrid");
  Evaluate({"move.outVDBGrid"});
  const auto moved = Grid("move.outVDBGrid");
  ASSERT_TRUE(moved);
  ASSERT_NE(moved->transform(), Grid("a.outVDBGrid")->transform());
  ExpectWorldSpaceCsg(openvdb::Vec3d(0.33, -0.27, 0.14), moved->transform());
}

TEST_F(CSGTest, OnlyFloatLevelSetsAreTaken) {
  const auto previous = Combined();
  ASSERT_TRUE(previous);
  auto doubles = openvdb::tools::createLevelSetSphere<openvdb::DoubleGrid>(1.0, openvdb::Vec3d(0.0), 0.1, 3.0);
  doubles->setName("double");
  WriteGrids({doubles});
  AddReader("reader", "double");
  Add("fog", "VDB_Platonic");
  Set("fog", "Radius", 1.0);
  const struct {
    const char* port;
    const char* from;
  } cases[] = {{"inVDBA", "fog.outVDBGrid"}, {"inVDBB", "fog.outVDBGrid"}, {"inVDBB", "reader.outVDBGrid"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.port) + " from " + c.from);
    Wire("csg", "inVDBA", "a.outVDBGrid");
    Wire("csg", "inVDBB", "b.outVDBGrid");
    Wire("csg", c.port, c.from);
    TakeLog();
    Evaluate({"csg.outVDBGrid"});
    const auto log = TakeLog();
    EXPECT_EQ(CountLines(log, kWarning, "[VDB][CSG]: Only float level sets are supported for now!"), 1)
        << LogText(log);
    EXPECT_EQ(Grid("csg.outVDBGrid"), previous);
  }
}

TEST_F(CSGTest, OpenVDBsRefusalOfAnInsideOutLevelSetIsLoggedAndThePreviousResultStays) {
  const auto previous = Combined();
  ASSERT_TRUE(previous);
  // A level set whose outside is negative, on the Platonic's transform.
  auto insideOut = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(1.0f, openvdb::Vec3f(0.0f), 0.1f, 3.0f);
  for (auto value = insideOut->tree().beginValueAll(); value; ++value) value.setValue(-*value);
  insideOut->tree().root().setBackground(-insideOut->background(), /*updateChildNodes=*/false);
  insideOut->setName("insideOut");
  WriteGrids({insideOut});
  AddReader("reader", "insideOut");
  Wire("csg", "inVDBA", "reader.outVDBGrid");
  TakeLog();
  Evaluate({"csg.outVDBGrid"});
  const auto log = TakeLog();
  EXPECT_EQ(CountLinesStartingWith(log, 2, "[VDB][CSG]: ValueError: expected grid A outside value > 0"), 1)
      << LogText(log);
  EXPECT_EQ(CountLinesStartingWith(log, kInfo, "[VDB][CSG]: Stamped at="), 0) << LogText(log);
  EXPECT_EQ(Grid("csg.outVDBGrid"), previous);
}

TEST_F(CSGTest, EmptyInputsAreNamedAndAIsLookedAtFirst) {
  graph().Unwire("csg", "inVDBA");
  graph().Unwire("csg", "inVDBB");
  TakeLog();
  Evaluate({"csg.outVDBGrid"});
  auto log = TakeLog();
  EXPECT_EQ(CountLines(log, kInfo, "[VDB][CSG]: Empty grid on a-input"), 1) << LogText(log);
  EXPECT_EQ(CountLinesStartingWith(log, kInfo, "[VDB][CSG]: Empty grid on b-input"), 0) << LogText(log);
  Wire("csg", "inVDBA", "a.outVDBGrid");
  Evaluate({"csg.outVDBGrid"});
  log = TakeLog();
  EXPECT_EQ(CountLines(log, kInfo, "[VDB][CSG]: Empty grid on b-input"), 1) << LogText(log);
  EXPECT_FALSE(Grid("csg.outVDBGrid"));
}

TEST_F(CSGTest, UnchangedInputsKeepTheResult) {
  const auto first = Combined();
  TakeLog();
  Evaluate({"csg.outVDBGrid"});
  auto log = TakeLog();
  EXPECT_EQ(CountLines(log, kInfo, "[VDB][CSG]: No changes on input, used prev result"), 1) << LogText(log);
  EXPECT_EQ(Grid("csg.outVDBGrid"), first);
  // A function that clamps to the stored one is no change either.
  Set("csg", "Function", -5);
  Evaluate({"csg.outVDBGrid"});
  log = TakeLog();
  EXPECT_EQ(CountLines(log, kInfo, "[VDB][CSG]: No changes on input, used prev result"), 1) << LogText(log);
  Set("b", "Radius", 0.5);
  Evaluate({"csg.outVDBGrid"});
  log = TakeLog();
  EXPECT_EQ(CountLinesStartingWith(log, kInfo, "[VDB][CSG]: Stamped at="), 1) << LogText(log);
}

}  // namespace
}  // namespace tessarine::testing
