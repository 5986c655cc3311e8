// AdvectLevelSet in a graph: a Platonic sphere carried by the constant
// velocity of an empty CreateGrid vector grid.
#include <cmath>
#include <string>

#include <gtest/gtest.h>
#include <openvdb/tools/Interpolation.h>
#include <openvdb/tools/LevelSetAdvect.h>
#include <openvdb/tools/VelocityFields.h>

#include "support/graph_fixture.h"
#include "support/grid_file.h"
#include "support/level_set_probe.h"
#include "support/sample_grids.h"

namespace tessarine::testing {
namespace {

// The node gives this one warning both for an unwired velocity input and for a grid whose values
// are not vectors, so the two tests that count it at level 4 share the text.
constexpr const char* kNoVelocity = "[VDB][ADVECTLS]: Input velocity grid is invalid or has non-supported type";
// Logged at level 8 when no setting and no input stamp differs from the last computation. The
// tests read it as the opposite of a "Stamped at=" line: an evaluation that gets as far as the
// change test logs one or the other.
constexpr const char* kUnchanged = "[VDB][ADVECTLS]: No changes on input, used prev result";

// Each test starts from this graph: a unit sphere on 0.1 voxels and a wind of (1, 0, 0), both
// wired into the node. No port of the advect node itself is set here, so a test that leaves them
// alone runs on the node's defaults.
class AdvectLevelSetTest : public GraphTest {
 protected:
  AdvectLevelSetTest() {
    Add("sphere", "VDB_Platonic");
    Set("sphere", "Center", {0.0, 0.0, 0.0});
    Set("sphere", "Radius", 1.0);
    Set("sphere", "voxelSize", 0.1);
    Set("sphere", "BandWidth", 3.0);
    // The node takes level sets only; with a fog volume here its output would be emptied, as a
    // later test shows on purpose.
    Set("sphere", "ConvertToFogvolume", false);
    Add("wind", "VDB_CreateGrid");
    SetWind({1.0, 0.0, 0.0});
    Set("wind", "voxelSize", 0.1);
    Add("advect", "VDB_AdvectLevelSet");
    Wire("advect", "inVDBLSGrid", "sphere.outVDBGrid");
    Wire("advect", "inVDBVELGrid", "wind.outVDBGrid");
  }

