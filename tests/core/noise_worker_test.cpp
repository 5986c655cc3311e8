// Noise's worker on grids no graph source makes yet: vector grids, other value
// types, active tiles.
#include <gtest/gtest.h>

#include "log_capture.h"
#include "nodes/operators/noise.h"
#include "support/noise_reference.h"
#include "support/sample_grids.h"

namespace tessarine {
namespace {

using testing::NoiseSettings;
using testing::ReferenceNoise;

class NoiseWorkerTest : public ::testing::Test {
 protected:
  NoiseWorkerTest() { openvdb::initialize(); }

  // The record as the change test leaves it for these settings.
  void Configure(const NoiseSettings& settings, openvdb::Vec3f scale, float amount) {
    // Scale and amount are not part of NoiseSettings: the reference generator knows nothing of
    // them, so the tests apply both to its input and output themselves.
    record.noiseType = settings.noiseType;
    record.seed = settings.seed;
    record.time = settings.time;
    record.octaves = settings.octaves;
    record.lacunarity = settings.lacunarity;
    record.persistence = settings.persistence;
    record.scaleX = scale.x();
    record.scaleY = scale.y();
    record.scaleZ = scale.z();
    record.amount = amount;
  }

  // Runs the worker on a sample grid of this value type; checks what every
  // result shares: a new stamped grid, the input untouched, inactive values
  // and the topology kept.
  openvdb::GridBase::Ptr Run(openvdb::GridBase::Ptr input) {
    upstream.grid = input;
    upstream.stamp = 42;
    // A deep copy taken before the run, because a second pointer to the input would show the same
    // changes as the input and prove nothing.
    const openvdb::GridBase::Ptr before = input->deepCopyGrid();
    VDB_Noise_Compute(record, upstream);
    EXPECT_TRUE(record.grid);
    // Returns null so that the checks below do not dereference an empty pointer; callers that use
    // the result assert on it first.
    if (!record.grid) return nullptr;
    EXPECT_NE(record.grid, input);
    EXPECT_TRUE(testing::SameGrid(*input, *before)) << "the input is never changed";
    EXPECT_EQ(record.grid->getName(), input->getName());
    EXPECT_EQ(record.grid->getGridClass(), input->getGridClass());
    EXPECT_EQ(record.grid->transform(), input->transform());
    EXPECT_EQ(record.grid->activeVoxelCount(), input->activeVoxelCount());
    EXPECT_NE(record.stamp, 0u);
    return record.grid;
  }

