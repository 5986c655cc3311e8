// Morpher in a graph: a Platonic sphere morphed toward a displaced one.
#include <string>

#include <gtest/gtest.h>
#include <openvdb/tools/LevelSetMorph.h>

#include "support/graph_fixture.h"
#include "support/level_set_probe.h"
#include "support/sample_grids.h"

namespace tessarine::testing {
namespace {

// Logged at severity 8 when an evaluation reuses the stored grid. CountLines is given this whole
// text, while the "Stamped at=" line is matched by its beginning, since a value follows it.
constexpr const char* kUnchanged = "[VDB][Morpher]: No changes on input, used prev result";

// Two level set spheres of radius 1 with centres 0.5 apart on x feed one morpher, so along x the
// surface runs from -1 to 1 in a and from -0.5 to 1.5 in b. A test changes ports, evaluates, then
// reads the grid, the log or the stamp. The fixture leaves AdvectionSpatialScheme at its default,
// with which the morph gives no grid, so a test that needs a result must set it to 0 or 4 first.
class MorpherTest : public GraphTest {
 protected:
  MorpherTest() {
    for (const char* id : {"a", "b"}) {
      Add(id, "VDB_Platonic");
      Set(id, "Radius", 1.0);
      Set(id, "voxelSize", 0.1);
      Set(id, "BandWidth", 3.0);
      // The morpher refuses fog volumes, so both sources must stay level sets.
      Set(id, "ConvertToFogvolume", false);
    }
    Set("a", "Center", {0.0, 0.0, 0.0});
    Set("b", "Center", {0.5, 0.0, 0.0});
    Add("morph", "VDB_Morpher");
    Wire("morph", "inVDBA", "a.outVDBGrid");
    Wire("morph", "inVDBB", "b.outVDBGrid");
  }

