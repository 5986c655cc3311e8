// ResampleGrid in a graph: level sets rebuilt at the new voxel size, every
// other grid sampled and handed on as a fog volume, the refusals and the
// memory guard.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <openvdb/tools/GridTransformer.h>
#include <openvdb/tools/Interpolation.h>
#include <openvdb/tools/LevelSetRebuild.h>
#include <openvdb/tools/LevelSetSphere.h>
#include <openvdb/tools/LevelSetUtil.h>

#include "support/grid_file.h"
#include "support/level_set_checks.h"
#include "support/sample_grids.h"

namespace tessarine::testing {
namespace {

// Severities of log lines, as the counting helpers of the fixture take them.
constexpr int kError = 2;
constexpr int kWarning = 4;
constexpr int kInfo = 8;

// The graph starts as a unit level set sphere wired into the node under test. A test either
// resamples that sphere or writes grids to the file and switches the input to one of them with
// ReadInto. Nothing is computed until an output is evaluated, so settings made before Resampled()
// all take effect together.
class ResampleGridTest : public GridFileTest {
 protected:
  ResampleGridTest() {
    Add("sphere", "VDB_Platonic");
    Set("sphere", "Radius", 1.0);
    Set("sphere", "ConvertToFogvolume", false);
    Add("resample", "VDB_ResampleGrid");
    Wire("resample", "inVDBGrid", "sphere.outVDBGrid");
  }

  // Returns what the output holds after the evaluation. When the node refuses its input, that is
  // the previous grid and not null, so a non-null result alone does not prove a new one.
  openvdb::GridBase::Ptr Resampled() {
    Evaluate({"resample.outVDBGrid"});
    return Grid("resample.outVDBGrid");
  }

  // Reads the grid named `name` of the test's file into the node.
  void ReadInto(const std::string& name) {
    // The first call adds the reader and moves the node's input from the sphere to it; later calls
    // only change the grid name. The tests write the file before they call this.
    if (!graph().HasNode("reader")) {
      AddReader("reader", name);
      Wire("resample", "inVDBGrid", "reader.outVDBGrid");
    }
    Set("reader", "GridName", name);
  }
};

// The two overloads let ExpectTrilinearSamples measure the difference of scalar and of vector
// grids with the same code.
double Magnitude(float value) { return std::abs(value); }
double Magnitude(const openvdb::Vec3s& value) { return value.length(); }

// Every voxel of the output holds the input's trilinear sample at its world position.
template <typename GridT>
void ExpectTrilinearSamples(const GridT& input, const GridT& output) {
  // Without this an empty output would pass, as the loop would have nothing to compare.
  ASSERT_GT(output.activeVoxelCount(), 0u);
  // wsSample takes world positions and applies the input's own transform, so the two grids may
  // differ in voxel size.
  openvdb::tools::GridSampler<GridT, openvdb::tools::BoxSampler> sampler(input);
  int checked = 0;
  // At most 2000 active values are compared, which bounds the time spent on fine grids.
  for (auto value = output.cbeginValueOn(); value && checked < 2000; ++value, ++checked) {
    const openvdb::Vec3d world = output.indexToWorld(value.getCoord());
    const auto difference = *value - sampler.wsSample(world);
    // A failed ASSERT leaves only this function; the calling test carries on with its next check.
    ASSERT_LE(Magnitude(difference), 1e-5) << world;
  }
}

TEST_F(ResampleGridTest, LevelSetRebuiltAtTheNewVoxelSizeKeepsItsSurface) {
  Set("resample", "VoxelSize", 0.05);
  const auto grid = openvdb::gridPtrCast<openvdb::FloatGrid>(Resampled());
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->getGridClass(), openvdb::GRID_LEVEL_SET);
  EXPECT_EQ(grid->getName(), "PlatonicSphere");
  EXPECT_EQ(grid->transform(), *openvdb::math::Transform::createLinearTransform(0.05));
  // Two voxels of 0.05 on each side.
  EXPECT_NEAR(grid->background(), 0.1f, 1e-6f);
  ExpectSphereDistance(*grid, openvdb::Vec3d(0.0), 1.0);
  const auto log = TakeLog();
  EXPECT_EQ(CountLinesStartingWith(log, kInfo, "[VDB][RESAMPLE]: Stamped at="), 1) << LogText(log);
  EXPECT_EQ(CountLinesStartingWith(log, kInfo, "[VDB][RESAMPLE]: Done in="), 1) << LogText(log);
}

TEST_F(ResampleGridTest, NarrowBandWidthsAreRaisedAndADoubleLevelSetStaysDouble) {
  auto sphere = openvdb::tools::createLevelSetSphere<openvdb::DoubleGrid>(1.0, openvdb::Vec3d(0.0), 0.1, 3.0);
  sphere->setName("double");
  WriteGrids({sphere});
  ReadInto("double");
  // The exterior width of 0.5 voxels is below what the node accepts and is raised to 1.000001, so
  // the background becomes 1.000001 * 0.08, about 0.08, instead of 0.04.
  Set("resample", "VoxelSize", 0.08);
  Set("resample", "extWidth", 0.5);
  Set("resample", "intWidth", 3.0);
  const auto grid = openvdb::gridPtrCast<openvdb::DoubleGrid>(Resampled());
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->getGridClass(), openvdb::GRID_LEVEL_SET);
  EXPECT_NEAR(grid->background(), 1.000001 * 0.08, 1e-6);
  // Distances inside the sphere are negative. The interior width of 3 voxels is used as given, 3 *
  // 0.08 = 0.24, and the tolerance allows for voxel centres that do not lie right at the edge of
  // the band.
  double lowest = 0.0;
  for (auto value = grid->cbeginValueOn(); value; ++value) lowest = std::min(lowest, *value);
  EXPECT_NEAR(lowest, -0.24, 0.02);
  ExpectSphereDistance(*grid, openvdb::Vec3d(0.0), 1.0);
}

