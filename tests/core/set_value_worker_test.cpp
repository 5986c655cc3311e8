// SetValueAtCoordinate's change test and worker on grids alone.
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "nodes/access/set_value_at_coordinate.h"
#include "support/sample_grids.h"

namespace tessarine {
namespace {

using XSI::MATH::CVector3f;

// Default inputs for the change test, which each case alters in one respect. The change test
// compares inputs with those stored in a record and stores them when they differ; the worker then
// reads them from that record and writes the values into a copy of the upstream grid. The order is
// therefore fixed: the change test must have accepted the inputs before the worker runs. The later
// tests check the written voxels, the untouched input grid and the log lines.
struct Inputs {
  ValueTypeCode kind = ValueTypeCode::Float;
  std::uint32_t stamp = 5;
  std::vector<CVector3f> positions{CVector3f(1, 2, 3), CVector3f(0, 0, 0)};
  std::vector<XSI::CValue> values{XSI::CValue(1.5f), XSI::CValue(2.5f)};
  bool indexSpace = false;
};

// Takes the inputs by value, so the moves empty only this copy and the caller can pass the same
// object again.
bool Changed(SetValueAtCoordinateCache& record, Inputs inputs) {
  return VDB_SetValueAtCoordinate_InputsChanged(record, inputs.kind, inputs.stamp, std::move(inputs.positions),
                                                std::move(inputs.values), inputs.indexSpace);
}

TEST(SetValueChangeTest, OnlyTheSameInputsAreNoChange) {
  SetValueAtCoordinateCache record;
  ASSERT_TRUE(Changed(record, Inputs()));  // the first evaluation computes
  EXPECT_EQ(record.positions.size(), 2u);
  EXPECT_EQ(record.values.size(), 2u);
  EXPECT_FALSE(Changed(record, Inputs()));

  const struct {
    const char* what;
    void (*change)(Inputs&);
  } cases[] = {
      {"one value", [](Inputs& in) { in.values[1] = XSI::CValue(2.75f); }},
      {"only the index-space flag", [](Inputs& in) { in.indexSpace = true; }},
      {"0.0 against -0.0", [](Inputs& in) { in.positions[1] = CVector3f(-0.0f, 0.0f, 0.0f); }},
      {"the upstream stamp", [](Inputs& in) { in.stamp = 6; }},
      {"the kind", [](Inputs& in) {
         in.kind = ValueTypeCode::Long;
         // The values change along with the kind, so that they still hold the type the kind names.
         in.values = {XSI::CValue(LONG(1)), XSI::CValue(LONG(2))};
       }},
      {"one position fewer", [](Inputs& in) {
         // Positions and values are paired by index, so both lose their last entry.
         in.positions.pop_back();
         in.values.pop_back();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Inputs changed;
    c.change(changed);
    EXPECT_TRUE(Changed(record, changed));
    EXPECT_FALSE(Changed(record, changed));  // stored: the same again is no change
    // This also puts the default inputs back into the record, so the next case again differs from
    // it in its own change alone.
    EXPECT_TRUE(Changed(record, Inputs()));  // and back
  }
}

TEST(SetValueChangeTest, NoValuesAtAllIsNoChange) {
  SetValueAtCoordinateCache record;
  Inputs empty;
  empty.positions.clear();
  empty.values.clear();
  // Empty lists look just like those of a fresh record, yet the first evaluation must still
  // compute.
  ASSERT_TRUE(Changed(record, empty));
  EXPECT_FALSE(Changed(record, empty));
}

// A record ready for the worker, and its upstream record with a float grid.
struct Fixture {
  // The one active voxel at (7, 7, 7) lies away from the positions the tests write to, so it shows
  // that existing values survive and adds one to each active voxel count.
  Fixture() {
    auto grid = openvdb::FloatGrid::create(-1.0f);
    grid->setName("target");
    grid->setGridClass(openvdb::GRID_FOG_VOLUME);
    grid->setTransform(openvdb::math::Transform::createLinearTransform(0.5));
    grid->tree().setValue(openvdb::Coord(7, 7, 7), 3.0f);
    upstream.grid = grid;
    upstream.stamp = 10;
    // A deep copy shares no voxels with the upstream grid, so a write to that grid by mistake
    // would show up in a comparison with it.
    original = grid->deepCopyGrid();
  }
  // The cast gives a null pointer if the grid is missing or is not a float grid, so call this only
  // after a successful Set. The reference stays valid as long as the record holds the grid.
  const openvdb::FloatGrid& Result() const { return *openvdb::gridConstPtrCast<openvdb::FloatGrid>(record.grid); }
  void Set(std::vector<CVector3f> positions, std::vector<float> values, bool indexSpace) {
    std::vector<XSI::CValue> hostValues(values.begin(), values.end());
    // A failed assertion returns from Set alone, so the worker is skipped but the calling test
    // goes on.
    ASSERT_TRUE(VDB_SetValueAtCoordinate_InputsChanged(record, ValueTypeCode::Float, upstream.stamp,
                                                       std::move(positions), std::move(hostValues), indexSpace));
    VDB_SetValueAtCoordinate_Compute(record, upstream);
  }

  NodeGridCache upstream;
  openvdb::GridBase::Ptr original;
  SetValueAtCoordinateCache record;
};

TEST(SetValueWorkerTest, WritesIntoADeepCopyAndStampsIt) {
  Fixture f;
  testing::LogCapture log;
  f.Set({CVector3f(-0.5f, 0.7f, 2.9f), CVector3f(4.0f, 0.0f, 0.0f)}, {8.0f, 9.0f}, /*indexSpace=*/true);
  ASSERT_TRUE(f.record.grid);
  EXPECT_NE(f.record.grid, f.upstream.grid);
  const openvdb::FloatGrid& result = f.Result();
  // The position (-0.5, 0.7, 2.9) truncates to (0, 0, 2); flooring would have written to (-1, 0,
  // 2).
  EXPECT_EQ(result.tree().getValue(openvdb::Coord(0, 0, 2)), 8.0f);  // truncated, not floored
  EXPECT_TRUE(result.tree().isValueOn(openvdb::Coord(0, 0, 2)));
  EXPECT_EQ(result.tree().getValue(openvdb::Coord(4, 0, 0)), 9.0f);
  EXPECT_EQ(result.tree().getValue(openvdb::Coord(7, 7, 7)), 3.0f);  // the input's own values stay
  EXPECT_EQ(result.getName(), "target");
  EXPECT_EQ(result.getGridClass(), openvdb::GRID_FOG_VOLUME);
  // Two written voxels and the one at (7, 7, 7).
  EXPECT_EQ(result.activeVoxelCount(), 3u);
  EXPECT_TRUE(testing::SameGrid(*f.upstream.grid, *f.original));  // the input grid is never changed
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0].second, "[VDB][SETVALAT]: Stamped at=" + std::to_string(f.record.stamp));
  // The elapsed time differs from run to run, so only the start of the line is compared.
  EXPECT_EQ(log.lines[1].second.rfind("[VDB][SETVALAT]: Done in=", 0), 0u);
}

TEST(SetValueWorkerTest, WorldPositionsAreMappedThenTruncated) {
  Fixture f;
  f.Set({CVector3f(1.2f, -0.2f, 1.45f)}, {4.0f}, /*indexSpace=*/false);  // index (2.4, -0.4, 2.9)
  EXPECT_EQ(f.Result().tree().getValue(openvdb::Coord(2, 0, 2)), 4.0f);
}

// Both positions truncate to (1, 1, 1), so the result depends on writing them in list order. Any
// change that writes them in parallel has to keep this rule. The count of 2 is this voxel and the
// input's own.
TEST(SetValueWorkerTest, TheLaterPositionInOneVoxelWins) {
  Fixture f;
  f.Set({CVector3f(1.1f, 1.0f, 1.0f), CVector3f(1.9f, 1.2f, 1.0f)}, {5.0f, 6.0f}, /*indexSpace=*/true);
  EXPECT_EQ(f.Result().tree().getValue(openvdb::Coord(1, 1, 1)), 6.0f);
  EXPECT_EQ(f.Result().activeVoxelCount(), 2u);
}

TEST(SetValueWorkerTest, PositionsWithoutAVoxelAreLeftOutWithOneWarning) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (bool indexSpace : {true, false}) {
    SCOPED_TRACE(indexSpace ? "index space" : "world space");
    Fixture f;
    testing::LogCapture log;
    // Only (1, 1, 1) can be placed, at voxel (1, 1, 1) in index space and (2, 2, 2) in world space
    // with voxel size 0.5. The value -3e9 is finite but below the 32-bit range in both.
    f.Set({CVector3f(nan, 0, 0), CVector3f(1, 1, 1), CVector3f(0, inf, 0), CVector3f(0, 0, -inf),
           CVector3f(1e30f, 0, 0), CVector3f(0, -3e9f, 0)},
          {1, 2, 3, 4, 5, 6}, indexSpace);
    ASSERT_TRUE(f.record.grid);
    EXPECT_EQ(f.Result().activeVoxelCount(), 2u);  // the one placed position and the input's voxel
    // The single warning comes first, followed by the two lines that a run without left-out
    // positions also logs.
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_EQ(log.lines[0].first, XSI::siWarningMsg);
    EXPECT_EQ(log.lines[0].second,
              "[VDB][SETVALAT]: Left out 5 positions that have no voxel (a component that is not finite or beyond "
              "the grid's coordinate range)");
  }
}

// Expected values are text, so one table can cover five value types. A bool prints as 0 because
// the stream does not use boolalpha.
TEST(SetValueWorkerTest, EveryKindWritesItsValueType) {
  const struct {
    ValueTypeCode kind;
    std::string valueType;
    XSI::CValue value;
    std::string expected;
  } cases[] = {
      {ValueTypeCode::Float, "float", XSI::CValue(0.25f), "0.25"},
      {ValueTypeCode::Bool, "bool", XSI::CValue(false), "0"},
      {ValueTypeCode::Vector3, "vec3s", XSI::CValue(CVector3f(1, -2, 3)), "[1, -2, 3]"},
      {ValueTypeCode::String, "string", XSI::CValue(XSI::CString(L"written")), "written"},
      {ValueTypeCode::Long, "int32", XSI::CValue(LONG(-42)), "-42"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.valueType);
    NodeGridCache upstream;
    upstream.grid = testing::MakeSampleGrid(c.valueType);
    upstream.stamp = 3;
    SetValueAtCoordinateCache record;
    testing::LogCapture log;
    // The sample grid's voxel (1, -1, 2) gets the value.
    ASSERT_TRUE(VDB_SetValueAtCoordinate_InputsChanged(record, c.kind, upstream.stamp, {CVector3f(1.5f, -1.5f, 2.5f)},
                                                       {c.value}, /*indexSpace=*/true));
    VDB_SetValueAtCoordinate_Compute(record, upstream);
    ASSERT_TRUE(record.grid);
    std::string written;
    // The lambda runs only if the grid's type is in this list; otherwise the text stays empty and
    // the comparison fails. A new kind in the table needs its grid type added here.
    record.grid->apply<openvdb::TypeList<openvdb::FloatGrid, openvdb::BoolGrid, openvdb::Vec3SGrid, StringGrid,
                                         openvdb::Int32Grid>>([&](const auto& grid) {
      std::ostringstream text;
      text << grid.tree().getValue(openvdb::Coord(1, -1, 2));
      written = text.str();
    });
    EXPECT_EQ(written, c.expected);
  }
}

}  // namespace
}  // namespace tessarine
