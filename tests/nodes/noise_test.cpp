// Noise in a graph: a Platonic level set with noise added.
#include <gtest/gtest.h>

#include "support/graph_fixture.h"
#include "support/noise_reference.h"
#include "support/sample_grids.h"

namespace tessarine::testing {
namespace {

// Each test builds a graph in which a sphere level set feeds a noise node, sets ports, evaluates
// the noise output and compares it with the sphere grid, the log or the output's stamp.
// ExpectNoiseAdded recomputes the result with a reference noise, voxel by voxel. Sphere() only
// reads the stored grid, so Noisy() or Evaluate must have run first; evaluating the noise output
// also brings the sphere up to date.
class NoiseTest : public GraphTest {
 protected:
  NoiseTest() {
    Add("sphere", "VDB_Platonic");
    Set("sphere", "Radius", 1.0);
    // The sphere node gives a fog volume unless told otherwise, and these tests start from a level
    // set.
    Set("sphere", "ConvertToFogvolume", false);
    Add("noise", "VDB_Noise");
    Wire("noise", "inVDBGrid", "sphere.outVDBGrid");
  }

  openvdb::FloatGrid::Ptr Noisy() {
    Evaluate({"noise.outVDBGrid"});
    return openvdb::gridPtrCast<openvdb::FloatGrid>(Grid("noise.outVDBGrid"));
  }
  openvdb::FloatGrid::Ptr Sphere() { return openvdb::gridPtrCast<openvdb::FloatGrid>(Grid("sphere.outVDBGrid")); }