  // Returns null when the output holds no grid or one that is not a float grid. After a refused
  // evaluation the output still holds the earlier grid, so a result that is not null does not
  // prove a new computation; tests that need that proof compare pointers or look at the log.
  openvdb::FloatGrid::Ptr Morphed() {
    Evaluate({"morph.outVDBGrid"});
    return openvdb::gridPtrCast<openvdb::FloatGrid>(Grid("morph.outVDBGrid"));
  }
};

TEST_F(MorpherTest, TheDefaultSpatialSchemeIsRefusedByOpenVDBAndTheOutputStaysEmpty) {
  // Drops what building the graph logged, so that the counts below belong to the one evaluation.
  TakeLog();
  EXPECT_FALSE(Morphed());
  const auto log = TakeLog();
  EXPECT_EQ(CountLines(log, 2, "[VDB][Morpher]: ValueError: Spatial difference scheme not supported!"), 1)
      << LogText(log);
  EXPECT_EQ(CountLinesStartingWith(log, 8, "[VDB][Morpher]: Stamped at="), 0);
  // Not tried again until an input changes.
  Morphed();
  // The failed attempt counts as seen by the change test: the second evaluation reports unchanged
  // input although there is no grid to reuse.
  EXPECT_EQ(CountLines(TakeLog(), 8, kUnchanged), 1);
}

TEST_F(MorpherTest, FirstBiasAndHjweno5MoveTheSurfaceTowardTheTarget) {
  Set("morph", "BlendTime", 0.5);
  // Port values 0 and 4 select FIRST_BIAS and HJWENO5_BIAS, as the table in
  // EachSchemePortSetsItsOwnOpenVDBSetting spells out.
  for (int scheme : {0, 4}) {
    SCOPED_TRACE(scheme);
    Set("morph", "AdvectionSpatialScheme", scheme);
    const auto output = Morphed();
    ASSERT_TRUE(output);
    EXPECT_EQ(output->getName(), "morpherResult");
    EXPECT_EQ(output->getGridClass(), openvdb::GRID_LEVEL_SET);
    // Both sides of the sphere have moved toward the target's, and lie
    // between the source's and the target's.
    const double right = SurfaceAlongAxis(*output, 0, 0, 40);
    const double left = SurfaceAlongAxis(*output, 0, 0, -40);
    // The right side starts at 1.0 and heads for 1.5, the left side starts at -1.0 and heads for
    // -0.5. Each bound is shifted by 0.05, half a voxel: the surface must have moved by at least
    // that much and may pass the target by no more than that.
    EXPECT_GT(right, 1.05);
    EXPECT_LT(right, 1.55);
    EXPECT_GT(left, -0.95);
    EXPECT_LT(left, -0.45);
  }
}

TEST_F(MorpherTest, SpatialSchemesOutsideTheTableMorphAsFirstBias) {
  Set("morph", "AdvectionSpatialScheme", 0);
  const auto zero = Morphed();
  ASSERT_TRUE(zero);
  for (int scheme : {9, -1}) {
    SCOPED_TRACE(scheme);
    Set("morph", "AdvectionSpatialScheme", scheme);
    const auto output = Morphed();
    ASSERT_TRUE(output);
    // The port value itself enters the change test, so 9 is a change from 0 even though both morph
    // with the same scheme. Without this check the comparison below could compare a grid with
    // itself.
    EXPECT_NE(output, zero);
    EXPECT_TRUE(SameGrid(*output, *zero));
  }
}

TEST_F(MorpherTest, EveryBlendTimeStartsFromA) {
  Set("morph", "AdvectionSpatialScheme", 0);
  Set("morph", "BlendTime", 0.3);
  Morphed();
  // If the node went on from its stored result, this grid would carry the 0.3 already morphed plus
  // another 0.1. The node "fresh" has no earlier result and so gives the reference for 0.1 alone.
  Set("morph", "BlendTime", 0.1);
  const auto second = Morphed();
  Add("fresh", "VDB_Morpher");
  Wire("fresh", "inVDBA", "a.outVDBGrid");
  Wire("fresh", "inVDBB", "b.outVDBGrid");
  Set("fresh", "AdvectionSpatialScheme", 0);
  Set("fresh", "BlendTime", 0.1);
  Evaluate({"fresh.outVDBGrid"});
  ASSERT_TRUE(second);
  EXPECT_TRUE(SameGrid(*second, *Grid("fresh.outVDBGrid")));
}

TEST_F(MorpherTest, ATargetAtAnotherVoxelSizeIsRebuiltOnAsTransform) {
  Set("morph", "AdvectionSpatialScheme", 0);
  Set("morph", "BlendTime", 0.5);
  // Only the sampling of b changes; its sphere keeps its centre and radius in world units. The
  // surface on the right must therefore still end up between 1.0 and 1.5, with the same half voxel
  // margins as at equal voxel sizes.
  Set("b", "voxelSize", 0.07);
  const auto output = Morphed();
  ASSERT_TRUE(output);
  EXPECT_EQ(output->transform(), Grid("a.outVDBGrid")->transform());
  const double right = SurfaceAlongAxis(*output, 0, 0, 40);
  EXPECT_GT(right, 1.05);
  EXPECT_LT(right, 1.55);
}

TEST_F(MorpherTest, MultithreadedTakesPartOnlyInTheChangeTest) {
  Set("morph", "AdvectionSpatialScheme", 0);
  const auto first = Morphed();
  Set("morph", "Multithreaded", false);
  TakeLog();
  const auto second = Morphed();
  // Switching the port makes the node compute and stamp again. The pointers below then differ
  // while the values agree, which shows that the setting has no effect on the result.
  EXPECT_EQ(CountLinesStartingWith(TakeLog(), 8, "[VDB][Morpher]: Stamped at="), 1);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);
  EXPECT_TRUE(SameGrid(*first, *second));
}

TEST_F(MorpherTest, EachSettingAndBothStampsTakePartInTheChangeTest) {
  // The starting values are chosen so that the rows below are real changes: scheme 0 against the
  // later 4, and a blend time of 0.05 against the later 0.1.
  Set("morph", "AdvectionSpatialScheme", 0);
  Set("morph", "BlendTime", 0.05);
  Evaluate({"morph.outVDBGrid"});
  // The rows build on each other, as nothing is reset between them. BlendTime 0.1 therefore
  // recomputes in the first row and not when it comes again. The Radius rows change a source node,
  // whose new grid has to reach the morpher as a change. Reordering rows can turn an expected
  // change into none.
  const struct {
    const char* node;
    const char* port;
    host::Json value;
    bool recomputes;
  } changes[] = {
      {"morph", "BlendTime", 0.1, true},          {"morph", "AdvectionTemporalScheme", 2, true},
      {"morph", "RenormSteps", 1, true},          {"morph", "RenormSpatialScheme", 0, true},
      {"morph", "RenormTemporalScheme", 0, true}, {"morph", "AdvectionSpatialScheme", 4, true},
      {"morph", "BlendTime", 0.1, false},         {"a", "Radius", 0.9, true},
      {"b", "Radius", 0.9, true},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(std::string(change.node) + "." + change.port + " " + change.value.dump());
    Set(change.node, change.port, change.value);
    TakeLog();
    Evaluate({"morph.outVDBGrid"});
    const auto log = TakeLog();
    // Each evaluation logs either the stamp or the unchanged notice; checking both counts also
    // catches a run that logs neither.
    EXPECT_EQ(CountLinesStartingWith(log, 8, "[VDB][Morpher]: Stamped at="), change.recomputes ? 1 : 0)
        << LogText(log);
    EXPECT_EQ(CountLines(log, 8, kUnchanged), change.recomputes ? 0 : 1);
  }
}

TEST_F(MorpherTest, InputsThatAreNotFloatLevelSetsAreRefused) {
  Set("morph", "AdvectionSpatialScheme", 0);
  const auto first = Morphed();
  ASSERT_TRUE(first);
  for (const char* fog : {"a", "b"}) {
    SCOPED_TRACE(fog);
    // Undoes the round before, so that just one input is a fog volume at a time and the refusal
    // can be put down to that input.
    Set("a", "ConvertToFogvolume", false);
    Set("b", "ConvertToFogvolume", false);
    Set(fog, "ConvertToFogvolume", true);
    TakeLog();
    Evaluate({"morph.outVDBGrid"});
    const auto log = TakeLog();
    EXPECT_EQ(CountLines(log, 4, "[VDB][Morpher]: Only float level sets are allowed!"), 1) << LogText(log);
    EXPECT_EQ(Grid("morph.outVDBGrid"), first);
  }
}

TEST_F(MorpherTest, MissingInputsAreReportedAndThePreviousResultStays) {
  Set("morph", "AdvectionSpatialScheme", 0);
  const auto first = Morphed();
  const struct {
    const char* port;
    const char* notice;
  } cases[] = {{"inVDBB", "[VDB][Morpher]: Empty grid on b-input"}, {"inVDBA", "[VDB][Morpher]: Empty grid on a-input"}};
  // The wires are not restored. In the second round both inputs are missing, and the single line
  // expected there names a, so a missing a-input is reported ahead of a missing b-input.
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.port);
    graph().Unwire("morph", entry.port);
    TakeLog();
    Evaluate({"morph.outVDBGrid"});
    const auto log = TakeLog();
    EXPECT_EQ(CountLinesStartingWith(log, 8, "[VDB][Morpher]"), 1) << LogText(log);
    EXPECT_EQ(CountLines(log, 8, entry.notice), 1);
    EXPECT_EQ(Grid("morph.outVDBGrid"), first);
  }
}