  NoiseCache record;
  NodeGridCache upstream;
  testing::LogCapture log;
};

TEST_F(NoiseWorkerTest, FloatVoxelsAndTilesGetTheNoiseAtTheirOrigin) {
  for (int noiseType : {0, 1}) {
    SCOPED_TRACE(noiseType);
    const NoiseSettings settings{noiseType, 321, 0.75f, 2, 2.0f, 0.5f};
    Configure(settings, {1.5f, 1.0f, 0.5f}, 2.0f);
    auto input = openvdb::gridPtrCast<openvdb::FloatGrid>(testing::MakeSampleGrid("float"));
    // Set before Run, so the copy made there and the topology checks include this voxel.
    input->tree().setValueOff(openvdb::Coord(9, 9, 9), 77.0f);  // an inactive value the noise leaves alone
    auto output = openvdb::gridPtrCast<openvdb::FloatGrid>(Run(input));
    ASSERT_TRUE(output);
    // The tile must stay a tile: filling it out into voxels would keep the active voxel count that
    // Run checks, but not this one.
    EXPECT_EQ(output->tree().activeTileCount(), 1u);
    EXPECT_EQ(output->tree().leafCount(), input->tree().leafCount());
    EXPECT_EQ(output->tree().getValue(openvdb::Coord(9, 9, 9)), 77.0f);
    EXPECT_EQ(output->background(), input->background());

    ReferenceNoise noise(settings);
    int values = 0;
    // The iterator visits each active voxel once and an active tile once, with getCoord() giving
    // the tile's origin.
    for (auto value = input->tree().cbeginValueOn(); value; ++value, ++values) {
      const openvdb::Vec3d world = input->indexToWorld(value.getCoord());
      // Noise is sampled at the world position times the scale per axis: world (2, 3, 4) is
      // sampled at (3, 3, 2). The products are taken in double and then narrowed to float, which
      // matters because the results are compared exactly.
      const float n = noise(static_cast<float>(1.5 * world.x()), static_cast<float>(world.y()),
                            static_cast<float>(0.5 * world.z()));
      // The noise is multiplied by the amount and added to the input: noise 0.25 on a value of 1
      // gives 0.25 * 2 + 1 = 1.5.
      EXPECT_EQ(output->tree().getValue(value.getCoord()), n * 2.0f + *value) << value.getCoord();
    }
    EXPECT_EQ(values, 6);  // five voxels and the tile
    // Anywhere inside the tile it holds the value taken at the tile's origin.
    EXPECT_EQ(output->tree().getValue(openvdb::Coord(805, 7, 3)), output->tree().getValue(openvdb::Coord(800, 0, 0)));
  }
}

TEST_F(NoiseWorkerTest, VectorsGetTheDifferencesOverTheStepOfTheNoiseType) {
  // Type 0 steps half a voxel to each side, type 1 fifty voxels, and an unknown type such as -1
  // steps like type 1.
  const struct {
    int noiseType;
    double stepPerVoxel;
  } cases[] = {{0, 0.5}, {1, 50.0}, {-1, 50.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.noiseType);
    const NoiseSettings settings{c.noiseType, 5, 0.2f, 1, 2.0f, 0.8f};
    const openvdb::Vec3f scale(1.0f, 2.0f, 0.5f);
    Configure(settings, scale, 3.0f);
    auto input = openvdb::gridPtrCast<openvdb::Vec3SGrid>(testing::MakeSampleGrid("vec3s"));
    // Voxels of different sizes per axis: the step follows the x size on all three.
    input->setTransform(openvdb::math::Transform::Ptr(
        new openvdb::math::Transform(openvdb::math::MapBase::Ptr(new openvdb::math::ScaleMap({0.25, 1.0, 3.0})))));
    auto output = openvdb::gridPtrCast<openvdb::Vec3SGrid>(Run(input));
    ASSERT_TRUE(output);
    EXPECT_EQ(output->tree().activeTileCount(), 1u);

    // With an x voxel size of 0.25 the step is 0.125 for type 0 and 12.5 for the others, in world
    // units and before scaling.
    const float d = static_cast<float>(0.25 * c.stepPerVoxel);
    ReferenceNoise f(settings);
    for (auto value = input->tree().cbeginValueOn(); value; ++value) {
      const openvdb::Vec3d world = input->indexToWorld(value.getCoord());
      const float px = static_cast<float>(world.x()), py = static_cast<float>(world.y()),
                  pz = static_cast<float>(world.z());
      const float sx = scale.x(), sy = scale.y(), sz = scale.z();
      // Each component is the noise one step ahead minus the noise one step behind along its own
      // axis, not divided by the distance. The step is added before the scale, so on y, with scale
      // 2, a step of 0.125 moves the sample by 0.25. Keep the grouping of the float operations,
      // since the comparison is exact.
      const openvdb::Vec3s differences(f((px + d) * sx, sy * py, sz * pz) - f((px - d) * sx, sy * py, sz * pz),
                                       f(sx * px, (py + d) * sy, sz * pz) - f(sx * px, (py - d) * sy, sz * pz),
                                       f(sx * px, sy * py, (pz + d) * sz) - f(sx * px, sy * py, (pz - d) * sz));
      // If the differences were zero, an unchanged copy would pass the next check.
      EXPECT_NE(differences, openvdb::Vec3s::zero());
      EXPECT_EQ(output->tree().getValue(value.getCoord()), *value + 3.0f * differences) << value.getCoord();
    }
  }
}

TEST_F(NoiseWorkerTest, OtherValueTypesGiveAnUnchangedCopyWithAWarning) {
  for (const char* valueType : {"double", "bool", "int32", "vec3d", "string"}) {
    SCOPED_TRACE(valueType);
    // The capture belongs to the fixture and gathers lines over all passes, so it is emptied
    // before each value type is counted.
    log.lines.clear();
    Configure(NoiseSettings{}, {1.0f, 1.0f, 1.0f}, 1.0f);
    // The record is reused from pass to pass, so every run, even one that only copies, must give
    // it a stamp unlike the last.
    const std::uint32_t previousStamp = record.stamp;
    const auto input = testing::MakeSampleGrid(valueType);
    const auto output = Run(input);
    ASSERT_TRUE(output);
    EXPECT_TRUE(testing::SameGrid(*output, *input));
    EXPECT_NE(record.stamp, previousStamp);
    // The warning does not end the run: the copy is still stamped and timed, which gives the other
    // two lines.
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_EQ(log.lines[0].first, 4);
    EXPECT_EQ(log.lines[0].second, "[VDB][NOISE]: Input grid has non-float and non-vec3s data type!");
    EXPECT_EQ(log.lines[1].second, "[VDB][NOISE]: Stamped at=" + std::to_string(record.stamp));
    EXPECT_EQ(log.lines[2].second.rfind("[VDB][NOISE]: Done in=", 0), 0u);
  }
}

TEST_F(NoiseWorkerTest, AGridWithoutActiveValuesGivesACopyWithANewStamp) {
  Configure(NoiseSettings{}, {1.0f, 1.0f, 1.0f}, 1.0f);
  auto input = openvdb::FloatGrid::create(0.5f);
  input->setName("empty");
  const auto output = Run(input);
  ASSERT_TRUE(output);
  EXPECT_TRUE(testing::SameGrid(*output, *input));
  // Only the stamp and timing lines: a float grid with nothing active is valid input and brings no
  // warning.
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0].second, "[VDB][NOISE]: Stamped at=" + std::to_string(record.stamp));
}