  // The key inside BackgroundValue picks the value type of the created grid: "vector3" gives a
  // velocity grid, while "float" gives a scalar grid that the node refuses. The wind grid has no
  // voxels of its own, so its background is the velocity everywhere.
  void SetWind(const host::Json& velocity) { Set("wind", "BackgroundValue", {{"vector3", velocity}}); }
  // Pulls the node's output and casts it. The cast gives null for an empty output as well as for a
  // grid of another type, so callers assert on the pointer before they dereference it.
  openvdb::FloatGrid::Ptr Advected() {
    Evaluate({"advect.outVDBGrid"});
    return openvdb::gridPtrCast<openvdb::FloatGrid>(Grid("advect.outVDBGrid"));
  }
  // Evaluates nothing: it reads the grid that the last evaluation left on the sphere node, so it
  // has to come after Advected().
  openvdb::FloatGrid::Ptr Sphere() { return openvdb::gridPtrCast<openvdb::FloatGrid>(Grid("sphere.outVDBGrid")); }
};

// OpenVDB's own advection of the sphere through the same constant field.
openvdb::FloatGrid::Ptr DirectAdvection(const openvdb::FloatGrid& sphere, openvdb::Vec3s velocity, float time,
                                        openvdb::math::BiasedGradientScheme spatial,
                                        openvdb::math::TemporalIntegrationScheme temporal, int renormSteps) {
  // With no active voxels each sample returns the background, so the field is constant and the
  // transform set next cannot change the velocity that is read.
  openvdb::Vec3SGrid::Ptr wind = openvdb::Vec3SGrid::create(velocity);
  wind->setTransform(openvdb::math::Transform::createLinearTransform(0.1));
  using Field = openvdb::tools::DiscreteField<openvdb::Vec3SGrid, openvdb::tools::BoxSampler>;
  // LevelSetAdvection changes the grid it is given in place. Without the copy the graph's own
  // sphere would move, and later comparisons would start from the wrong surface.
  openvdb::FloatGrid::Ptr copy = sphere.deepCopy();
  // The field reads through the wind grid and its transform, so `wind` has to stay alive until
  // advect() has returned.
  openvdb::tools::LevelSetAdvection<openvdb::FloatGrid, Field> advection(*copy, Field(*wind));
  advection.setSpatialScheme(spatial);
  advection.setTemporalScheme(temporal);
  // The tracker schemes drive the renormalisation passes, the two above the advection itself. Both
  // get the same pair here, so a comparison with this result cannot tell swapped ports apart; the
  // test over kSchemeRows does that.
  advection.setTrackerSpatialScheme(spatial);
  advection.setTrackerTemporalScheme(temporal);
  advection.setNormCount(renormSteps);
  advection.advect(0.0f, time);
  return copy;
}

// Checks the surface on both sides of the centre, which pins the size as well as the place. In the
// first case 1.0 * 0.5 moves the crossings from 1 and -1 to 1.5 and -0.5, still two apart. The
// tolerance is one voxel.
TEST_F(AdvectLevelSetTest, ASphereMovesByVelocityTimesTime) {
  // TVD_RK1 renormalisation keeps the moved sphere a clean distance field.
  Set("advect", "RenormTemporalScheme", 0);
  // Each shift is the velocity component on `axis` times the time, as in -2.0 * 0.25 = -0.5 on y.
  // The axes and signs differ so that a swapped component or a lost sign shows.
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
    EXPECT_NEAR(SurfaceAlongAxis(*output, entry.axis, 0, 40), 1.0 + entry.shift, 0.1);
    EXPECT_NEAR(SurfaceAlongAxis(*output, entry.axis, 0, -40), -1.0 + entry.shift, 0.1);
  }
}

// Sets no port of the node, so the direct call spells out its defaults: time 0.04, second-order
// bias, TVD_RK2 and three renormalisation steps.
TEST_F(AdvectLevelSetTest, DefaultsAdvectAndRenormaliseWithSecondBiasAndTvdRk2) {
  const auto output = Advected();
  ASSERT_TRUE(output);
  const auto direct =
      DirectAdvection(*Sphere(), {1, 0, 0}, 0.04f, openvdb::math::SECOND_BIAS, openvdb::math::TVD_RK2, 3);
  EXPECT_TRUE(SameGrid(*output, *direct));
  // The counter-check: even over this short time the schemes leave a visible difference, so the
  // match above is not one that any scheme would give.
  const auto other =
      DirectAdvection(*Sphere(), {1, 0, 0}, 0.04f, openvdb::math::FIRST_BIAS, openvdb::math::TVD_RK1, 3);
  EXPECT_FALSE(SameGrid(*output, *other));
}

TEST_F(AdvectLevelSetTest, SchemeValuesOutsideTheTableActAsZeroAndAreStoredAsRead) {
  for (const char* port : {"AdvectionSpatialScheme", "AdvectionTemporalScheme", "RenormSpatialScheme",
                           "RenormTemporalScheme"})
    Set("advect", port, 0);
  // Holding this pointer keeps the first grid alive, so its address cannot be reused and the
  // pointer comparison below really shows that a new grid was made.
  const auto zero = Advected();
  ASSERT_TRUE(zero);
  for (int value : {7, -1}) {
    SCOPED_TRACE(value);
    for (const char* port : {"AdvectionSpatialScheme", "AdvectionTemporalScheme", "RenormSpatialScheme",
                             "RenormTemporalScheme"})
      Set("advect", port, value);
    // Taking the log also empties it, so the count after the evaluation covers that evaluation
    // alone.
    TakeLog();
    const auto output = Advected();
    EXPECT_EQ(CountLinesStartingWith(TakeLog(), 8, "[VDB][ADVECTLS]: Stamped at="), 1);
    ASSERT_TRUE(output);
    // A new grid with equal contents: the change test saw 7 differ from the stored value and
    // recomputed, although both values select the same scheme.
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
  Set("advect", "RenormSteps", -2);
  const auto negative = Advected();
  Set("advect", "RenormSteps", 3);
  const auto three = Advected();
  ASSERT_TRUE(zero && negative && three);
  // Different pointers show that the step from 0 to -2 counted as a change, so the count is not
  // raised to zero before it is compared.
  EXPECT_NE(zero, negative);
  EXPECT_TRUE(SameGrid(*zero, *negative));
  // Shows that three passes do alter the result at this time step; otherwise the equality above
  // would prove nothing about negative counts.
  EXPECT_FALSE(SameGrid(*zero, *three));
}

TEST_F(AdvectLevelSetTest, WithoutVelocityEveryEvaluationHandsOnTheCopyUnderTheInputStamp) {
  graph().Unwire("advect", "inVDBVELGrid");
  // The second round matters: a node that stored its settings after the refusal would report no
  // changes there, while this one has to warn again and hand on a copy again.
  for (int evaluation = 0; evaluation < 2; ++evaluation) {
    SCOPED_TRACE(evaluation);
    TakeLog();
    const auto output = Advected();
    const auto log = TakeLog();
    EXPECT_EQ(CountLines(log, 4, kNoVelocity), 1) << LogText(log);
    EXPECT_EQ(CountLinesStartingWith(log, 8, "[VDB][ADVECTLS]: Stamped at="), 0);
    EXPECT_EQ(CountLinesStartingWith(log, 8, "[VDB][ADVECTLS]: Done in="), 0);
    ASSERT_TRUE(output);
    // The output equals the sphere but is a grid of its own, and it carries the sphere's stamp,
    // because nothing was computed that would earn a new one.
    EXPECT_NE(output, Sphere());
    EXPECT_TRUE(SameGrid(*output, *Sphere()));
    EXPECT_EQ(Record("advect.outVDBGrid")->stamp, Record("sphere.outVDBGrid")->stamp);
  }
}

TEST_F(AdvectLevelSetTest, AVelocityGridOfAnotherValueTypeIsRefusedLikeNone) {
  Set("wind", "BackgroundValue", {{"float", 1.0}});
  TakeLog();
  const auto output = Advected();
  EXPECT_EQ(CountLines(TakeLog(), 4, kNoVelocity), 1);
  ASSERT_TRUE(output);
  EXPECT_TRUE(SameGrid(*output, *Sphere()));
  EXPECT_EQ(Record("advect.outVDBGrid")->stamp, Record("sphere.outVDBGrid")->stamp);
}

TEST_F(AdvectLevelSetTest, AFogVolumeInputEmptiesTheOutput) {
  // Fills the output first, so that the missing grid at the end shows it was cleared and not
  // merely never set.
  ASSERT_TRUE(Advected());
  Set("sphere", "ConvertToFogvolume", true);
  Add("copy", "VDB_CopyGrid");
  Wire("copy", "inVDBGrid", "advect.outVDBGrid");
  TakeLog();
  // Pulling the copy node evaluates the advect node on the way, and its own message proves that
  // the emptiness reaches nodes downstream.
  Evaluate({"copy.outVDBGrid"});
  const auto log = TakeLog();
  EXPECT_EQ(CountLines(log, 8, "[VDB][ADVECTLS]: Input scalar grid is invalid or has non-supported type or type"), 1)
      << LogText(log);
  EXPECT_EQ(CountLines(log, 8, "[VDB][COPYGRID]: Empty grid on input"), 1);
  EXPECT_FALSE(Grid("advect.outVDBGrid"));
}

TEST_F(AdvectLevelSetTest, MultithreadedOffRecomputesTheSameResult) {
  Set("advect", "AdvectionTimeStep", 0.2);
  const auto parallel = Advected();
  // The switch changes only how the work is done, yet it takes part in the change test, so one new
  // computation is expected with the same values.
  Set("advect", "Multithreaded", false);
  TakeLog();
  const auto serial = Advected();
  EXPECT_EQ(CountLinesStartingWith(TakeLog(), 8, "[VDB][ADVECTLS]: Stamped at="), 1);
  ASSERT_TRUE(parallel && serial);
  EXPECT_NE(parallel, serial);
  EXPECT_TRUE(SameGrid(*parallel, *serial));
}

// With a wind of 1 along x, a node that went on from its own last output would have carried the
// sphere by 0.3 + 0.1 = 0.4. The fresh node has no earlier result, so it shows the right shift of
// 0.1.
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
  Evaluate({"advect.outVDBGrid"});
  // The rows build on one another, so their order counts. The second 0.05 for AdvectionTimeStep
  // repeats the value stored by the first row and is the one case without recomputation. The
  // wind's voxelSize leaves the constant velocity as it was, so only the new stamp of that input
  // can trigger the work.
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
    EXPECT_EQ(CountLinesStartingWith(log, 8, "[VDB][ADVECTLS]: Stamped at="), change.recomputes ? 1 : 0)
        << LogText(log);
    EXPECT_EQ(CountLines(log, 8, kUnchanged), change.recomputes ? 0 : 1);
  }
}

