// CreateGrid: a grid of one background value, of the type of the value's
// host type, empty or on the topology of a reference.
#include <gtest/gtest.h>

#include "core/grid_types.h"
#include "support/graph_fixture.h"

namespace tessarine::testing {
namespace {

constexpr const char* kUnchanged = "[VDB][CREATEGRID]: Data is not changed, used prev result";
// Only the start of the line is fixed, since the stamp follows, so this goes with
// CountLinesStartingWith, while kUnchanged is matched as a full line.
constexpr const char* kStamped = "[VDB][CREATEGRID]: Stamped at=";

// Without a reference: no active values at all. With one: the reference's
// topology, the output type's zero at every active value, the background
// everywhere else.
template <class GridT>
void ExpectValues(const openvdb::GridBase::Ptr& base, const typename GridT::ValueType& background,
                  const openvdb::FloatGrid* reference) {
  // The cast gives null if the grid has another value type. ASSERT_TRUE then leaves this helper
  // only, and the calling test goes on with its next check.
  const auto grid = openvdb::gridPtrCast<GridT>(base);
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->background(), background);
  if (!reference) {
    EXPECT_EQ(grid->activeVoxelCount(), 0u);
    // Zero active voxels would still allow allocated leaves full of inactive values, so the leaf
    // count is checked too.
    EXPECT_EQ(grid->tree().leafCount(), 0u);
    return;
  }
  EXPECT_TRUE(grid->tree().hasSameTopology(reference->tree()));
  const auto zero = openvdb::zeroVal<typename GridT::ValueType>();
  size_t active = 0, inactive = 0, wrong = 0;
  // Visits active and inactive entries, tiles as well as voxels. A tile counts once, so these
  // totals are not voxel counts.
  for (auto value = grid->tree().cbeginValueAll(); value; ++value) {
    (value.isValueOn() ? active : inactive) += 1;
    // Mismatches are counted and checked once at the end, so a broken grid gives one failure
    // instead of one for each voxel.
    if (!(*value == (value.isValueOn() ? zero : background))) ++wrong;
  }
  // Both kinds must occur, or one side of the zero-or-background rule would pass without having
  // been tested.
  EXPECT_GT(active, 0u);
  EXPECT_GT(inactive, 0u);
  EXPECT_EQ(wrong, 0u);
}

// Pairs a background value in JSON form with the value type the grid must report and a check for
// that type. Note that "long" yields an int32 grid.
const struct ValueCase {
  const char* backgroundValue;  // the typed form of the graph file
  const char* valueType;
  // A plain function pointer, so the table can hold checks for different grid types. The lambdas
  // capture nothing and their auto parameters are fixed by this signature.
  void (*expect)(const openvdb::GridBase::Ptr&, const openvdb::FloatGrid* reference);
} kValueCases[] = {
    {R"({"float": 3.5})", "float", [](auto& g, auto* r) { ExpectValues<openvdb::FloatGrid>(g, 3.5f, r); }},
    {R"({"bool": true})", "bool", [](auto& g, auto* r) { ExpectValues<openvdb::BoolGrid>(g, true, r); }},
    {R"({"vector3": [1, -2, 3.5]})", "vec3s",
     [](auto& g, auto* r) { ExpectValues<openvdb::Vec3SGrid>(g, openvdb::Vec3s(1, -2, 3.5f), r); }},
    {R"({"string": "outside"})", "string", [](auto& g, auto* r) { ExpectValues<StringGrid>(g, "outside", r); }},
    {R"({"long": -5})", "int32", [](auto& g, auto* r) { ExpectValues<openvdb::Int32Grid>(g, -5, r); }},
};

// Adds the node without a background value. A test has to set one before it expects a grid,
// because the host does not evaluate the node otherwise.
class CreateGridTest : public GraphTest {
 protected:
  CreateGridTest() { Add("grid", "VDB_CreateGrid"); }

  // A level set of radius 1 and voxel size 0.1 as the topology reference.
  void WireSphere() {
    Add("sphere", "VDB_Platonic");
    Set("sphere", "Radius", 1.0);
    // As a level set, the reference differs in class from the created grid, which is a fog volume.
    // A class taken over from the reference, or written onto it, would show.
    Set("sphere", "ConvertToFogvolume", false);
    Wire("grid", "TopoRefGrid", "sphere.outVDBGrid");
  }

  // Returns the base type because the value type depends on the background value. Null means that
  // the node handed on nothing.
  openvdb::GridBase::Ptr Created() {
    Evaluate({"grid.outVDBGrid"});
    return Grid("grid.outVDBGrid");
  }
  std::uint32_t Stamp() const { return Record("grid.outVDBGrid")->stamp; }
};

TEST_F(CreateGridTest, EachHostTypeMakesAnEmptyGridOfItsType) {
  Set("grid", "voxelSize", 0.25);
  for (const ValueCase& c : kValueCases) {
    SCOPED_TRACE(c.backgroundValue);
    // The same node runs through all cases, so its output has to change type from one evaluation
    // to the next.
    Set("grid", "BackgroundValue", host::Json::parse(c.backgroundValue));
    const auto grid = Created();
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->valueType(), c.valueType);
    c.expect(grid, nullptr);
    EXPECT_TRUE(grid->transform().isLinear());
    // 0.25 is exact in both float and double, so it can be compared directly. Sizes such as 0.1 or
    // 0.2 need the float value widened to double, as in later tests.
    EXPECT_EQ(grid->voxelSize(), openvdb::Vec3d(0.25));
    EXPECT_EQ(grid->getGridClass(), openvdb::GRID_FOG_VOLUME);
  }
}

