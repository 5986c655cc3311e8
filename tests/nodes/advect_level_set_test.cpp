// AdvectLevelSet in a graph: a Platonic sphere carried by the constant
// velocity of an empty CreateGrid vector grid.
#include <string>

#include <gtest/gtest.h>
#include <openvdb/tools/Interpolation.h>
#include <openvdb/tools/LevelSetAdvect.h>
#include <openvdb/tools/VelocityFields.h>

#include "support/graph_fixture.h"
#include "support/level_set_probe.h"
#include "support/sample_grids.h"

namespace tessarine::testing {
namespace {

// CountLines looks for this text at level 4, once for a velocity input that is unwired and once
// for one whose grid holds another value type.
constexpr const char* kNoVelocity = "[VDB][ADVECTLS]: Input velocity grid is invalid or has non-supported type";
// Logged at level 8 in place of a stamp line when neither the settings nor the input stamps differ
// from those of the last computation.
constexpr const char* kUnchanged = "[VDB][ADVECTLS]: No changes on input, used prev result";

// Builds a new three-node graph for each test: the sphere feeds the level set input of the advect
// node and the wind feeds its velocity input. The tests change ports or wiring, evaluate through
// Advected, and then judge the grid, its stamp and the log. Settings on the advect node that a
// test leaves alone stay at the node's defaults.
class AdvectLevelSetTest : public GraphTest {
 protected:
  AdvectLevelSetTest() {
    Add("sphere", "VDB_Platonic");
    Set("sphere", "Center", {0.0, 0.0, 0.0});
    Set("sphere", "Radius", 1.0);
    Set("sphere", "voxelSize", 0.1);
    Set("sphere", "BandWidth", 3.0);
    // The advect node takes level sets only. A fog volume here would empty its output, as
    // AFogVolumeInputEmptiesTheOutput shows.
    Set("sphere", "ConvertToFogvolume", false);
    Add("wind", "VDB_CreateGrid");
    SetWind({1.0, 0.0, 0.0});
    Set("wind", "voxelSize", 0.1);
    Add("advect", "VDB_AdvectLevelSet");
    Wire("advect", "inVDBLSGrid", "sphere.outVDBGrid");
    Wire("advect", "inVDBVELGrid", "wind.outVDBGrid");
  }