// Unlike a fog volume, a missing level set leaves the output alone. The count by prefix shows that
// the node logs this line and no other, and the pointer comparison that the old grid itself is
// kept.
TEST_F(AdvectLevelSetTest, AnEmptyLevelSetInputIsReportedAndThePreviousResultStays) {
  const auto first = Advected();
  graph().Unwire("advect", "inVDBLSGrid");
  TakeLog();
  Evaluate({"advect.outVDBGrid"});
  const auto log = TakeLog();
  EXPECT_EQ(CountLinesStartingWith(log, 8, "[VDB][ADVECTLS]"), 1) << LogText(log);
  EXPECT_EQ(CountLines(log, 8, "[VDB][ADVECTLS]: Empty levelset grid on input"), 1);
  EXPECT_EQ(Grid("advect.outVDBGrid"), first);
}


// The five scheme ports of a level-set motion node and the OpenVDB settings
// they stand for.
struct SchemeRow {
  // The integers go to the ports and the enums below to OpenVDB. For example 3 stands for
  // WENO5_BIAS in a spatial port, and 2 for TVD_RK3 in a temporal one. The step count needs no
  // enum, as it is passed on unchanged.
  int advectionSpatial, advectionTemporal, renormSteps, renormSpatial, renormTemporal;
  openvdb::math::BiasedGradientScheme spatial;
  openvdb::math::TemporalIntegrationScheme temporal;
  openvdb::math::BiasedGradientScheme trackerSpatial;
  openvdb::math::TemporalIntegrationScheme trackerTemporal;
};