TEST_F(ResampleGridTest, OtherGridsAreSampledTrilinearlyAndMarkedFogVolumes) {
  auto levelSet = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(1.0f, openvdb::Vec3f(0.0f), 0.1f, 3.0f);
  auto unknown = levelSet->deepCopy();
  // The values are still those of a level set; only the class differs. This shows that the class
  // decides between a rebuild and sampling.
  unknown->setGridClass(openvdb::GRID_UNKNOWN);
  unknown->setName("unknown");
  auto fog = levelSet->deepCopy();
  // The conversion works in place, hence the deep copy: `levelSet` is still needed with its
  // distances to fill the vector grid.
  openvdb::tools::sdfToFogVolume(*fog);
  fog->setName("fog");
  auto vectors = openvdb::Vec3SGrid::create(openvdb::Vec3s(0.0f));
  vectors->setTransform(openvdb::math::Transform::createLinearTransform(0.1));
  vectors->setName("vectors");
  // The components are v, 2v and the x index, all different, so mixed-up components would show in
  // the comparison.
  for (auto value = levelSet->cbeginValueOn(); value; ++value)
    vectors->tree().setValue(value.getCoord(), openvdb::Vec3s(*value, 2.0f * *value, float(value.getCoord().x())));
  auto integers = openvdb::Int32Grid::create(0);
  integers->setTransform(openvdb::math::Transform::createLinearTransform(0.1));
  integers->setGridClass(openvdb::GRID_LEVEL_SET);  // not rebuilt: not a float or double grid
  integers->setName("integers");
  // Voxels, not a tile: OpenVDB leaves a level set's tiles out when it resamples.
  integers->tree().fill(openvdb::CoordBBox({0, 0, 0}, {6, 6, 6}), 10);
  WriteGrids({unknown, fog, vectors, integers});
  Set("resample", "VoxelSize", 0.07);
  for (const char* name : {"unknown", "fog", "vectors", "integers"}) {
    SCOPED_TRACE(name);
    ReadInto(name);
    const auto grid = Resampled();
    ASSERT_TRUE(grid);
    const auto input = Grid("reader.outVDBGrid");
    EXPECT_EQ(grid->getGridClass(), openvdb::GRID_FOG_VOLUME);
    EXPECT_EQ(grid->getName(), name);
    EXPECT_EQ(grid->valueType(), input->valueType());
    EXPECT_EQ(grid->transform(), *openvdb::math::Transform::createLinearTransform(0.07));
    // gridPtrCast gives null for a grid of another type, so just one of these three branches runs
    // for each name.
    if (auto floats = openvdb::gridPtrCast<openvdb::FloatGrid>(grid))
      ExpectTrilinearSamples(*openvdb::gridPtrCast<openvdb::FloatGrid>(input), *floats);
    if (auto vecs = openvdb::gridPtrCast<openvdb::Vec3SGrid>(grid))
      ExpectTrilinearSamples(*openvdb::gridPtrCast<openvdb::Vec3SGrid>(input), *vecs);
    if (auto ints = openvdb::gridPtrCast<openvdb::Int32Grid>(grid)) {
      EXPECT_GT(ints->activeVoxelCount(), 0u);
      // World 0.3 is index 3 at the input's voxel size of 0.1, in the middle of the block, where
      // every neighbour is 10 as well and interpolation cannot change the value.
      EXPECT_EQ(ValueAt(*ints, {0.3, 0.3, 0.3}), 10);
    }
  }
}