  // The "vector3" key picks the value type, so the wind becomes a Vec3SGrid. It has no active
  // voxels, so a sample at any position returns the background, which makes the velocity the same
  // everywhere.
  void SetWind(const host::Json& velocity) { Set("wind", "BackgroundValue", {{"vector3", velocity}}); }
  // Evaluates first, so the result reflects ports set just before the call. The pointer is null if
  // the node hands on no grid or one that is not a FloatGrid, hence the ASSERT_TRUE in the
  // callers.
  openvdb::FloatGrid::Ptr Advected() {
    Evaluate({"advect.outVDBGrid"});
    return openvdb::gridPtrCast<openvdb::FloatGrid>(Grid("advect.outVDBGrid"));
  }
  // Reads the grid the sphere last produced without evaluating anything, so it must follow an
  // evaluation that reached the sphere.
  openvdb::FloatGrid::Ptr Sphere() { return openvdb::gridPtrCast<openvdb::FloatGrid>(Grid("sphere.outVDBGrid")); }
};

// OpenVDB's own advection of the sphere through the same constant field.
openvdb::FloatGrid::Ptr DirectAdvection(const openvdb::FloatGrid& sphere, openvdb::Vec3s velocity, float time,
                                        openvdb::math::BiasedGradientScheme spatial,
                                        openvdb::math::TemporalIntegrationScheme temporal, int renormSteps) {
  // An empty grid with the velocity as background, built the same way as the wind node's output.
  openvdb::Vec3SGrid::Ptr wind = openvdb::Vec3SGrid::create(velocity);
  // Matches the voxelSize of 0.1 that the fixture gives the wind node.
  wind->setTransform(openvdb::math::Transform::createLinearTransform(0.1));
  using Field = openvdb::tools::DiscreteField<openvdb::Vec3SGrid, openvdb::tools::BoxSampler>;
  // The advection changes its grid in place. Working on a deep copy leaves the node's input as it
  // was for later comparisons.
  openvdb::FloatGrid::Ptr copy = sphere.deepCopy();
  // The field reads the wind's tree and transform without owning them, so wind has to live until
  // advect has returned.
  openvdb::tools::LevelSetAdvection<openvdb::FloatGrid, Field> advection(*copy, Field(*wind));
  advection.setSpatialScheme(spatial);
  advection.setTemporalScheme(temporal);
  // The tracker renormalises the narrow band with schemes of its own. Here they equal the
  // advection schemes, so this helper can only mirror a node whose two scheme pairs agree.
  advection.setTrackerSpatialScheme(spatial);
  advection.setTrackerTemporalScheme(temporal);
  advection.setNormCount(renormSteps);
  // Integrates from time 0 to the given time. The advection picks its own substeps, so a long time
  // may take several passes.
  advection.advect(0.0f, time);
  return copy;
}

// Under a constant velocity the sphere should keep its shape while its centre moves by velocity
// times time. One advect node serves all the cases, and each shift is measured from the origin
// because every computation starts from the input again.
TEST_F(AdvectLevelSetTest, ASphereMovesByVelocityTimesTime) {
  // TVD_RK1 renormalisation keeps the moved sphere a clean distance field.
  Set("advect", "RenormTemporalScheme", 0);
  // The shift is the velocity component on the axis times the time: 1.0 * 0.5 = 0.5, -2.0 * 0.25 =
  // -0.5 and 0.5 * 0.4 = 0.2. The cases cover all three axes and both signs.
  const struct {
    host::Json velocity;
    double time;
    int axis;
    double shift;
  } cases[] = {
      {{1.0, 0.0, 0.0}, 0.5, 0, 0.5},
      {{0.0, -2.0, 0.0}, 0.25, 1, -0.5},
      {{0.0, 0.0, 0.5}, 0.4, 2, 0.2},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.velocity.dump());
    SetWind(entry.velocity);
    Set("advect", "AdvectionTimeStep", entry.time);
    const auto output = Advected();
    ASSERT_TRUE(output);
    EXPECT_EQ(output->getGridClass(), openvdb::GRID_LEVEL_SET);
    EXPECT_EQ(output->getName(), "PlatonicSphere");
    // Checking the crossings on both sides fixes the centre as well as the radius. With a shift of
    // -0.5 they must lie near 0.5 and -1.5, with a tolerance of one voxel.
    EXPECT_NEAR(SurfaceAlongAxis(*output, entry.axis, 0, 40), 1.0 + entry.shift, 0.1);
    EXPECT_NEAR(SurfaceAlongAxis(*output, entry.axis, 0, -40), -1.0 + entry.shift, 0.1);
  }
}

// Sets nothing on the advect node, so a match with the direct run pins the defaults: time 0.04,
// second-order bias, TVD_RK2 and three renormalisation steps.
TEST_F(AdvectLevelSetTest, DefaultsAdvectAndRenormaliseWithSecondBiasAndTvdRk2) {
  const auto output = Advected();
  ASSERT_TRUE(output);
  const auto direct =
      DirectAdvection(*Sphere(), {1, 0, 0}, 0.04f, openvdb::math::SECOND_BIAS, openvdb::math::TVD_RK2, 3);
  EXPECT_TRUE(SameGrid(*output, *direct));
  // The counter-check: first-order schemes with the same time and step count must give another
  // grid. Without it, a comparison too coarse to tell schemes apart would pass unnoticed.
  const auto other =
      DirectAdvection(*Sphere(), {1, 0, 0}, 0.04f, openvdb::math::FIRST_BIAS, openvdb::math::TVD_RK1, 3);
  EXPECT_FALSE(SameGrid(*output, *other));
}

// Two rules are tested together. An unknown scheme number computes the same grid as 0, yet the
// change test compares the raw number, so going from 7 to -1 still recomputes.
TEST_F(AdvectLevelSetTest, SchemeValuesOutsideTheTableActAsZeroAndAreStoredAsRead) {
  for (const char* port : {"AdvectionSpatialScheme", "AdvectionTemporalScheme", "RenormSpatialScheme",
                           "RenormTemporalScheme"})
    Set("advect", port, 0);
  // Holding this pointer keeps the reference grid alive, so the later check for a different
  // pointer cannot be fooled by a reused address.
  const auto zero = Advected();
  ASSERT_TRUE(zero);
  for (int value : {7, -1}) {
    SCOPED_TRACE(value);
    for (const char* port : {"AdvectionSpatialScheme", "AdvectionTemporalScheme", "RenormSpatialScheme",
                             "RenormTemporalScheme"})
      Set("advect", port, value);
    // Drops the lines logged so far, so that the counts below cover a single evaluation.
    TakeLog();
    const auto output = Advected();
    EXPECT_EQ(CountLinesStartingWith(TakeLog(), 8, "[VDB][ADVECTLS]: Stamped at="), 1);
    ASSERT_TRUE(output);
    // A new object with equal content: the node did compute again, but the scheme number changed
    // nothing in the result.
    EXPECT_NE(output, zero);
    EXPECT_TRUE(SameGrid(*output, *zero));
    // The value is stored as read: the same value again is no change.
    Advected();
    EXPECT_EQ(CountLines(TakeLog(), 8, kUnchanged), 1);
  }
}

TEST_F(AdvectLevelSetTest, RenormStepsAreHandedOnAsRead) {
  // Zero and a negative count both mean no renormalisation pass.
  Set("advect", "AdvectionTimeStep", 0.2);
  Set("advect", "RenormSteps", 0);
  const auto zero = Advected();
  // Going from 0 to -2 counts as a change of the setting, so a new grid is made although its
  // content comes out the same.
  Set("advect", "RenormSteps", -2);
  const auto negative = Advected();
  Set("advect", "RenormSteps", 3);
  const auto three = Advected();
  ASSERT_TRUE(zero && negative && three);
  EXPECT_NE(zero, negative);
  EXPECT_TRUE(SameGrid(*zero, *negative));
  // Shows that renormalisation does alter this grid, which gives the equality of zero and negative
  // its meaning.
  EXPECT_FALSE(SameGrid(*zero, *three));
}

// Without a velocity the node hands on a copy of the sphere instead of failing. It neither stamps
// nor reports a finished run, and the copy goes out under the stamp of the input.
TEST_F(AdvectLevelSetTest, WithoutVelocityEveryEvaluationHandsOnTheCopyUnderTheInputStamp) {
  graph().Unwire("advect", "inVDBVELGrid");
  // The second round shows that the first is not remembered as a result: the warning must come
  // again.
  for (int evaluation = 0; evaluation < 2; ++evaluation) {
    SCOPED_TRACE(evaluation);
    TakeLog();
    const auto output = Advected();
    const auto log = TakeLog();
    EXPECT_EQ(CountLines(log, 4, kNoVelocity), 1) << LogText(log);
    EXPECT_EQ(CountLinesStartingWith(log, 8, "[VDB][ADVECTLS]: Stamped at="), 0);
    EXPECT_EQ(CountLinesStartingWith(log, 8, "[VDB][ADVECTLS]: Done in="), 0);
    ASSERT_TRUE(output);
    // Equal content in a separate object, so the consumer does not get the input grid itself.
    EXPECT_NE(output, Sphere());
    EXPECT_TRUE(SameGrid(*output, *Sphere()));
    EXPECT_EQ(Record("advect.outVDBGrid")->stamp, Record("sphere.outVDBGrid")->stamp);
  }
}

TEST_F(AdvectLevelSetTest, AVelocityGridOfAnotherValueTypeIsRefusedLikeNone) {
  // The "float" key turns the wind into a FloatGrid, so the input is wired and present but holds
  // no vectors.
  Set("wind", "BackgroundValue", {{"float", 1.0}});
  TakeLog();
  const auto output = Advected();
  EXPECT_EQ(CountLines(TakeLog(), 4, kNoVelocity), 1);
  ASSERT_TRUE(output);
  EXPECT_TRUE(SameGrid(*output, *Sphere()));
  EXPECT_EQ(Record("advect.outVDBGrid")->stamp, Record("sphere.outVDBGrid")->stamp);
}

// A wrong grid class clears the output even though an earlier result exists. An unwired level set
// input, by contrast, leaves that result in place, as the last test of this suite shows.
TEST_F(AdvectLevelSetTest, AFogVolumeInputEmptiesTheOutput) {
  ASSERT_TRUE(Advected());
  Set("sphere", "ConvertToFogvolume", true);
  // This consumer shows what arrives downstream: it must find an empty input rather than the
  // earlier level set.
  Add("copy", "VDB_CopyGrid");
  Wire("copy", "inVDBGrid", "advect.outVDBGrid");
  TakeLog();
  Evaluate({"copy.outVDBGrid"});
  const auto log = TakeLog();
  EXPECT_EQ(CountLines(log, 8, "[VDB][ADVECTLS]: Input scalar grid is invalid or has non-supported type or type"), 1)
      << LogText(log);
  EXPECT_EQ(CountLines(log, 8, "[VDB][COPYGRID]: Empty grid on input"), 1);
  EXPECT_FALSE(Grid("advect.outVDBGrid"));
}

// The flag takes part in the change test, so switching it off forces a new run. The result must
// not depend on how the work was split among threads.
TEST_F(AdvectLevelSetTest, MultithreadedOffRecomputesTheSameResult) {
  Set("advect", "AdvectionTimeStep", 0.2);
  const auto parallel = Advected();
  Set("advect", "Multithreaded", false);
  TakeLog();
  const auto serial = Advected();
  EXPECT_EQ(CountLinesStartingWith(TakeLog(), 8, "[VDB][ADVECTLS]: Stamped at="), 1);
  ASSERT_TRUE(parallel && serial);
  EXPECT_NE(parallel, serial);
  EXPECT_TRUE(SameGrid(*parallel, *serial));
}

// With velocity 1 the first run moves the sphere by 0.3 and the second by 0.1. A node that went on
// from its own last output would end at 0.4 and differ from the fresh node, which has only ever
// run with 0.1.
TEST_F(AdvectLevelSetTest, EachComputationStartsFromTheInput) {
  Set("advect", "AdvectionTimeStep", 0.3);
  Advected();
  Set("advect", "AdvectionTimeStep", 0.1);
  const auto second = Advected();
  Add("fresh", "VDB_AdvectLevelSet");
  Wire("fresh", "inVDBLSGrid", "sphere.outVDBGrid");
  Wire("fresh", "inVDBVELGrid", "wind.outVDBGrid");
  Set("fresh", "AdvectionTimeStep", 0.1);
  Evaluate({"fresh.outVDBGrid"});
  ASSERT_TRUE(second);
  EXPECT_TRUE(SameGrid(*second, *Grid("fresh.outVDBGrid")));
}

TEST_F(AdvectLevelSetTest, EachSettingAndBothStampsTakePartInTheChangeTest) {
  // Stores the defaults and both input stamps as the baseline that the first row is compared with.
  Evaluate({"advect.outVDBGrid"});
  // The rows build on each other, since no change is undone. That is why AdvectionTimeStep 0.05
  // recomputes in the first row and is no change when it comes again later. The last two rows
  // touch the inputs: even a new voxel size on the constant wind counts, because the wind gets a
  // new stamp.
  const struct {
    const char* node;
    const char* port;
    host::Json value;
    bool recomputes;
  } changes[] = {
      {"advect", "AdvectionTimeStep", 0.05, true},    {"advect", "AdvectionSpatialScheme", 0, true},
      {"advect", "AdvectionTemporalScheme", 2, true}, {"advect", "RenormSteps", 0, true},
      {"advect", "RenormSteps", -2, true},            {"advect", "RenormSpatialScheme", 4, true},
      {"advect", "RenormTemporalScheme", 0, true},    {"advect", "Multithreaded", false, true},
      {"advect", "AdvectionTimeStep", 0.05, false},   {"sphere", "Radius", 0.8, true},
      {"wind", "voxelSize", 0.2, true},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(std::string(change.node) + "." + change.port + " " + change.value.dump());
    Set(change.node, change.port, change.value);
    TakeLog();
    Evaluate({"advect.outVDBGrid"});
    const auto log = TakeLog();
    // A stamp line and the line about unchanged input exclude each other, so each row must yield
    // exactly one of them.
    EXPECT_EQ(CountLinesStartingWith(log, 8, "[VDB][ADVECTLS]: Stamped at="), change.recomputes ? 1 : 0)
        << LogText(log);
    EXPECT_EQ(CountLines(log, 8, kUnchanged), change.recomputes ? 0 : 1);
  }
}

TEST_F(AdvectLevelSetTest, AnEmptyLevelSetInputIsReportedAndThePreviousResultStays) {
  const auto first = Advected();
  graph().Unwire("advect", "inVDBLSGrid");
  TakeLog();
  Evaluate({"advect.outVDBGrid"});
  const auto log = TakeLog();
  // Counting by the bare prefix shows that the notice is all the node logs: no stamp and no line
  // about unchanged input.
  EXPECT_EQ(CountLinesStartingWith(log, 8, "[VDB][ADVECTLS]"), 1) << LogText(log);
  EXPECT_EQ(CountLines(log, 8, "[VDB][ADVECTLS]: Empty levelset grid on input"), 1);
  EXPECT_EQ(Grid("advect.outVDBGrid"), first);
}

}  // namespace
}  // namespace tessarine::testing