// From a base row, each port in turn takes a new value that differs from
// every other port's, so a port read into another setting, or not read at
// all, gives another result.
const SchemeRow kSchemeRows[] = {
    {0, 0, 1, 0, 0, openvdb::math::FIRST_BIAS, openvdb::math::TVD_RK1, openvdb::math::FIRST_BIAS,
     openvdb::math::TVD_RK1},
    {3, 0, 1, 0, 0, openvdb::math::WENO5_BIAS, openvdb::math::TVD_RK1, openvdb::math::FIRST_BIAS,
     openvdb::math::TVD_RK1},
    {3, 2, 1, 0, 0, openvdb::math::WENO5_BIAS, openvdb::math::TVD_RK3, openvdb::math::FIRST_BIAS,
     openvdb::math::TVD_RK1},
    {3, 2, 2, 0, 0, openvdb::math::WENO5_BIAS, openvdb::math::TVD_RK3, openvdb::math::FIRST_BIAS,
     openvdb::math::TVD_RK1},
    {3, 2, 2, 2, 0, openvdb::math::WENO5_BIAS, openvdb::math::TVD_RK3, openvdb::math::THIRD_BIAS,
     openvdb::math::TVD_RK1},
    {3, 2, 2, 2, 1, openvdb::math::WENO5_BIAS, openvdb::math::TVD_RK3, openvdb::math::THIRD_BIAS,
     openvdb::math::TVD_RK2},
};