// An input with an offset and a rotation, resampled finer and coarser (by
// 2.5, where OpenVDB's transformer takes its mipmapping path): the result
// equals OpenVDB's own call on the same input, the rebuild onto the new
// uniform scale for a level set, resampleToMatch for any other grid.
TEST_F(ResampleGridTest, PlacedInputsGiveWhatOpenVDBsOwnCallGives) {
  auto transform = openvdb::math::Transform::createLinearTransform(0.1);
  transform->postRotate(0.4, openvdb::math::Y_AXIS);
  transform->postRotate(0.7, openvdb::math::Z_AXIS);
  transform->postTranslate(openvdb::Vec3d(0.23, -0.41, 0.17));
  auto levelSet = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(1.0f, openvdb::Vec3f(0.0f), 0.1f, 3.0f);
  // The voxels stay where they are in index space and only their placement changes, so the
  // sphere's centre moves to (0.23, -0.41, 0.17). Rotation and offset keep lengths, so the stored
  // distances remain valid at voxel size 0.1.
  levelSet->setTransform(transform);
  levelSet->setName("levelSet");
  auto fog = levelSet->deepCopy();
  openvdb::tools::sdfToFogVolume(*fog);
  fog->setGridClass(openvdb::GRID_FOG_VOLUME);
  fog->setName("fog");
  WriteGrids({levelSet, fog});
  for (const char* name : {"levelSet", "fog"}) {
    for (float voxelSize : {0.07f, 0.25f}) {
      SCOPED_TRACE(std::string(name) + " at " + std::to_string(voxelSize));
      ReadInto(name);
      Set("resample", "VoxelSize", voxelSize);
      const auto output = openvdb::gridPtrCast<openvdb::FloatGrid>(Resampled());
      const auto input = openvdb::gridPtrCast<openvdb::FloatGrid>(Grid("reader.outVDBGrid"));
      ASSERT_TRUE(output && input);
      // A plain scale without the input's rotation or offset: the output is axis-aligned whatever
      // the input's placement.
      const auto target = openvdb::math::Transform::createLinearTransform(voxelSize);
      openvdb::FloatGrid::Ptr direct;
      if (input->getGridClass() == openvdb::GRID_LEVEL_SET) {
        // Isovalue 0 and two voxels on each side, the widths the node uses when its width ports
        // are left alone, as here.
        direct = openvdb::tools::levelSetRebuild(*input, 0.0f, 2.0f, 2.0f, target.get());
        direct->setGridClass(openvdb::GRID_LEVEL_SET);
      } else {
        direct = openvdb::FloatGrid::create();
        // resampleToMatch reads the target transform from the output grid, so it has to be set
        // before the call.
        direct->setTransform(target);
        openvdb::tools::resampleToMatch<openvdb::tools::BoxSampler>(*input, *direct);
        direct->setGridClass(openvdb::GRID_FOG_VOLUME);
      }
      direct->setName(name);
      // Two empty grids could compare as equal, so the reference must hold something.
      ASSERT_GT(direct->activeVoxelCount(), 0u);
      EXPECT_TRUE(SameGrid(*output, *direct));
    }
  }
}