TEST_F(CreateGridTest, EachHostTypeTakesTheReferenceTopologyAndSharesItsTransform) {
  WireSphere();
  Set("grid", "gridName", "labels");
  Set("grid", "voxelSize", 0.5);  // no effect with a reference
  for (const ValueCase& c : kValueCases) {
    SCOPED_TRACE(c.backgroundValue);
    Set("grid", "BackgroundValue", host::Json::parse(c.backgroundValue));
    const auto grid = Created();
    // Fetched after Created, since evaluating the grid node is what makes the host evaluate the
    // sphere.
    const auto sphere = openvdb::gridPtrCast<openvdb::FloatGrid>(Grid("sphere.outVDBGrid"));
    ASSERT_TRUE(grid && sphere);
    EXPECT_EQ(grid->valueType(), c.valueType);
    c.expect(grid, sphere.get());
    // The pointers must be equal: the grid uses the sphere's own transform object, which is why
    // the voxel size of 0.5 has no effect.
    EXPECT_EQ(grid->transformPtr(), sphere->transformPtr());
    EXPECT_EQ(grid->getGridClass(), openvdb::GRID_FOG_VOLUME);
    EXPECT_EQ(grid->getName(), "labels");
    // The reference itself is left as it was.
    EXPECT_EQ(sphere->getGridClass(), openvdb::GRID_LEVEL_SET);
    EXPECT_EQ(sphere->getName(), "PlatonicSphere");
  }
}

TEST_F(CreateGridTest, AnEmptyNameIsSetOnTheGrid) {
  Set("grid", "BackgroundValue", host::Json::parse(R"({"float": 1})"));
  const auto grid = Created();
  ASSERT_TRUE(grid);
  // getName returns an empty string both for an empty name and for a missing one. Looking up the
  // metadata entry tells the two apart.
  const auto name = (*grid)[openvdb::GridBase::META_GRID_NAME];
  ASSERT_TRUE(name);
  EXPECT_EQ(name->str(), "");
}

TEST_F(CreateGridTest, UnchangedInputsKeepTheGridAndItsStamp) {
  WireSphere();
  Set("grid", "BackgroundValue", host::Json::parse(R"({"long": 5})"));
  const auto first = Created();
  ASSERT_TRUE(first);
  const std::uint32_t stamp = Stamp();
  TakeLog();
  // Grid and stamp both stay the same, so a consumer has no reason to compute again.
  EXPECT_EQ(Created(), first);
  const auto log = TakeLog();
  EXPECT_EQ(CountLines(log, 8, kUnchanged), 1) << LogText(log);
  EXPECT_EQ(CountLinesStartingWith(log, 8, kStamped), 0) << LogText(log);
  EXPECT_EQ(Stamp(), stamp);
}

TEST_F(CreateGridTest, EachInputTakesPartInTheChangeTest) {
  WireSphere();
  Set("grid", "BackgroundValue", host::Json::parse(R"({"float": 5})"));
  Set("grid", "gridName", "a");
  // Stores the first set of inputs, so the first row is compared with a known state.
  Created();
  // The rows build on each other, and each one differs from the state before it in a single input.
  // The second keeps the number 6 and changes only its type, so the change test must look at the
  // type too.
  const struct {
    const char* node;
    const char* port;
    host::Json value;
  } changes[] = {
      {"grid", "BackgroundValue", host::Json::parse(R"({"float": 6})")},
      {"grid", "BackgroundValue", host::Json::parse(R"({"long": 6})")},  // same number, other type
      {"grid", "voxelSize", 0.2},
      {"grid", "gridName", "b"},
      {"sphere", "Radius", 1.5},         // the reference gets a new stamp
      {"grid", "TopoRefGrid", nullptr},  // the reference goes away
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(std::string(change.node) + "." + change.port + " = " + change.value.dump());
    // Holding the old grid keeps its address in use, so a different pointer afterwards proves that
    // a new grid was made.
    const auto before = Grid("grid.outVDBGrid");
    const std::uint32_t stamp = Stamp();
    Set(change.node, change.port, change.value);
    TakeLog();
    const auto after = Created();
    EXPECT_EQ(CountLinesStartingWith(TakeLog(), 8, kStamped), 1);
    EXPECT_NE(after, before);
    EXPECT_NE(Stamp(), stamp);
  }
  // Without the reference: an empty grid on the node's own voxel size.
  const auto grid = Grid("grid.outVDBGrid");
  EXPECT_EQ(grid->activeVoxelCount(), 0u);
  // The size set in the third row counts now that the reference is gone. It is held as a float,
  // and 0.2f widened to double is not equal to 0.2.
  EXPECT_EQ(grid->voxelSize(), openvdb::Vec3d(double(0.2f)));
}

