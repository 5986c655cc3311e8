// MorphologicalFilter in a graph: level sets and fog volumes from a Platonic
// sphere, filtered by operation number.
#include <cmath>
#include <string>

#include <gtest/gtest.h>
#include <openvdb/tools/Filter.h>
#include <openvdb/tools/LevelSetFilter.h>

#include "support/graph_fixture.h"
#include "support/level_set_probe.h"
#include "support/sample_grids.h"

namespace tessarine::testing {
namespace {

// The test compares the whole logged text with this, so the blank at the end belongs to the
// expected value.
constexpr const char* kNote =
    "[VDB][MORPHOLOGY]: FOG_VOLUME is only allowed to: Offset | MeanValue | Gaussian | MedianValue ";

// One sphere feeds one filter, and Op selects the operation by number. The fixture starts with a
// level set, on which the default operation is not allowed: Filtered() without further settings
// then gives an unfiltered copy and a warning, which is enough for the tests about change
// detection and refused inputs. Tests of the default offset itself call UseFogVolume first.
class MorphologicalFilterTest : public GraphTest {
 protected:
  MorphologicalFilterTest() {
    Add("sphere", "VDB_Platonic");
    Set("sphere", "Center", {0.0, 0.0, 0.0});
    Set("sphere", "Radius", 1.0);
    Set("sphere", "voxelSize", 0.1);
    Set("sphere", "BandWidth", 3.0);
    Set("sphere", "ConvertToFogvolume", false);
    Add("filter", "VDB_MorphologicalFilter");
    Wire("filter", "inVDBGrid", "sphere.outVDBGrid");
  }