TEST_F(NoiseWorkerTest, TheSimplexPermutationFollowsTheSeedWhateverTheNoiseType) {
  Configure(NoiseSettings{0, 777}, {1.0f, 1.0f, 1.0f}, 1.0f);
  Run(testing::MakeSampleGrid("float"));
  // Noise type 0 uses one generator, yet both must take the new seed.
  EXPECT_EQ(record.simplex.seed, 777);
  EXPECT_EQ(record.cellular.seed, 777);
  SimplexNoise seeded;
  seeded.Reseed(777, false);
  // Comparing the whole table with a freshly seeded one shows that the permutation was rebuilt and
  // not just the seed number stored.
  for (int n = 0; n < 512; ++n) ASSERT_EQ(record.simplex.permutation[n].value, seeded.permutation[n].value);
}

TEST_F(NoiseWorkerTest, ARecordStartsWithBothGeneratorsSeeded) {
  const NoiseCache fresh;
  EXPECT_EQ(fresh.simplex.seed, 12345);
  EXPECT_EQ(fresh.simplex.permutation.size(), 512u);
  EXPECT_EQ(fresh.cellular.seed, 12345);
  EXPECT_EQ(fresh.cellular.inputScale, 0.22119445f);
  EXPECT_EQ(fresh.inputStamp, kNoStamp);
  // A fresh record has no usable scale: with 0 every position would be sampled at the same x,
  // which is why the worker tests call Configure first.
  EXPECT_EQ(fresh.scaleX, 0.0f);
  EXPECT_FALSE(fresh.grid);
}

}  // namespace
}  // namespace tessarine