TEST_F(ResampleGridTest, BoolGridsTakeTheNearestValue) {
  // A checkerboard of 2x2x2 voxel blocks: sampling between true and false
  // must give one of them, the one of the voxel the point lies in.
  auto flags = openvdb::BoolGrid::create(false);
  flags->setTransform(openvdb::math::Transform::createLinearTransform(0.2));
  flags->setName("flags");
  // Every voxel is set active, the false ones too; otherwise the false blocks would be missing
  // from the active values that the check walks. Voxel (1, 0, 0) gives 0 + 0 + 0 and is true,
  // voxel (2, 0, 0) gives 1 and is false.
  for (int x = 0; x < 16; ++x)
    for (int y = 0; y < 16; ++y)
      for (int z = 0; z < 16; ++z) flags->tree().setValueOn({x, y, z}, ((x / 2 + y / 2 + z / 2) % 2) == 0);
  WriteGrids({flags});
  ReadInto("flags");
  Set("resample", "VoxelSize", 0.09);
  const auto grid = openvdb::gridPtrCast<openvdb::BoolGrid>(Resampled());
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->getGridClass(), openvdb::GRID_FOG_VOLUME);
  int trues = 0, falses = 0;
  for (auto value = grid->cbeginValueOn(); value; ++value) {
    const openvdb::Vec3d world = grid->indexToWorld(value.getCoord());
    const openvdb::Vec3d inIndex = flags->worldToIndex(world);
    // Points on a voxel boundary may go either way.
    bool nearBoundary = false;
    // Voxel centres lie at whole indices, so boundaries lie at halves. Output coordinate 10 is
    // world 0.9, index 4.5, and is skipped; coordinate 5 is world 0.45, index 2.25, and must take
    // voxel 2.
    for (int axis = 0; axis < 3; ++axis)
      nearBoundary |= std::abs(inIndex[axis] - std::floor(inIndex[axis]) - 0.5) < 1e-6;
    if (nearBoundary) continue;
    ASSERT_EQ(*value, flags->tree().getValue(openvdb::Coord::round(inIndex))) << world;
    (*value ? trues : falses)++;
  }
  // Both counts are needed to show that the comparison really met true and false blocks.
  EXPECT_GT(trues, 100);
  EXPECT_GT(falses, 100);
}

TEST_F(ResampleGridTest, StringGridsAreRefusedAndThePreviousResultStays) {
  // A good result has to exist first, or there would be nothing for the refusal to keep.
  const auto previous = Resampled();
  ASSERT_TRUE(previous);
  Add("labels", "VDB_CreateGrid");
  Set("labels", "BackgroundValue", host::Json::parse(R"({"string": "outside"})"));
  Wire("resample", "inVDBGrid", "labels.outVDBGrid");
  // Drops the lines of earlier evaluations, so the counts below cover the next one alone.
  TakeLog();
  Evaluate({"resample.outVDBGrid"});
  const auto log = TakeLog();
  EXPECT_EQ(CountLines(log, kError, "[VDB][RESAMPLE]: String dtat type is not allowed to resampling!"), 1)
      << LogText(log);
  EXPECT_EQ(CountLinesStartingWith(log, kInfo, "[VDB][RESAMPLE]: Stamped at="), 0) << LogText(log);
  // This compares pointers: the output must still be the same grid object, not an equal copy.
  EXPECT_EQ(Grid("resample.outVDBGrid"), previous);
}

TEST_F(ResampleGridTest, PruneToleranceZeroOrNotANumberLeavesTheTreeUnpruned) {
  Set("sphere", "ConvertToFogvolume", true);
  Set("resample", "VoxelSize", 0.05);
  // PruneTol has not been set yet, so this result gives the leaf count without pruning.
  const auto unpruned = Resampled();
  ASSERT_TRUE(unpruned);
  const auto leaves = openvdb::gridPtrCast<openvdb::FloatGrid>(unpruned)->tree().leafCount();
  // The fog's interior of density 1 collapses into tiles when pruned.
  Set("resample", "PruneTol", 0.001);
  const auto pruned = openvdb::gridPtrCast<openvdb::FloatGrid>(Resampled());
  ASSERT_TRUE(pruned);
  EXPECT_LT(pruned->tree().leafCount(), leaves);
  // An active tile counts as all the voxels it covers, so pruning lowers the number of leaves but
  // not this count.
  EXPECT_EQ(pruned->activeVoxelCount(), unpruned->activeVoxelCount());
  EXPECT_EQ(ValueAt(*pruned, {0, 0, 0}), 1.0f);
}