  // The larger radius gives the fog volume room for active tiles. At 20 voxels less the band of 3,
  // the interior reaches 17 voxels out, and an 8 voxel block beside the centre, whose far corner
  // is about 12.1 voxels away, fits inside. At the fixture's radius of 10 voxels it would not.
  void UseFogVolume() {
    Set("sphere", "Radius", 2.0);
    Set("sphere", "ConvertToFogvolume", true);
  }
  // Evaluating the filter also evaluates the sphere it is wired to, so Sphere() is up to date
  // after this call. If the filter refuses its input, the earlier grid comes back.
  openvdb::FloatGrid::Ptr Filtered() {
    Evaluate({"filter.outVDBGrid"});
    return openvdb::gridPtrCast<openvdb::FloatGrid>(Grid("filter.outVDBGrid"));
  }
  // Reads the stored output without evaluating. Call it after Filtered() or an Evaluate of the
  // sphere, otherwise it gives an outdated grid or none.
  openvdb::FloatGrid::Ptr Sphere() { return openvdb::gridPtrCast<openvdb::FloatGrid>(Grid("sphere.outVDBGrid")); }
};

TEST_F(MorphologicalFilterTest, EveryNewInstanceLogsTheFogVolumeNoteOnce) {
  // The fixture's own filter has logged the same note already; dropping it leaves just the line of
  // the second instance.
  TakeLog();
  Add("second", "VDB_MorphologicalFilter");
  const auto log = TakeLog();
  ASSERT_EQ(log.size(), 1u) << LogText(log);
  EXPECT_EQ(log[0].severity, 8);
  EXPECT_EQ(log[0].text, kNote);
}

TEST_F(MorphologicalFilterTest, DefaultsAddTheRadiusOnceToEveryActiveFogValueTilesIncluded) {
  UseFogVolume();
  const auto output = Filtered();
  ASSERT_TRUE(output);
  const auto input = Sphere();
  // Without active tiles in the input the offset of tiles would go untested and the test would
  // still pass.
  ASSERT_GT(input->tree().activeTileCount(), 0u) << "the fixture must hold active tiles";
  // The filter must work on a copy, since the input grid belongs to the sphere node and may feed
  // others.
  EXPECT_NE(output, input);
  EXPECT_EQ(output->getGridClass(), openvdb::GRID_FOG_VOLUME);
  EXPECT_EQ(output->getName(), "PlatonicSphere");
  EXPECT_TRUE(ValuesOffsetBy(*output, *input, 1.0f));
}

TEST_F(MorphologicalFilterTest, FogOffsetByANegativeRadiusSubtractsIt) {
  UseFogVolume();
  Set("filter", "Radius", -0.25);
  const auto output = Filtered();
  ASSERT_TRUE(output);
  // On a fog volume the radius is added to the values with its sign, so -0.25 lowers each of them
  // by a quarter.
  EXPECT_TRUE(ValuesOffsetBy(*output, *Sphere(), -0.25f));
}

TEST_F(MorphologicalFilterTest, LevelSetOffsetMovesTheSurfaceOutwardByTheRadius) {
  Set("filter", "Op", 7);
  // Offset has two numbers: 7 on a level set and 0 on a fog volume. Each is refused on the other
  // kind.
  Set("filter", "Radius", 0.5);
  const auto output = Filtered();
  ASSERT_TRUE(output);
  EXPECT_EQ(output->getGridClass(), openvdb::GRID_LEVEL_SET);
  // Radius 1.0 plus the offset of 0.5 gives 1.5, with a tolerance of one voxel. The second check
  // takes the negative y side, so a mere shift of the sphere would not pass.
  EXPECT_NEAR(SurfaceAlongAxis(*output, 0, 0, 30), 1.5, 0.1);
  EXPECT_NEAR(SurfaceAlongAxis(*output, 1, 0, -30), -1.5, 0.1);
}

// The smoothing and flow operations on a level set: values change, the
// surface of a sphere stays near where it was, the class and name stay.
TEST_F(MorphologicalFilterTest, LevelSetSmoothingAndFlowsChangeValuesNearTheSurface) {
  // Sphere() does not evaluate, so the source has to be computed once before its grid is read.
  Evaluate({"sphere.outVDBGrid"});
  const auto input = Sphere();
  // Offset (7) is left out because it moves the surface, and track (11) has a test of its own.
  // Normalizing (4) is covered by the table of matching OpenVDB calls.
  for (int operation : {1, 2, 3, 5, 6, 8}) {
    SCOPED_TRACE(operation);
    Set("filter", "Op", operation);
    const auto output = Filtered();
    ASSERT_TRUE(output);
    EXPECT_FALSE(SameGrid(*output, *input));
    EXPECT_EQ(output->getGridClass(), openvdb::GRID_LEVEL_SET);
    EXPECT_EQ(output->getName(), "PlatonicSphere");
    EXPECT_EQ(output->background(), input->background());
    EXPECT_NEAR(SurfaceAlongAxis(*output, 0, 0, 30), 1.0, 0.1);
  }
}

TEST_F(MorphologicalFilterTest, MeanIsOneAndEightOnALevelSet) {
  Set("filter", "Op", 1);
  const auto one = Filtered();
  Set("filter", "Op", 8);
  const auto eight = Filtered();
  ASSERT_TRUE(one && eight);
  // Changing Op from 1 to 8 must compute again, so that the next line compares two separate
  // results.
  EXPECT_NE(one, eight);
  EXPECT_TRUE(SameGrid(*one, *eight));
}

TEST_F(MorphologicalFilterTest, TrackKeepsTheBandAndTheSurface) {
  Set("filter", "Op", 11);
  const auto output = Filtered();
  ASSERT_TRUE(output);
  const float background = output->background();
  // The background of a level set is its half width, so no active value may lie further from zero
  // than that.
  for (auto value = output->tree().cbeginValueOn(); value; ++value)
    ASSERT_LE(std::abs(*value), background) << value.getCoord();
  // The sphere comes in as a proper level set already, so tracking may move its surface by no more
  // than a tenth of a voxel.
  EXPECT_NEAR(SurfaceAlongAxis(*output, 0, 0, 30), SurfaceAlongAxis(*Sphere(), 0, 0, 30), 0.01);
}

// Fog volumes: mean, Gaussian and median change values and keep the active
// region, every repetition counts.
TEST_F(MorphologicalFilterTest, FogSmoothingChangesValuesAndKeepsTheActiveRegion) {
  UseFogVolume();
  Set("filter", "NbInterations", 1);
  Evaluate({"sphere.outVDBGrid"});
  const auto input = Sphere();
  for (int operation : {1, 2, 3}) {
    SCOPED_TRACE(operation);
    Set("filter", "Op", operation);
    // The round before left the port at 2; without this reset "once" would run twice from the
    // second operation on.
    Set("filter", "NbInterations", 1);
    const auto once = Filtered();
    Set("filter", "NbInterations", 2);
    const auto twice = Filtered();
    ASSERT_TRUE(once && twice);
    for (const auto& output : {once, twice}) {
      // activeVoxelCount counts the voxels an active tile covers, so the numbers stay equal even
      // where filtering has turned tiles into voxels.
      EXPECT_EQ(output->activeVoxelCount(), input->activeVoxelCount());
      EXPECT_FALSE(SameGrid(*output, *input));
    }
    EXPECT_FALSE(SameGrid(*once, *twice));
  }
}

TEST_F(MorphologicalFilterTest, FogSmoothingTreatsTilesAsTheVoxelsTheyStandFor) {
  // The same filter on the fog volume with its tiles made voxels is the
  // reference: a tile left out would keep its value beside smoothed voxels.
  UseFogVolume();
  Set("filter", "Op", 2);
  Set("filter", "Radius", 3.0);
  Set("filter", "NbInterations", 2);
  const auto output = Filtered();
  ASSERT_TRUE(output);
  const openvdb::FloatGrid::Ptr reference = Sphere()->deepCopy();
  // Makes each active tile a block of voxels holding the tile's value, so that the plain filter
  // call below reaches the whole active region.
  reference->tree().voxelizeActiveTiles();
  openvdb::tools::Filter<openvdb::FloatGrid>(*reference).gaussian(3, 2);
  // The values are read by coordinate, so it does not matter whether the output holds a tile or
  // voxels at a place where the reference holds voxels.
  const auto accessor = output->getConstAccessor();
  for (auto value = reference->tree().cbeginValueOn(); value; ++value)
    ASSERT_EQ(accessor.getValue(value.getCoord()), *value) << value.getCoord();
}

// Each operation is OpenVDB's own filter call on a copy of the same grid,
// with the width from the radius and, on a fog volume, the iterations: the
// result equals it voxel for voxel.
TEST_F(MorphologicalFilterTest, EachOperationIsTheMatchingOpenVDBFilterCall) {
  using LevelSetFilter = openvdb::tools::LevelSetFilter<openvdb::FloatGrid>;
  using ValueFilter = openvdb::tools::Filter<openvdb::FloatGrid>;
  // Each row pairs port settings with the direct call that must give the same grid. Where the call
  // takes a width, the radius of 2.5 becomes 2; the fog offset takes the full 2.5. The level set
  // offset takes the negated radius, because OpenVDB adds the amount to the distances and a
  // smaller distance means a larger sphere. Meancurvature, laplacian, normalize and track take no
  // width, so the radius has no effect in their rows.
  const struct {
    bool fog;
    int operation;
    float radius;
    void (*filter)(openvdb::FloatGrid&);
  } cases[] = {
      {false, 1, 2.5f, [](openvdb::FloatGrid& g) { LevelSetFilter(g).mean(2); }},
      {false, 2, 2.5f, [](openvdb::FloatGrid& g) { LevelSetFilter(g).gaussian(2); }},
      {false, 3, 2.5f, [](openvdb::FloatGrid& g) { LevelSetFilter(g).median(2); }},
      {false, 4, 2.5f,
       [](openvdb::FloatGrid& g) {
         LevelSetFilter filter(g);
         // The tracker's own default is HJWENO5, so the reference has to ask for first bias to
         // match what the node uses for this operation.
         filter.setSpatialScheme(openvdb::math::FIRST_BIAS);
         filter.normalize();
       }},
      {false, 5, 2.5f, [](openvdb::FloatGrid& g) { LevelSetFilter(g).meanCurvature(); }},
      {false, 6, 2.5f, [](openvdb::FloatGrid& g) { LevelSetFilter(g).laplacian(); }},
      {false, 7, 0.2f, [](openvdb::FloatGrid& g) { LevelSetFilter(g).offset(-0.2f); }},
      {false, 8, 2.5f, [](openvdb::FloatGrid& g) { LevelSetFilter(g).mean(2); }},
      {false, 11, 2.5f, [](openvdb::FloatGrid& g) { LevelSetFilter(g).track(); }},
      {true, 0, 2.5f,
       [](openvdb::FloatGrid& g) {
         ValueFilter filter(g);
         // A new Filter leaves active tiles alone; with this set they are filtered like the voxels
         // around them, as the node does.
         filter.setProcessTiles(true);
         filter.offset(2.5f);
       }},
      {true, 1, 2.5f,
       [](openvdb::FloatGrid& g) {
         ValueFilter filter(g);
         filter.setProcessTiles(true);
         filter.mean(2, 2);
       }},
      {true, 2, 2.5f,
       [](openvdb::FloatGrid& g) {
         ValueFilter filter(g);
         filter.setProcessTiles(true);
         filter.gaussian(2, 2);
       }},
      {true, 3, 2.5f,
       [](openvdb::FloatGrid& g) {
         ValueFilter filter(g);
         filter.setProcessTiles(true);
         filter.median(2, 2);
       }},
  };
  // Set for all rows, though just the fog volume calls for mean, Gaussian and median carry the 2.
  // The level set references run a single pass, so on a level set the port must have no effect.
  Set("filter", "NbInterations", 2);
  for (const auto& entry : cases) {
    SCOPED_TRACE(std::string(entry.fog ? "fog volume" : "level set") + ", operation " +
                 std::to_string(entry.operation));
    Set("sphere", "ConvertToFogvolume", entry.fog);
    Set("filter", "Op", entry.operation);
    Set("filter", "Radius", entry.radius);
    const auto output = Filtered();
    ASSERT_TRUE(output);
    const openvdb::FloatGrid::Ptr reference = Sphere()->deepCopy();
    entry.filter(*reference);
    EXPECT_TRUE(SameGrid(*output, *reference));
    // Shows that the row has an effect; otherwise an operation that did nothing on either side
    // would pass the comparison above.
    EXPECT_FALSE(SameGrid(*output, *Sphere()));
  }
}

TEST_F(MorphologicalFilterTest, OperationsTheKindDoesNotAllowGiveAnUnfilteredCopyWithANewStamp) {
  // The two kinds allow different numbers: 1, 2 and 3 work on both, 0 on fog volumes alone, and 4
  // to 8 and 11 on level sets alone. The rows also try numbers outside those, such as 9, 12 and
  // -1.
  const struct {
    bool fog;
    int operation;
    const char* warning;
  } cases[] = {
      {false, 0, "This filter type is not allowed on LEVEL_SET grids!"},
      {false, 9, "This filter type is not allowed on LEVEL_SET grids!"},
      {false, 10, "This filter type is not allowed on LEVEL_SET grids!"},
      {false, 12, "This filter type is not allowed on LEVEL_SET grids!"},
      {false, -1, "This filter type is not allowed on LEVEL_SET grids!"},
      {true, 4, "This filter type is not allowed on FOG_VOLUME grids!"},
      {true, 5, "This filter type is not allowed on FOG_VOLUME grids!"},
      {true, 6, "This filter type is not allowed on FOG_VOLUME grids!"},
      {true, 7, "This filter type is not allowed on FOG_VOLUME grids!"},
      {true, 8, "This filter type is not allowed on FOG_VOLUME grids!"},
      {true, 11, "This filter type is not allowed on FOG_VOLUME grids!"},
      {true, -1, "This filter type is not allowed on FOG_VOLUME grids!"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(std::to_string(entry.fog) + " " + std::to_string(entry.operation));
    Set("sphere", "ConvertToFogvolume", entry.fog);
    Set("filter", "Op", 100);  // a change, so that the next evaluation computes
    Evaluate({"filter.outVDBGrid"});
    const std::uint32_t before = Record("filter.outVDBGrid")->stamp;
    Set("filter", "Op", entry.operation);
    // Operation 100 is refused as well and has logged the same warning; dropping it here leaves
    // the count of 1 to the operation under test.
    TakeLog();
    const auto output = Filtered();
    const auto log = TakeLog();
    EXPECT_EQ(CountLines(log, 4, std::string("[VDB][MORPHOLOGY]: ") + entry.warning), 1) << LogText(log);
    EXPECT_EQ(CountLinesStartingWith(log, 8, "[VDB][MORPHOLOGY]: Stamped at="), 1);
    // An operation that is not allowed still gives a new result, with a new stamp, unlike a
    // refused input, which leaves the earlier grid in place. The output is a copy with equal
    // values and not the input grid itself.
    EXPECT_NE(Record("filter.outVDBGrid")->stamp, before);
    ASSERT_TRUE(output);
    EXPECT_NE(output, Sphere());
    EXPECT_TRUE(SameGrid(*output, *Sphere()));
  }
}

TEST_F(MorphologicalFilterTest, TheRadiusIsTruncatedToTheWidth) {
  UseFogVolume();
  Set("filter", "Op", 1);
  Set("filter", "NbInterations", 1);
  // 2.9 becomes a width of 2, not 3: the result must equal that of 2.0 and differ from that of
  // 3.0. The second comparison also proves that the width matters for this sphere.
  Set("filter", "Radius", 2.9);
  const auto truncated = Filtered();
  Set("filter", "Radius", 2.0);
  const auto two = Filtered();
  Set("filter", "Radius", 3.0);
  const auto three = Filtered();
  ASSERT_TRUE(truncated && two && three);
  EXPECT_TRUE(SameGrid(*truncated, *two));
  EXPECT_FALSE(SameGrid(*truncated, *three));
}

TEST_F(MorphologicalFilterTest, IterationsBelowOneRunOnce) {
  UseFogVolume();
  Set("filter", "Op", 1);
  Set("filter", "NbInterations", 1);
  const auto once = Filtered();
  for (int iterations : {0, -3}) {
    SCOPED_TRACE(iterations);
    Set("filter", "NbInterations", iterations);
    TakeLog();
    // 0 and -3 are raised to 1 before the change test compares them, so the node sees the same
    // settings as before and hands out the same grid.
    EXPECT_EQ(Filtered(), once);
    EXPECT_EQ(CountLines(TakeLog(), 8, "[VDB][MORPHOLOGY]: No changes on input, used prev result"), 1);
  }
  // A new computation with the same settings gives the same single pass.
  Set("sphere", "Radius", 2.5);
  // This evaluation in between is needed. Setting 2.5 and then 2.0 without it would leave the
  // sphere unchanged at the next evaluation, and the filter would return its stored grid without
  // computing.
  Filtered();
  Set("sphere", "Radius", 2.0);
  const auto again = Filtered();
  ASSERT_TRUE(again);
  EXPECT_NE(again, once);
  EXPECT_TRUE(SameGrid(*again, *once));
}

TEST_F(MorphologicalFilterTest, RadiusInVoxelsTakesNoPartInTheChangeTest) {
  const auto first = Filtered();
  Set("filter", "RadiusInVoxels", true);
  TakeLog();
  EXPECT_EQ(Filtered(), first);
  // The port has no part in the change test, so switching it alone reuses the stored grid, pointer
  // and all.
  EXPECT_EQ(CountLines(TakeLog(), 8, "[VDB][MORPHOLOGY]: No changes on input, used prev result"), 1);
}

TEST_F(MorphologicalFilterTest, SameInputAndSettingsAreNoChange) {
  UseFogVolume();
  const auto first = Filtered();
  const std::uint32_t stamp = Record("filter.outVDBGrid")->stamp;
  TakeLog();
  EXPECT_EQ(Filtered(), first);
  const auto log = TakeLog();
  EXPECT_EQ(CountLines(log, 8, "[VDB][MORPHOLOGY]: No changes on input, used prev result"), 1) << LogText(log);
  // The stamp must stay as well as the grid, since nodes further down, such as the morpher, take a
  // new stamp on their input as a change.
  EXPECT_EQ(Record("filter.outVDBGrid")->stamp, stamp);
}

TEST_F(MorphologicalFilterTest, AGridOfAnotherValueTypeIsRefusedAndThePreviousResultStays) {
  const auto first = Filtered();
  Add("labels", "VDB_CreateGrid");
  // A background given as "long" makes a grid of integers, a value type the filter does not take.
  Set("labels", "BackgroundValue", {{"long", 5}});
  Set("labels", "voxelSize", 0.1);
  Wire("filter", "inVDBGrid", "labels.outVDBGrid");
  TakeLog();
  Evaluate({"filter.outVDBGrid"});
  const auto log = TakeLog();
  EXPECT_EQ(CountLines(log, 4, "[VDB][MORPHOLOGY]: Invalid grid data type! Float only allowed!"), 1) << LogText(log);
  // Filtered() would cast the grid; reading the output directly compares the stored pointer itself
  // with the first result.
  EXPECT_EQ(Grid("filter.outVDBGrid"), first);
}

TEST_F(MorphologicalFilterTest, AnEmptyInputIsReportedAndThePreviousResultStays) {
  const auto first = Filtered();
  graph().Unwire("filter", "inVDBGrid");
  TakeLog();
  Evaluate({"filter.outVDBGrid"});
  const auto log = TakeLog();
  // The notice must be the single line: no stamp and no unchanged message may come with it. The
  // assertion also guards the access to log[0].
  ASSERT_EQ(log.size(), 1u) << LogText(log);
  EXPECT_EQ(log[0].text, "[VDB][MORPHOLOGY]: Empty grid on input");
  EXPECT_EQ(Grid("filter.outVDBGrid"), first);
}

}  // namespace
}  // namespace tessarine::testing