TEST_F(MorpherTest, EachSchemePortSetsItsOwnOpenVDBSetting) {
  // The morphing takes first bias and HJWENO5 only; each row changes one port
  // from the row before to a value no other port has.
  const struct {
    // The first five members are port values, the other four what OpenVDB must be given for them.
    // For the spatial ports 0, 2 and 4 stand for FIRST_BIAS, THIRD_BIAS and HJWENO5_BIAS; for the
    // temporal ports 0, 1 and 2 stand for TVD_RK1, TVD_RK2 and TVD_RK3. RenormSteps goes to
    // setNormCount as it is.
    int advectionSpatial, advectionTemporal, renormSteps, renormSpatial, renormTemporal;
    openvdb::math::BiasedGradientScheme spatial;
    openvdb::math::TemporalIntegrationScheme temporal;
    openvdb::math::BiasedGradientScheme trackerSpatial;
    openvdb::math::TemporalIntegrationScheme trackerTemporal;
  } rows[] = {
      {0, 0, 1, 0, 0, openvdb::math::FIRST_BIAS, openvdb::math::TVD_RK1, openvdb::math::FIRST_BIAS,
       openvdb::math::TVD_RK1},
      {4, 0, 1, 0, 0, openvdb::math::HJWENO5_BIAS, openvdb::math::TVD_RK1, openvdb::math::FIRST_BIAS,
       openvdb::math::TVD_RK1},
      {4, 2, 1, 0, 0, openvdb::math::HJWENO5_BIAS, openvdb::math::TVD_RK3, openvdb::math::FIRST_BIAS,
       openvdb::math::TVD_RK1},
      {4, 2, 3, 0, 0, openvdb::math::HJWENO5_BIAS, openvdb::math::TVD_RK3, openvdb::math::FIRST_BIAS,
       openvdb::math::TVD_RK1},
      {4, 2, 3, 2, 0, openvdb::math::HJWENO5_BIAS, openvdb::math::TVD_RK3, openvdb::math::THIRD_BIAS,
       openvdb::math::TVD_RK1},
      {4, 2, 3, 2, 1, openvdb::math::HJWENO5_BIAS, openvdb::math::TVD_RK3, openvdb::math::THIRD_BIAS,
       openvdb::math::TVD_RK2},
  };
  Set("morph", "BlendTime", 0.3);
  openvdb::FloatGrid::Ptr previous;
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.advectionSpatial << " " << row.advectionTemporal << " "
                                      << row.renormSteps << " " << row.renormSpatial << " " << row.renormTemporal);
    Set("morph", "AdvectionSpatialScheme", row.advectionSpatial);
    Set("morph", "AdvectionTemporalScheme", row.advectionTemporal);
    Set("morph", "RenormSteps", row.renormSteps);
    Set("morph", "RenormSpatialScheme", row.renormSpatial);
    Set("morph", "RenormTemporalScheme", row.renormTemporal);
    const auto output = Morphed();
    ASSERT_TRUE(output);
    const auto a = openvdb::gridPtrCast<openvdb::FloatGrid>(Grid("a.outVDBGrid"));
    const auto b = openvdb::gridPtrCast<openvdb::FloatGrid>(Grid("b.outVDBGrid"));
    // LevelSetMorphing changes the grid it is given in place, so the reference works on a copy and
    // leaves the source node's stored grid as it was for the next row.
    openvdb::FloatGrid::Ptr direct = a->deepCopy();
    openvdb::tools::LevelSetMorphing<openvdb::FloatGrid> morphing(*direct, *b);
    morphing.setSpatialScheme(row.spatial);
    morphing.setTemporalScheme(row.temporal);
    morphing.setTrackerSpatialScheme(row.trackerSpatial);
    morphing.setTrackerTemporalScheme(row.trackerTemporal);
    morphing.setNormCount(row.renormSteps);
    // The end time has to equal the BlendTime set before the loop, 0.3; change both together.
    morphing.advect(0.0f, 0.3f);
    // The node gives its result this name, so the reference gets it as well before the two are
    // compared.
    direct->setName("morpherResult");
    EXPECT_TRUE(SameGrid(*output, *direct));
    // The port changed from the row before has an effect of its own.
    if (previous) EXPECT_FALSE(SameGrid(*direct, *previous));
    previous = direct;
  }
}

}  // namespace
}  // namespace tessarine::testing