// The input is tiny so that the voxel size of 0 gets as far as OpenVDB. With the unit sphere the
// memory guard stops the node earlier, as the next test shows.
TEST_F(ResampleGridTest, VoxelSizeBelowTheFloorGoesToItWhichOpenVDBRefuses) {
  // Eight voxels at voxel size 1e-4.
  auto tiny = openvdb::FloatGrid::create(0.0f);
  tiny->setTransform(openvdb::math::Transform::createLinearTransform(1e-4));
  tiny->setName("tiny");
  tiny->tree().fill(openvdb::CoordBBox({0, 0, 0}, {1, 1, 1}), 1.0f);
  WriteGrids({tiny});
  ReadInto("tiny");
  // The finest voxel size OpenVDB's transforms take is about 1.45e-5.
  Set("resample", "VoxelSize", 2e-5);
  const auto previous = Resampled();
  ASSERT_TRUE(previous);
  EXPECT_NEAR(previous->voxelSize().x(), 2e-5, 1e-12);
  // Going from 1e-4 to 2e-5 is five times finer on each axis, about 125 times the voxels; the
  // factor of 50 leaves room for what happens at the block's edges.
  EXPECT_GT(previous->activeVoxelCount(), 50u * tiny->activeVoxelCount());
  // 0 becomes 1e-5; OpenVDB refuses a transform that fine, and the error is
  // logged without a blank after the tag.
  Set("resample", "VoxelSize", 0.0);
  TakeLog();
  Evaluate({"resample.outVDBGrid"});
  auto log = TakeLog();
  EXPECT_EQ(CountLines(log, kError, "[VDB][RESAMPLE]:ArithmeticError: Non-zero scale values required"), 1)
      << LogText(log);
  EXPECT_EQ(Grid("resample.outVDBGrid"), previous);
  // A negative size becomes the same 1e-5: no change.
  Set("resample", "VoxelSize", -1.0);
  // The node compares the size after raising it to the floor, and it remembers the inputs of a
  // failed evaluation too, so it does not try again.
  Evaluate({"resample.outVDBGrid"});
  log = TakeLog();
  EXPECT_EQ(CountLines(log, kInfo, "[VDB][RESAMPLE]: No changes on input, used prev result"), 1) << LogText(log);
}

TEST_F(ResampleGridTest, AResultTooLargeForMemoryIsRefusedAndThePreviousResultStays) {
  const auto previous = Resampled();
  ASSERT_TRUE(previous);
  const std::uint32_t stamp = Record("resample.outVDBGrid")->stamp;
  // Each case differs from the one before, so the node cannot answer with its line for unchanged
  // inputs. The last shows that the floor is not needed to reach the guard: at 1e-4 the unit
  // sphere's surface of about 12.6 takes 1.26 billion voxels per layer, and a band four voxels
  // thick about 5 billion.
  const struct {
    bool fog;
    double voxelSize;
  } cases[] = {{false, 0.0}, {true, 0.0}, {false, 1e-4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.fog ? "fog " : "level set ") << c.voxelSize);
    Set("sphere", "ConvertToFogvolume", c.fog);
    Set("resample", "VoxelSize", c.voxelSize);
    TakeLog();
    Evaluate({"resample.outVDBGrid"});
    const auto log = TakeLog();
    // Only the start of the line is matched, since the estimate that follows depends on the case.
    ASSERT_EQ(CountLinesStartingWith(log, kWarning, "[VDB][RESAMPLE]: Grid of about "), 1) << LogText(log);
    EXPECT_EQ(CountLinesStartingWith(log, kInfo, "[VDB][RESAMPLE]: Stamped at="), 0) << LogText(log);
    EXPECT_EQ(Grid("resample.outVDBGrid"), previous);
    // An unchanged stamp shows that the kept grid was not handed on as a new result.
    EXPECT_EQ(Record("resample.outVDBGrid")->stamp, stamp);
  }
}

TEST_F(ResampleGridTest, UnchangedInputsKeepTheResult) {
  const auto first = Resampled();
  TakeLog();
  Evaluate({"resample.outVDBGrid"});
  auto log = TakeLog();
  EXPECT_EQ(CountLines(log, kInfo, "[VDB][RESAMPLE]: No changes on input, used prev result"), 1) << LogText(log);
  EXPECT_EQ(Grid("resample.outVDBGrid"), first);
  // The settings add up: by the time intWidth is set, the other three are already 0.3. Each new
  // stamp therefore comes from the one port just changed.
  for (const char* port : {"VoxelSize", "PruneTol", "extWidth", "intWidth"}) {
    SCOPED_TRACE(port);
    Set("resample", port, 0.3);
    Evaluate({"resample.outVDBGrid"});
    log = TakeLog();
    EXPECT_EQ(CountLinesStartingWith(log, kInfo, "[VDB][RESAMPLE]: Stamped at="), 1) << LogText(log);
  }
}

TEST_F(ResampleGridTest, NoInputHandsOnNothing) {
  // The sphere node stays in the graph but no longer feeds the input. No result is computed
  // beforehand, unlike in the refusal tests.
  graph().Unwire("resample", "inVDBGrid");
  TakeLog();
  Evaluate({"resample.outVDBGrid"});
  const auto log = TakeLog();
  EXPECT_EQ(CountLines(log, kInfo, "[VDB][RESAMPLE]: Empty grid on input"), 1) << LogText(log);
  EXPECT_FALSE(Grid("resample.outVDBGrid"));
}

}  // namespace
}  // namespace tessarine::testing