  // Every active value of the output is the input's plus amount times the
  // fractal sum at the scaled world position of the voxel.
  void ExpectNoiseAdded(const openvdb::FloatGrid& output, const NoiseSettings& settings, openvdb::Vec3d scale,
                        float amount) {
    const openvdb::FloatGrid::Ptr input = Sphere();
    ASSERT_TRUE(input);
    // Equal topology lets the loop look up each input coordinate in the output and know that it
    // finds an active value there as well.
    ASSERT_TRUE(output.tree().hasSameTopology(input->tree()));
    ReferenceNoise noise(settings);
    int changed = 0;
    // This iterator visits active tiles too, each once, with the tile's origin as its coordinate.
    // The noise expected for a tile is therefore the noise at its origin.
    for (auto value = input->tree().cbeginValueOn(); value; ++value) {
      const openvdb::Vec3d world = input->indexToWorld(value.getCoord());
      // The product is formed in double and narrowed once. The comparison below is exact, so a
      // different order of rounding could fail it.
      const float n = noise(static_cast<float>(scale.x() * world.x()), static_cast<float>(scale.y() * world.y()),
                            static_cast<float>(scale.z() * world.z()));
      const float result = output.tree().getValue(value.getCoord());
      // A fatal failure leaves only this helper; the calling test goes on.
      ASSERT_EQ(result, n * amount + *value) << value.getCoord();
      changed += result != *value;
    }
    // Without this count, a noise of zero everywhere would pass. With an amount of 0 no change is
    // expected.
    if (amount != 0.0f) {
      EXPECT_GT(changed, 0);
    }
  }
};

TEST_F(NoiseTest, DefaultsAddOneOctaveOfCellularNoiseToALevelSet) {
  const auto output = Noisy();
  ASSERT_TRUE(output);
  EXPECT_NE(output, Sphere());
  EXPECT_EQ(output->getGridClass(), openvdb::GRID_LEVEL_SET);
  EXPECT_EQ(output->getName(), "PlatonicSphere");
  EXPECT_EQ(output->background(), Sphere()->background());
  EXPECT_EQ(output->transform(), Sphere()->transform());
  // Default settings on the reference side have to match the defaults of the node's ports, so a
  // default changed on one side alone fails here.
  ExpectNoiseAdded(*output, NoiseSettings{}, {1, 1, 1}, 1.0f);
}

TEST_F(NoiseTest, EveryPortReachesTheNoise) {
  Set("noise", "NoiseType", 1);
  Set("noise", "Seed", 99);
  Set("noise", "Scale", {0.5, 2.0, 3.0});
  Set("noise", "Amount", 0.25);
  Set("noise", "Time", 1.5);
  Set("noise", "Lacunarity", 2.5);
  Set("noise", "Persistence", 0.6);
  Set("noise", "NbOctaves", 3);
  const auto output = Noisy();
  ASSERT_TRUE(output);
  // The settings are, in order, type, seed, time, octaves, lacunarity and persistence. Scale and
  // amount are passed apart because they act outside the fractal sum: one on the position, the
  // other on the result.
  ExpectNoiseAdded(*output, NoiseSettings{1, 99, 1.5f, 3, 2.5f, 0.6f}, {0.5, 2.0, 3.0}, 0.25f);
  // The same for the cellular noise.
  Set("noise", "NoiseType", 0);
  ExpectNoiseAdded(*Noisy(), NoiseSettings{0, 99, 1.5f, 3, 2.5f, 0.6f}, {0.5, 2.0, 3.0}, 0.25f);
}

TEST_F(NoiseTest, NoiseTypeZeroIsCellularAndEveryOtherValueSimplex) {
  for (int noiseType : {0, 1, 2, -1}) {
    SCOPED_TRACE(noiseType);
    Set("noise", "NoiseType", noiseType);
    // The reference receives the raw number, so it has to treat 2 and -1 as the node does.
    ExpectNoiseAdded(*Noisy(), NoiseSettings{noiseType}, {1, 1, 1}, 1.0f);
  }
}

TEST_F(NoiseTest, AmountZeroGivesAnUnchangedCopyWithANewStamp) {
  Evaluate({"noise.outVDBGrid"});
  const std::uint32_t firstStamp = Record("noise.outVDBGrid")->stamp;
  Set("noise", "Amount", 0.0);
  TakeLog();
  const auto output = Noisy();
  // An amount of 0 is no shortcut: the node computes and stamps a new grid, whose contents equal
  // the input.
  EXPECT_EQ(CountLinesStartingWith(TakeLog(), 8, "[VDB][NOISE]: Stamped at="), 1);
  EXPECT_NE(Record("noise.outVDBGrid")->stamp, firstStamp);
  ASSERT_TRUE(output);
  EXPECT_NE(output, Sphere());
  EXPECT_TRUE(SameGrid(*output, *Sphere()));
}

TEST_F(NoiseTest, TheInputGridIsNeverChanged) {
  Evaluate({"sphere.outVDBGrid"});
  // A deep copy has its own tree. A shared one would change along with the grid and hide the
  // damage.
  const openvdb::GridBase::Ptr before = Sphere()->deepCopyGrid();
  Set("noise", "Amount", 5.0);
  Noisy();
  Set("noise", "NoiseType", 1);
  Noisy();
  EXPECT_TRUE(SameGrid(*Sphere(), *before));
}

TEST_F(NoiseTest, EmptyInputIsReportedAndKeepsThePreviousGrid) {
  const auto first = Noisy();
  graph().Unwire("noise", "inVDBGrid");
  TakeLog();
  Evaluate({"noise.outVDBGrid"});
  const auto log = TakeLog();
  // The unwired sphere is not evaluated, so the noise node's line is the only one.
  ASSERT_EQ(log.size(), 1u) << LogText(log);
  EXPECT_EQ(log[0].severity, 8);
  EXPECT_EQ(log[0].text, "[VDB][NOISE]: Empty grid on input");
  EXPECT_EQ(Grid("noise.outVDBGrid"), first);
}

TEST_F(NoiseTest, SameSettingsAndInputAreNoChange) {
  const auto first = Noisy();
  const std::uint32_t stamp = Record("noise.outVDBGrid")->stamp;
  TakeLog();
  Evaluate({"noise.outVDBGrid"});
  const auto log = TakeLog();
  // Lines are counted by text here because the sphere is evaluated too and logs a line of its own.
  EXPECT_EQ(CountLines(log, 8, "[VDB][NOISE]: No changes on input, used prev result"), 1) << LogText(log);
  EXPECT_EQ(CountLinesStartingWith(log, 8, "[VDB][NOISE]: Stamped at="), 0);
  EXPECT_EQ(Grid("noise.outVDBGrid"), first);
  EXPECT_EQ(Record("noise.outVDBGrid")->stamp, stamp);
}

TEST_F(NoiseTest, EachSettingAndTheUpstreamStampTakePartInTheChangeTest) {
  Evaluate({"noise.outVDBGrid"});
  // The rows run in order on one graph and their values add up, so a row's result depends on those
  // before it. The second Time of 0.25 is no change because an earlier row already set it.
  const struct {
    const char* node;
    const char* port;
    host::Json value;
    bool recomputes;
  } changes[] = {
      {"noise", "NoiseType", 1, true},    {"noise", "Seed", 7, true},
      {"noise", "Scale", {1.0, 1.0, 2.0}, true}, {"noise", "Amount", 0.5, true},
      {"noise", "Time", 0.25, true},      {"noise", "Lacunarity", 3.0, true},
      {"noise", "Persistence", 0.5, true}, {"noise", "NbOctaves", 0, true},
      {"noise", "NbOctaves", -5, false},  // raised to 0, the value stored
      {"noise", "NbOctaves", 1, true},    // one octave, like 0, but another setting
      {"noise", "Time", 0.25, false},     {"sphere", "Radius", 1.5, true},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(std::string(change.node) + "." + change.port + " " + change.value.dump());
    Set(change.node, change.port, change.value);
    TakeLog();
    Evaluate({"noise.outVDBGrid"});
    const auto log = TakeLog();
    EXPECT_EQ(CountLinesStartingWith(log, 8, "[VDB][NOISE]: Stamped at="), change.recomputes ? 1 : 0) << LogText(log);
    EXPECT_EQ(CountLines(log, 8, "[VDB][NOISE]: No changes on input, used prev result"), change.recomputes ? 0 : 1);
  }
}

TEST_F(NoiseTest, NoOctavesOrFewerAreOneOctave) {
  Set("noise", "NbOctaves", 1);
  const auto one = Noisy();
  for (int octaves : {0, -5}) {
    Set("noise", "NbOctaves", octaves);
    const auto output = Noisy();
    // The value -5 is stored as 0, so the second pass keeps the grid made for 0. That is still
    // another grid than the one made for 1, which stays alive through its pointer.
    ASSERT_NE(output, one);
    EXPECT_TRUE(SameGrid(*output, *one)) << octaves;
  }
}

TEST_F(NoiseTest, AFogVolumeWithTilesKeepsItsTiles) {
  // A larger sphere's fog volume holds active tiles inside; each gets one value.
  Set("sphere", "ConvertToFogvolume", true);
  // Radius 3.0 is 30 voxels. A leaf covers 8 voxels a side, and the one starting at the origin
  // reaches 7 * sqrt(3), about 12.1 voxels out: too far for the fixture's radius of 10, but well
  // inside 30.
  Set("sphere", "Radius", 3.0);
  const auto output = Noisy();
  ASSERT_TRUE(output);
  const auto input = Sphere();
  // Without a tile in the input the comparisons below would prove nothing about tiles.
  ASSERT_GT(input->tree().activeTileCount(), 0u);
  EXPECT_EQ(output->tree().activeTileCount(), input->tree().activeTileCount());
  EXPECT_EQ(output->tree().leafCount(), input->tree().leafCount());
  EXPECT_EQ(output->getGridClass(), openvdb::GRID_FOG_VOLUME);
  ExpectNoiseAdded(*output, NoiseSettings{}, {1, 1, 1}, 1.0f);
}

// The weight of octave 80 is about 0.8^80 = 1.8e-8, less than half a float step at 1, about 6e-8.
TEST_F(NoiseTest, OctavesPastWhatSinglePrecisionResolvesAddNothing) {
  // With a persistence of 0.8 the octaves past the eightieth or so add
  // nothing single precision resolves: a million octaves end as soon, with
  // the same values (they took minutes, one pass over the grid per octave).
  Set("noise", "NbOctaves", 1000000);
  const auto many = Noisy();
  ASSERT_TRUE(many);
  Set("noise", "NbOctaves", 1000);
  const auto fewer = Noisy();
  ASSERT_TRUE(fewer);
  // The two counts are different settings, so the second grid comes from a computation of its own.
  ASSERT_NE(many, fewer);
  ASSERT_TRUE(many->tree().hasSameTopology(fewer->tree()));
  int compared = 0;
  for (auto value = many->tree().cbeginValueOn(); value; ++value, ++compared)
    ASSERT_EQ(*value, fewer->tree().getValue(value.getCoord())) << value.getCoord();
  // An empty grid would pass the loop without a single comparison.
  EXPECT_GT(compared, 1000);
}

}  // namespace
}  // namespace tessarine::testing