TEST_F(CreateGridTest, VoxelSizeAloneRecomputesTheSameContentOnAReference) {
  WireSphere();
  Set("grid", "BackgroundValue", host::Json::parse(R"({"long": 5})"));
  const auto first = openvdb::gridPtrCast<openvdb::Int32Grid>(Created());
  ASSERT_TRUE(first);
  // The transform comes from the reference, so this size changes nothing in the grid. The change
  // test still counts it, and a new object with the same content results.
  Set("grid", "voxelSize", 0.3);
  const auto second = openvdb::gridPtrCast<openvdb::Int32Grid>(Created());
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  EXPECT_TRUE(second->tree().hasSameTopology(first->tree()));
  EXPECT_EQ(second->background(), 5);
  EXPECT_EQ(second->transformPtr(), Grid("sphere.outVDBGrid")->transformPtr());
}

TEST_F(CreateGridTest, VoxelSizesThatClampAlikeAreNoChange) {
  Set("grid", "BackgroundValue", host::Json::parse(R"({"float": 1})"));
  Set("grid", "voxelSize", 0.0);
  const auto grid = Created();
  ASSERT_TRUE(grid);
  // Zero is raised to the smallest size allowed, 0.0001, again held as a float.
  EXPECT_EQ(grid->voxelSize(), openvdb::Vec3d(double(0.0001f)));
  Set("grid", "voxelSize", -1.0);
  TakeLog();
  // -1.0 is raised to the same minimum. The node compares sizes after clamping, so it finds no
  // change and keeps the grid.
  EXPECT_EQ(Created(), grid);
  EXPECT_EQ(CountLines(TakeLog(), 8, kUnchanged), 1);
}

// A background value that nothing sets leaves the port's type unresolved:
// the host does not evaluate the node, so no grid is made or changed.
TEST_F(CreateGridTest, WithoutABackgroundValueNoGridIsMadeOrChanged) {
  TakeLog();
  EXPECT_FALSE(Created());
  auto log = TakeLog();
  // The host's own message at level 2 must be the only line, which shows that the node did not run
  // at all.
  ASSERT_EQ(log.size(), 1u) << LogText(log);
  EXPECT_EQ(CountLinesStartingWith(log, 2, "[host] grid.BackgroundValue: "), 1) << LogText(log);

  Set("grid", "BackgroundValue", host::Json::parse(R"({"bool": false})"));
  const auto grid = Created();
  ASSERT_TRUE(grid);
  const std::uint32_t stamp = Stamp();
  // Takes the value away again, which leaves the port's type unresolved as at the start.
  Set("grid", "BackgroundValue", nullptr);
  TakeLog();
  EXPECT_FALSE(Created());  // not evaluated: nothing handed on
  EXPECT_EQ(CountLinesStartingWith(TakeLog(), 8, "[VDB][CREATEGRID]"), 0);
  // The record kept its grid and its stored values.
  Set("grid", "BackgroundValue", host::Json::parse(R"({"bool": false})"));
  // The skipped evaluation cleared nothing: with the old value back, the node finds its stored
  // inputs unchanged and returns the very same grid.
  EXPECT_EQ(Created(), grid);
  EXPECT_EQ(CountLines(TakeLog(), 8, kUnchanged), 1);
  EXPECT_EQ(Stamp(), stamp);
}

TEST_F(CreateGridTest, AReferenceWithoutAGridIsIgnoredWithoutAMessage) {
  Add("nothing", "VDB_CreateGrid");  // no background value: the host never evaluates it
  // The reference port is wired, but its source never has a grid to offer.
  Wire("grid", "TopoRefGrid", "nothing.outVDBGrid");
  Set("grid", "BackgroundValue", host::Json::parse(R"({"float": 2})"));
  TakeLog();
  const auto grid = Created();
  const auto log = TakeLog();
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->activeVoxelCount(), 0u);
  // The node falls back to its own default voxel size of 0.1, just as if no reference were wired.
  EXPECT_EQ(grid->voxelSize(), openvdb::Vec3d(double(0.1f)));
  // The total of three leaves room only for the host's message about the other node, the stamp and
  // the timing, so a complaint about the reference would fail here.
  ASSERT_EQ(log.size(), 3u) << LogText(log);
  EXPECT_EQ(CountLinesStartingWith(log, 2, "[host] nothing.BackgroundValue: "), 1) << LogText(log);
  EXPECT_EQ(CountLinesStartingWith(log, 8, kStamped), 1) << LogText(log);
  EXPECT_EQ(CountLinesStartingWith(log, 8, "[VDB][CREATEGRID]: Done in="), 1) << LogText(log);
}

}  // namespace
}  // namespace tessarine::testing
