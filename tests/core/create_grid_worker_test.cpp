// CreateGrid's worker on references of every value type, and on a reference
// of a type it does not take.
#include <gtest/gtest.h>

#include "core/grid_types.h"
#include "log_capture.h"
#include "nodes/sources/create_grid.h"
#include "support/sample_grids.h"

namespace tessarine {
namespace {

// A sample grid's topology: five active voxels and one active tile.
const openvdb::Coord kSampleVoxels[] = {{1, -1, 2}, {2, -2, 4}, {3, -3, 6}, {4, -4, 8}, {5, -5, 10}};
// One coordinate inside the tile is enough, because reading it through the tree returns the state
// and value of the whole tile.
const openvdb::Coord kSampleTile{800, 0, 0};
const openvdb::Coord kOutside{0, 0, 0};

// Checks both halves of a topology copy: active places hold zero, not the reference's values,
// while inactive ones hold the output's background. With a float background of 2.5, the five
// voxels and the tile read 0 and the origin reads 2.5. A grid of another type fails the cast, and
// the ASSERT then leaves this helper only, not the calling test.
template <class GridT>
void ExpectOnSampleTopology(const openvdb::GridBase& base, const typename GridT::ValueType& background) {
  const auto* grid = dynamic_cast<const GridT*>(&base);
  ASSERT_TRUE(grid);
  const auto zero = openvdb::zeroVal<typename GridT::ValueType>();
  EXPECT_EQ(grid->background(), background);
  for (const openvdb::Coord& voxel : kSampleVoxels) {
    EXPECT_TRUE(grid->tree().isValueOn(voxel)) << voxel;
    EXPECT_EQ(grid->tree().getValue(voxel), zero) << voxel;
  }
  EXPECT_TRUE(grid->tree().isValueOn(kSampleTile));
  EXPECT_EQ(grid->tree().getValue(kSampleTile), zero);
  EXPECT_FALSE(grid->tree().isValueOn(kOutside));
  EXPECT_EQ(grid->tree().getValue(kOutside), background);
}

// Pairs each value type code with a background in host form and a check for the matching grid
// type. The lambdas capture nothing, which lets them convert to the plain function pointer in
// expect.
const struct OutputCase {
  ValueTypeCode code;
  XSI::CValue background;
  const char* valueType;
  void (*expect)(const openvdb::GridBase&);
} kOutputs[] = {
    {ValueTypeCode::Float, XSI::CValue(2.5f), "float",
     [](auto& g) { ExpectOnSampleTopology<openvdb::FloatGrid>(g, 2.5f); }},
    {ValueTypeCode::Bool, XSI::CValue(true), "bool", [](auto& g) { ExpectOnSampleTopology<openvdb::BoolGrid>(g, true); }},
    {ValueTypeCode::Vector3, XSI::CValue(XSI::MATH::CVector3f(1, 2, 3)), "vec3s",
     [](auto& g) { ExpectOnSampleTopology<openvdb::Vec3SGrid>(g, openvdb::Vec3s(1, 2, 3)); }},
    {ValueTypeCode::String, XSI::CValue(L"out"), "string", [](auto& g) { ExpectOnSampleTopology<StringGrid>(g, "out"); }},
    {ValueTypeCode::Long, XSI::CValue(LONG(7)), "int32",
     [](auto& g) { ExpectOnSampleTopology<openvdb::Int32Grid>(g, 7); }},
};

// Fills in what the worker takes from the record; the topology reference is passed to it
// separately. The voxel size of 0.5 matters only when no reference is used, since a used reference
// supplies the transform.
CreateGridCache RecordFor(const OutputCase& output) {
  CreateGridCache record;
  record.valueType = output.code;
  record.backgroundValue = output.background;
  record.voxelSize = 0.5f;
  record.gridName = L"made";
  return record;
}

// Output type and reference type are independent, so each pairing is run. The reference is rebuilt
// for each pairing and compared with a fresh sample afterwards, which shows a worker that writes
// to its input.
TEST(CreateGridWorkerTest, EveryOutputTypeTakesTheTopologyOfEveryReferenceType) {
  openvdb::initialize();
  for (const std::string& referenceType : testing::SampleValueTypes()) {
    for (const OutputCase& output : kOutputs) {
      SCOPED_TRACE(output.valueType + std::string(" on ") + referenceType);
      NodeGridCache upstream;
      upstream.grid = testing::MakeSampleGrid(referenceType);
      upstream.stamp = 5;
      CreateGridCache record = RecordFor(output);
      testing::LogCapture log;
      VDB_CreateGrid_Compute(record, &upstream);

      ASSERT_TRUE(record.grid);
      EXPECT_EQ(record.grid->valueType(), output.valueType);
      output.expect(*record.grid);
      EXPECT_EQ(record.grid->activeVoxelCount(), upstream.grid->activeVoxelCount());
      // The helper probes single coordinates only; the voxel and tile counts also catch active
      // places it does not visit, and tiles that were expanded into voxels.
      EXPECT_EQ(record.grid->baseTree().activeTileCount(), upstream.grid->baseTree().activeTileCount());
      // The transform is shared with the reference, not copied, so both grids point to the same
      // object.
      EXPECT_EQ(record.grid->transformPtr(), upstream.grid->transformPtr());
      EXPECT_EQ(record.grid->getGridClass(), openvdb::GRID_FOG_VOLUME);
      EXPECT_EQ(record.grid->getName(), "made");
      // The reference keeps its own values, name, class and transform.
      EXPECT_TRUE(testing::SameGrid(*upstream.grid, *testing::MakeSampleGrid(referenceType)));
      EXPECT_NE(record.stamp, 0u);
      ASSERT_EQ(log.lines.size(), 2u);
      EXPECT_EQ(log.lines[0].second, "[VDB][CREATEGRID]: Stamped at=" + std::to_string(record.stamp));
    }
  }
}

TEST(CreateGridWorkerTest, AReferenceOfAnotherTypeIsNotUsedAndIsLeftAlone) {
  openvdb::initialize();
  // A mask grid holds bool values but is no BoolGrid.
  const auto mask = openvdb::MaskGrid::create(false);
  // The name, the one active voxel and the transform pointer are set or kept here so that a change
  // to the refused input would show at the end.
  mask->setName("mask");
  mask->tree().setValueOn(openvdb::Coord(1, 2, 3));
  const openvdb::math::Transform::Ptr maskTransform = mask->transformPtr();
  NodeGridCache upstream;
  upstream.grid = mask;
  CreateGridCache record = RecordFor(kOutputs[0]);
  testing::LogCapture log;
  VDB_CreateGrid_Compute(record, &upstream);

  // The cast gives null for a grid of another type, so the next check covers the output type as
  // well.
  const auto grid = openvdb::gridPtrCast<openvdb::FloatGrid>(record.grid);
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->activeVoxelCount(), 0u);
  EXPECT_FLOAT_EQ(grid->background(), 2.5f);
  // Without a usable reference the grid gets its own transform from the record's 0.5, while the
  // mask stays at its default voxel size of 1.
  EXPECT_EQ(grid->voxelSize(), openvdb::Vec3d(0.5));
  EXPECT_NE(grid->transformPtr(), maskTransform);
  EXPECT_EQ(grid->getName(), "made");
  EXPECT_EQ(mask->getName(), "mask");
  EXPECT_EQ(mask->getGridClass(), openvdb::GRID_UNKNOWN);
  EXPECT_EQ(mask->transformPtr(), maskTransform);
  EXPECT_EQ(mask->voxelSize(), openvdb::Vec3d(1.0));
  EXPECT_EQ(mask->activeVoxelCount(), 1u);
  // The message about the reference comes first, followed by the two lines that a finished grid
  // logs.
  ASSERT_EQ(log.lines.size(), 3u);
  EXPECT_EQ(log.lines[0],
            std::make_pair(4, std::string("[VDB][CREATEGRID]: Topology reference of grid type Tree_mask_5_4_3 is not "
                                          "supported, grid made without it")));
}

TEST(CreateGridWorkerTest, NoValueTypeLeavesTheRecordAsItWas) {
  openvdb::initialize();
  NodeGridCache upstream;
  upstream.grid = testing::MakeSampleGrid("float");
  // The value type is left at its default, so the worker has to return before it touches the grid
  // or the stamp.
  CreateGridCache record;
  const auto previous = openvdb::Int32Grid::create(1);
  record.grid = previous;
  record.stamp = 42;
  record.voxelSize = 0.5f;
  testing::LogCapture log;
  // Both with and without a reference, because the early return must not depend on one. The same
  // record and log serve both runs.
  const NodeGridCache* const references[] = {nullptr, &upstream};
  for (const NodeGridCache* reference : references) {
    VDB_CreateGrid_Compute(record, reference);
    EXPECT_EQ(record.grid, previous);
    EXPECT_EQ(record.stamp, 42u);
  }
  EXPECT_TRUE(log.lines.empty());
  EXPECT_TRUE(testing::SameGrid(*upstream.grid, *testing::MakeSampleGrid("float")));
}

}  // namespace
}  // namespace tessarine