TEST_F(AdvectLevelSetTest, EachSchemePortSetsItsOwnOpenVDBSetting) {
  Set("advect", "AdvectionTimeStep", 0.2);
  // Null for the first row, which has nothing before it to differ from.
  openvdb::FloatGrid::Ptr previous;
  for (const SchemeRow& row : kSchemeRows) {
    SCOPED_TRACE(::testing::Message() << row.advectionSpatial << " " << row.advectionTemporal << " "
                                      << row.renormSteps << " " << row.renormSpatial << " " << row.renormTemporal);
    Set("advect", "AdvectionSpatialScheme", row.advectionSpatial);
    Set("advect", "AdvectionTemporalScheme", row.advectionTemporal);
    Set("advect", "RenormSteps", row.renormSteps);
    Set("advect", "RenormSpatialScheme", row.renormSpatial);
    Set("advect", "RenormTemporalScheme", row.renormTemporal);
    const auto output = Advected();
    ASSERT_TRUE(output);
    openvdb::Vec3SGrid::Ptr wind = openvdb::Vec3SGrid::create(openvdb::Vec3s(1, 0, 0));
    wind->setTransform(openvdb::math::Transform::createLinearTransform(0.1));
    using Field = openvdb::tools::DiscreteField<openvdb::Vec3SGrid, openvdb::tools::BoxSampler>;
    // Built here and not through DirectAdvection, because that helper gives the advection and the
    // tracker the same schemes, and these rows need them apart.
    openvdb::FloatGrid::Ptr direct = Sphere()->deepCopy();
    openvdb::tools::LevelSetAdvection<openvdb::FloatGrid, Field> advection(*direct, Field(*wind));
    advection.setSpatialScheme(row.spatial);
    advection.setTemporalScheme(row.temporal);
    advection.setTrackerSpatialScheme(row.trackerSpatial);
    advection.setTrackerTemporalScheme(row.trackerTemporal);
    advection.setNormCount(row.renormSteps);
    advection.advect(0.0f, 0.2f);
    EXPECT_TRUE(SameGrid(*output, *direct));
    // The port changed from the row before has an effect of its own.
    if (previous) EXPECT_FALSE(SameGrid(*direct, *previous));
    // Sharing the pointer is enough, as each pass makes a new `direct` and none changes an older
    // one.
    previous = direct;
  }
}

// A level set carried by a velocity grid on a transform of its own, with a
// rotation and an offset: a rigid rotation about the world's z axis.
class AdvectThroughAPlacedVelocityGridTest : public GridFileTest {
 protected:
  // In radians per unit of time. The velocities are filled from it and the test derives the
  // expected angle from it, so the two stay in step.
  static constexpr double kAngularSpeed = 2.0;

  AdvectThroughAPlacedVelocityGridTest() {
    Add("sphere", "VDB_Platonic");
    // Off the z axis, so that the rotation carries the sphere along an arc; a sphere centred on
    // the axis would turn in place and show nothing.
    Set("sphere", "Center", {0.6, 0.0, 0.0});
    Set("sphere", "Radius", 0.4);
    Set("sphere", "voxelSize", 0.08);
    Set("sphere", "BandWidth", 3.0);
    Set("sphere", "ConvertToFogvolume", false);
    // The voxel size differs from the sphere's 0.08, and the rotations and the offset come on top,
    // so a lookup by the sphere's indices, or one that ignored part of this transform, would read
    // other velocities.
    auto transform = openvdb::math::Transform::createLinearTransform(0.15);
    transform->postRotate(0.5, openvdb::math::Z_AXIS);
    transform->postRotate(0.3, openvdb::math::X_AXIS);
    transform->postTranslate(openvdb::Vec3d(0.31, -0.17, 0.23));
    auto velocity = openvdb::Vec3SGrid::create();
    velocity->setTransform(transform);
    velocity->setName("velocity");
    auto accessor = velocity->getAccessor();
    // 20 voxels of 0.15 reach 3 units each way, enough to cover the region kept below even when
    // turned and moved by the transform.
    for (int i = -20; i <= 20; ++i)
      for (int j = -20; j <= 20; ++j)
        for (int k = -20; k <= 20; ++k) {
          const openvdb::Vec3d w = transform->indexToWorld(openvdb::Coord(i, j, k));
          // The sphere stays within 0.6 + 0.4 = 1.0 of the axis and 0.4 of the plane z = 0. The
          // limits leave room beyond that for its band and for the neighbours that interpolation
          // reads. Voxels left out keep the zero background.
          if (std::abs(w.z()) > 0.9 || std::hypot(w.x(), w.y()) > 1.6) continue;
          // The velocity of a turn about z is speed * (-y, x, 0): at (0.6, 0, 0) it is (0, 1.2,
          // 0). The position and the vector are both in world axes; only the lattice that stores
          // them is turned.
          accessor.setValue(openvdb::Coord(i, j, k),
                            openvdb::Vec3s(float(-kAngularSpeed * w.y()), float(kAngularSpeed * w.x()), 0.0f));
        }
    // The grid enters the graph through a file, and the reader finds it there by the name set
    // above.
    WriteGrids({velocity});
    AddReader("velocity", "velocity");
    Add("advect", "VDB_AdvectLevelSet");
    Wire("advect", "inVDBLSGrid", "sphere.outVDBGrid");
    Wire("advect", "inVDBVELGrid", "velocity.outVDBGrid");
    Set("advect", "AdvectionTimeStep", 0.4);
  }
};

TEST_F(AdvectThroughAPlacedVelocityGridTest, VelocitiesAreReadThroughTheVelocityGridsOwnTransform) {
  Evaluate({"advect.outVDBGrid"});
  const auto output = openvdb::gridPtrCast<openvdb::FloatGrid>(Grid("advect.outVDBGrid"));
  const auto sphere = openvdb::gridPtrCast<openvdb::FloatGrid>(Grid("sphere.outVDBGrid"));
  const auto velocity = openvdb::gridPtrCast<openvdb::Vec3SGrid>(Grid("velocity.outVDBGrid"));
  ASSERT_TRUE(output && sphere && velocity);
  // OpenVDB's own advection through the same grids, with the ports' defaults.
  using Field = openvdb::tools::DiscreteField<openvdb::Vec3SGrid, openvdb::tools::BoxSampler>;
  // The velocity grid comes from the reader's output, so both advections sample the same stored
  // values and transform.
  openvdb::FloatGrid::Ptr direct = sphere->deepCopy();
  openvdb::tools::LevelSetAdvection<openvdb::FloatGrid, Field> advection(*direct, Field(*velocity));
  advection.setSpatialScheme(openvdb::math::SECOND_BIAS);
  advection.setTemporalScheme(openvdb::math::TVD_RK2);
  advection.setTrackerSpatialScheme(openvdb::math::SECOND_BIAS);
  advection.setTrackerTemporalScheme(openvdb::math::TVD_RK2);
  advection.setNormCount(3);
  advection.advect(0.0f, 0.4f);
  EXPECT_TRUE(SameGrid(*output, *direct));
  // The sphere's centre turned by 0.8 radians about the z axis: the mean
  // position of the inner band's voxels.
  openvdb::Vec3d sum(0.0);
  int count = 0;
  for (auto value = output->cbeginValueOn(); value; ++value) {
    // Keeps the active voxels inside the surface. They form a shell around the centre, so their
    // mean lies close to it. A tile is skipped because it would count a whole block as a single
    // sample.
    if (*value >= 0.0f || !value.isVoxelValue()) continue;
    sum += output->indexToWorld(value.getCoord());
    ++count;
  }
  // Without an inner voxel the mean below would divide by zero.
  ASSERT_GT(count, 0);
  // 2.0 * 0.4 = 0.8 radians puts the centre near (0.418, 0.430, 0). A sphere that had not moved
  // would miss that by about 0.47, far beyond the tolerance of 0.1.
  const double angle = kAngularSpeed * 0.4;
  const openvdb::Vec3d expected(0.6 * std::cos(angle), 0.6 * std::sin(angle), 0.0);
  EXPECT_LT((sum / count - expected).length(), 0.1) << sum / count;
}

}  // namespace
}  // namespace tessarine::testing
