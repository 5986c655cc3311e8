// MeshToGrid: a polygon mesh turned into a level set, an unsigned distance
// field or a fog volume.
#include <cmath>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/graph_fixture.h"
#include "support/sample_grids.h"

namespace tessarine::testing {
namespace {

using host::Json;

// Feeds meshes given as JSON to a conversion node and checks the resulting grid, its stamp and the
// log. A test sets the geometry and widths, then pulls the output through Convert, or through
// LevelSet, which first turns the fog conversion off. The log separates a new computation, marked
// by a stamp line, from a reused result, and has to be emptied before the evaluation under test.
// When an input is refused, the tests compare grid pointer and stamp with the earlier ones to show
// that the previous result stayed in place.
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr const char* kStamped = "[VDB][MESHTOGRID]: Stamped at=";
constexpr const char* kUnchanged = "[VDB][MESHTOGRID]: Data is not changed, used prev result";

// A closed cube of twelve triangles around the origin.
Json Cube(double half = 1.0) {
  // The bits of the corner number choose the signs: bit 0 for x, bit 1 for y, bit 2 for z. Corner
  // 5 is binary 101 and lies at (half, -half, half).
  Json points = Json::array();
  for (int corner = 0; corner < 8; ++corner)
    points.push_back({corner & 1 ? half : -half, corner & 2 ? half : -half, corner & 4 ? half : -half});
  // The four corners go around the face, so a cut from the first to the third gives two triangles
  // that cover it: {0, 1, 3, 2} becomes 0 1 3 and 0 3 2.
  const int faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
  Json triangles = Json::array();
  for (const auto& face : faces) {
    triangles.push_back({face[0], face[1], face[2]});
    triangles.push_back({face[0], face[2], face[3]});
  }
  return Json{{"points", points}, {"triangles", triangles}};
}

Json Translation(double x, double y, double z) {
  // Points are multiplied as row vectors, so the offset stands in the last row and not in the last
  // column.
  return Json::array({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1}});
}

// The geometry is taken by value, so the caller's mesh stays as it was and can be used again with
// another transform.
Json WithTransform(Json geometry, const Json& transform) {
  geometry["transform"] = transform;
  return geometry;
}

class MeshToGridTest : public GraphTest {
 protected:
  MeshToGridTest() {
    Add("mesh", "VDB_MeshToGrid");
    // Adding the node logs its help lines, which would otherwise be counted by the tests.
    TakeLog();
  }

  openvdb::FloatGrid::Ptr Convert() {
    Evaluate({"mesh.outVDBGrid"});
    // The cast gives null for a missing grid and for one that does not hold floats, so callers
    // check the pointer first.
    return openvdb::gridPtrCast<openvdb::FloatGrid>(Grid("mesh.outVDBGrid"));
  }

  // Both settings stay on the node, so a later Convert gives a level set of the same geometry.
  openvdb::FloatGrid::Ptr LevelSet(const Json& geometry) {
    Set("mesh", "geometry", geometry);
    Set("mesh", "ConvertToFogvolume", false);
    return Convert();
  }
};

// The value of the voxel nearest a world position.
float ValueAt(const openvdb::FloatGrid& grid, const openvdb::Vec3d& world) {
  // The position is rounded to a voxel without interpolation: with voxels of 0.1, x = 0.5 reads
  // index 5.
  return grid.tree().getValue(grid.transform().worldToIndexCellCentered(world));
}

TEST_F(MeshToGridTest, InitLogsTheFourHelpLines) {
  // A second node is needed because the fixture has already thrown away the lines of the first.
  Add("another", "VDB_MeshToGrid");
  const auto log = TakeLog();
  const std::vector<std::string> expected = {
      "[VDB][MESHTOGRID]: UnsigendDistanceField = when enabled, produces densification of mesh",
      "where each voxel in band with width specified by the exteriorBandWidth param contain distance to closes point "
      "on mesh. ",
      "When false, produces signed distance with exterion and interior widthes defined by inputs respectivelty. "
      "Requires closed mesh for correct result. ",
      " ConvertToFogvolume = when enabled, converts DistanceField (only correct for the Signed) to filled volume "
      "which interior is 1 and exterior has a falloff with width of exterior width.",
  };
  // Fatal, since the loop below indexes the log by the positions of the expected lines.
  ASSERT_EQ(log.size(), expected.size()) << LogText(log);
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(log[i].severity, 8);
    EXPECT_EQ(log[i].text, expected[i]);
  }
}

TEST_F(MeshToGridTest, DefaultsGiveAnUnnamedFogVolume) {
  Set("mesh", "geometry", Cube());
  const auto grid = Convert();
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->getGridClass(), openvdb::GRID_FOG_VOLUME);
  EXPECT_EQ(grid->getName(), "");
  // The default voxel size is compared as a float, the precision in which 0.1 was given.
  EXPECT_FLOAT_EQ(static_cast<float>(grid->voxelSize().x()), 0.1f);
  // The centre and the next sample are 1 and 0.5 from the nearest face, deeper than the interior
  // band of 0.2, so both are full. The sample at 1.5 is 0.5 outside, past the falloff.
  EXPECT_FLOAT_EQ(ValueAt(*grid, {0, 0, 0}), 1.0f);
  EXPECT_FLOAT_EQ(ValueAt(*grid, {0.5, 0.5, 0.5}), 1.0f);
  EXPECT_FLOAT_EQ(ValueAt(*grid, {1.5, 0, 0}), 0.0f);
  EXPECT_GT(grid->activeVoxelCount(), 0u);
}

TEST_F(MeshToGridTest, GridNameIsSetOnlyWhenGiven) {
  Set("mesh", "gridName", "cube");
  const auto named = LevelSet(Cube());
  ASSERT_TRUE(named);
  EXPECT_EQ(named->getName(), "cube");
  Set("mesh", "gridName", "");
  const auto unnamed = Convert();
  ASSERT_TRUE(unnamed);
  // A changed name alone gives a new grid object, so the one handed out before keeps its name.
  EXPECT_NE(unnamed, named);
  EXPECT_EQ(unnamed->getName(), "");
}

TEST_F(MeshToGridTest, BandWidthsCountVoxelsOrWorldUnits) {
  // The last two columns are the widths expected in world units: 3 voxels of 0.05 make 0.15, while
  // 0.3 given in world units is taken as it is.
  const struct {
    const char* name;
    bool inVoxels;
    double voxelSize, exterior, interior;
    float exteriorWorld, interiorWorld;
  } cases[] = {
      {"defaults: two voxels each", true, 0.1, 2.0, 2.0, 0.2f, 0.2f},
      {"voxels at another voxel size", true, 0.05, 3.0, 4.0, 0.15f, 0.2f},
      {"world units", false, 0.1, 0.3, 0.5, 0.3f, 0.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Set("mesh", "BandWidthInVoxels", c.inVoxels);
    Set("mesh", "voxelSize", c.voxelSize);
    Set("mesh", "extWidth", c.exterior);
    Set("mesh", "intWidth", c.interior);
    const auto grid = LevelSet(Cube());
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->getGridClass(), openvdb::GRID_LEVEL_SET);
    // Outside the band the distance is the exterior width; deep inside, minus the interior width.
    EXPECT_NEAR(grid->background(), c.exteriorWorld, 1e-6f);
    EXPECT_NEAR(ValueAt(*grid, {0, 0, 0}), -c.interiorWorld, 1e-6f);
    // The band reaches that far on both sides of the face at x = 1.
    const float vs = static_cast<float>(c.voxelSize);
    // One voxel short of the band's edge. With two voxels of 0.1 the samples are x = 1.1 and x =
    // 0.9, whose distances to the face are 0.1 and -0.1.
    const openvdb::Coord outside = grid->transform().worldToIndexCellCentered({1.0 + c.exteriorWorld - vs, 0, 0});
    const openvdb::Coord inside = grid->transform().worldToIndexCellCentered({1.0 - c.interiorWorld + vs, 0, 0});
    EXPECT_TRUE(grid->tree().isValueOn(outside));
    EXPECT_TRUE(grid->tree().isValueOn(inside));
    // A tenth of a voxel is allowed for rounding in the distance computation.
    EXPECT_NEAR(grid->tree().getValue(outside), c.exteriorWorld - vs, vs * 0.1f);
    EXPECT_NEAR(grid->tree().getValue(inside), -(c.interiorWorld - vs), vs * 0.1f);
  }
}

TEST_F(MeshToGridTest, BandsNarrowerThanOneVoxelAreRaisedToTheNarrowestBand) {
  // The smallest width is slightly more than one voxel, 0.1000001 for voxels of 0.1.
  const float narrowest = 1.000001f * 0.1f;
  const struct {
    const char* name;
    bool inVoxels;
    double width;
  } cases[] = {
      {"zero voxels", true, 0.0},
      {"negative voxels", true, -3.0},
      {"half a voxel", true, 0.5},
      {"not a number", true, std::nan("")},
      {"minus infinity", true, -kInfinity},
      {"a small world width", false, 0.05},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Set("mesh", "BandWidthInVoxels", c.inVoxels);
    Set("mesh", "extWidth", c.width);
    Set("mesh", "intWidth", c.width);
    TakeLog();
    const auto grid = LevelSet(Cube());
    ASSERT_TRUE(grid);
    const auto log = TakeLog();
    // The raised band is the same in each row and still each row computes, so the change test sees
    // the widths before they are raised.
    EXPECT_EQ(CountLinesStartingWith(log, 8, kStamped), 1) << LogText(log);
    EXPECT_NEAR(grid->background(), narrowest, 1e-7f);
    EXPECT_NEAR(ValueAt(*grid, {0, 0, 0}), -narrowest, 1e-7f);
    // The voxels the faces pass through stay in the band.
    EXPECT_TRUE(grid->tree().isValueOn(grid->transform().worldToIndexCellCentered({1.0, 0, 0})));
  }
}

// A width that is too small can be raised, but an infinite one has no usable replacement and ends
// the computation.
TEST_F(MeshToGridTest, BandsThatAreNotFiniteAreAValueErrorAndKeepThePreviousGrid) {
  const auto first = LevelSet(Cube());
  ASSERT_TRUE(first);
  const std::uint32_t stamp = Record("mesh.outVDBGrid")->stamp;
  // In the last row 3e38 voxels of 10 make 3e39, beyond the largest float of about 3.4e38, so
  // finite inputs still give an infinite width. The unsigned row reports an interior of 0 because
  // that width is not used there.
  const struct {
    const char* name;
    bool inVoxels, unsignedField;
    double voxelSize, exterior, interior;
    const char* message;
  } cases[] = {
      {"infinite exterior", false, false, 0.1, kInfinity, 0.2, "exterior = inf, interior = 0.2"},
      {"infinite interior", false, false, 0.1, 0.2, kInfinity, "exterior = 0.2, interior = inf"},
      {"unsigned field", false, true, 0.1, kInfinity, 0.2, "exterior = inf, interior = 0"},
      {"voxels beyond the float range", true, false, 10.0, 3e38, 2.0, "exterior = inf, interior = 20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Set("mesh", "BandWidthInVoxels", c.inVoxels);
    Set("mesh", "UnsignedDistanceField", c.unsignedField);
    Set("mesh", "voxelSize", c.voxelSize);
    Set("mesh", "extWidth", c.exterior);
    Set("mesh", "intWidth", c.interior);
    TakeLog();
    Evaluate({"mesh.outVDBGrid"});
    auto log = TakeLog();
    ASSERT_EQ(log.size(), 1u) << LogText(log);
    EXPECT_EQ(log[0].severity, 2);
    EXPECT_EQ(log[0].text, std::string("[VDB][MESHTOGRID]:ValueError: Illegal narrow band width: ") + c.message);
    // Equal pointers, so the previous grid was neither rebuilt nor copied, and the unchanged stamp
    // tells downstream nodes that nothing is new.
    EXPECT_EQ(Grid("mesh.outVDBGrid"), first);
    EXPECT_EQ(Record("mesh.outVDBGrid")->stamp, stamp);
    // The failed attempt is not repeated while nothing changes.
    Evaluate({"mesh.outVDBGrid"});
    // The failed inputs count as the last ones seen, which is why the second evaluation reports no
    // change instead of the error.
    log = TakeLog();
    EXPECT_EQ(CountLines(log, 8, kUnchanged), 1) << LogText(log);
  }
}

TEST_F(MeshToGridTest, AGridTooLargeForMemoryIsRefusedAndKeepsThePreviousGrid) {
  const auto first = LevelSet(Cube());
  ASSERT_TRUE(first);
  const std::uint32_t stamp = Record("mesh.outVDBGrid")->stamp;
  // A voxel size of 0 is raised to 1e-4, so a cube edge of 2000 would span 2e7 voxels. The second
  // row is a band of 1e9 world units: finite, so it passes the width check and has to be stopped
  // by the size estimate.
  const struct {
    const char* name;
    Json geometry;
    double voxelSize, exterior;
  } cases[] = {
      {"a voxel size of 0 under a large mesh", Cube(1000.0), 0.0, 2.0},
      {"an exterior band of 1e10 voxels", Cube(), 0.1, 1e10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Set("mesh", "geometry", c.geometry);
    Set("mesh", "voxelSize", c.voxelSize);
    Set("mesh", "extWidth", c.exterior);
    TakeLog();
    Evaluate({"mesh.outVDBGrid"});
    const auto log = TakeLog();
    ASSERT_EQ(log.size(), 1u) << LogText(log);
    // Refused with a warning before the grid is built, not with the error used for illegal widths.
    EXPECT_EQ(log[0].severity, 4);
    // rfind from position 0 tests for the prefix alone; the estimated size that follows is left
    // open.
    EXPECT_EQ(log[0].text.rfind("[VDB][MESHTOGRID]: Grid of about ", 0), 0u) << log[0].text;
    EXPECT_EQ(Grid("mesh.outVDBGrid"), first);
    EXPECT_EQ(Record("mesh.outVDBGrid")->stamp, stamp);
  }
}

TEST_F(MeshToGridTest, UnsignedFieldIsMarkedALevelSetAndIgnoresTheInteriorWidth) {
  Set("mesh", "UnsignedDistanceField", true);
  const auto grid = LevelSet(Cube());
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->getGridClass(), openvdb::GRID_LEVEL_SET);
  EXPECT_GT(grid->activeVoxelCount(), 0u);
  // ASSERT stops at the first negative value instead of reporting thousands of voxels.
  for (auto value = grid->cbeginValueOn(); value; ++value) ASSERT_GE(*value, 0.0f) << value.getCoord();
  // Inside the cube the distance is positive too.
  EXPECT_NEAR(ValueAt(*grid, {0.9, 0, 0}), 0.1f, 0.01f);

  Set("mesh", "intWidth", 5.0);
  TakeLog();
  const auto again = Convert();
  // The interior width still takes part in the change test, so the node computes again and builds
  // a new grid, but with the same content.
  EXPECT_EQ(CountLinesStartingWith(TakeLog(), 8, kStamped), 1);
  ASSERT_TRUE(again);
  EXPECT_NE(again, grid);
  EXPECT_TRUE(SameGrid(*again, *grid));
}

TEST_F(MeshToGridTest, TransformationPlacesThePointsAsRowVectors) {
  // The samples lie at least 0.15 from the nearest face. That is more than one voxel of 0.1, so
  // rounding to a voxel cannot carry them across the surface.
  const struct {
    const char* name;
    Json transform;
    std::vector<openvdb::Vec3d> inside, outside;
  } cases[] = {
      {"identity", Translation(0, 0, 0), {{0, 0, 0}, {0.85, 0.85, 0.85}}, {{1.15, 0, 0}, {0, -1.15, 0}}},
      {"translation in the last row", Translation(2, 0, 0), {{2, 0, 0}, {2.85, 0, 0}}, {{0.85, 0, 0}, {0, 0, 0}}},
      {"uniform scale", Json::array({{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}}),
       {{1.8, 0, 0}, {0, 0, -1.8}}, {{2.2, 0, 0}}},
      // A fourth component of 2 halves every point.
      {"divided by the fourth component", Json::array({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 2}}),
       {{0.35, 0, 0}}, {{0.65, 0, 0}, {0, 0.65, 0}}},
      // W = 0.5 x + 1: the face at x = -1 goes to x = -2, the one at x = 1 to x = 2/3.
      {"projective first column", Json::array({{1, 0, 0, 0.5}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}),
       {{-1.8, 0, 0}, {0.5, 0, 0}}, {{0.85, 0, 0}, {-2.2, 0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A point (x, y, z, 1) is multiplied from the left and then divided by its fourth component.
    // With the translation row the face at x = 1 goes to x = 3, which puts 2.85 inside and 0.85
    // outside.
    const auto grid = LevelSet(WithTransform(Cube(), c.transform));
    ASSERT_TRUE(grid);
    for (const auto& point : c.inside) EXPECT_LT(ValueAt(*grid, point), 0.0f) << point;
    for (const auto& point : c.outside) EXPECT_GT(ValueAt(*grid, point), 0.0f) << point;
  }
}

TEST_F(MeshToGridTest, IdentityTransformationPutsPointsAtTheirPositionOverTheVoxelSize) {
  // One open triangle: its unsigned field is 0 on the voxels its corners fall on.
  Set("mesh", "voxelSize", 0.25);
  // An open triangle has no inside, so a signed distance would mean nothing here.
  Set("mesh", "UnsignedDistanceField", true);
  const Json triangle = {
      {"points", Json::array({Json::array({0.5, 0.25, 0.0}), Json::array({2.0, 0.25, 0.0}), Json::array({0.5, 1.5, 0.0})})},
      {"triangles", Json::array({Json::array({0, 1, 2})})}};
  const auto grid = LevelSet(triangle);
  ASSERT_TRUE(grid);
  // Position over voxel size: (0.5, 1.5, 0) gives (2, 6, 0). A shift by half a voxel would leave a
  // distance above 0 at these voxels.
  for (const openvdb::Coord corner : {openvdb::Coord(2, 1, 0), openvdb::Coord(8, 1, 0), openvdb::Coord(2, 6, 0)}) {
    EXPECT_TRUE(grid->tree().isValueOn(corner)) << corner;
    EXPECT_NEAR(grid->tree().getValue(corner), 0.0f, 1e-5f) << corner;
  }
}

TEST_F(MeshToGridTest, GroupsOfMeshesAreConvertedWhole) {
  // The cubes cover x from -2.5 to -1.5 and from 1.5 to 2.5, so both transforms must be applied
  // and the origin between them stays outside.
  const Json group = {{"group",
                       {WithTransform(Cube(0.5), Translation(-2, 0, 0)), WithTransform(Cube(0.5), Translation(2, 0, 0))}}};
  const auto grid = LevelSet(group);
  ASSERT_TRUE(grid);
  EXPECT_LT(ValueAt(*grid, {-2, 0, 0}), 0.0f);
  EXPECT_LT(ValueAt(*grid, {2, 0, 0}), 0.0f);
  EXPECT_GT(ValueAt(*grid, {0, 0, 0}), 0.0f);

  // A group without members is a mesh without triangles.
  TakeLog();
  const auto empty = LevelSet({{"group", Json::array()}});
  // The empty group is computed and stamped, not refused: the result is a grid without active
  // voxels that replaces the previous one.
  EXPECT_EQ(CountLinesStartingWith(TakeLog(), 8, kStamped), 1);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->activeVoxelCount(), 0u);
}

TEST_F(MeshToGridTest, OtherGeometryIsRefusedSilently) {
  // Without any geometry the node logs nothing and has no grid.
  Evaluate({"mesh.outVDBGrid"});
  EXPECT_TRUE(TakeLog().empty());
  // The output has a record even before the first grid, so a missing grid is told apart from a
  // missing record.
  ASSERT_TRUE(Record("mesh.outVDBGrid"));
  EXPECT_FALSE(Grid("mesh.outVDBGrid"));

  const auto first = LevelSet(Cube());
  ASSERT_TRUE(first);
  const std::uint32_t stamp = Record("mesh.outVDBGrid")->stamp;
  // Twice the size of the stored cube, so the grid would differ if the points were used after all.
  Json pointCloud = Cube(2.0);
  pointCloud["type"] = 5;
  Json curve = Cube();
  curve["type"] = 4;
  const struct {
    const char* name;
    Json geometry;
  } cases[] = {
      {"a point cloud", pointCloud},
      {"no geometry type", Json{{"points", Json::array()}, {"type", 0}}},
      {"a group holding a curve", Json{{"group", {Cube(2.0), curve}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Set("mesh", "geometry", c.geometry);
    TakeLog();
    Evaluate({"mesh.outVDBGrid"});
    const auto log = TakeLog();
    EXPECT_TRUE(log.empty()) << LogText(log);
    EXPECT_EQ(Grid("mesh.outVDBGrid"), first);
    EXPECT_EQ(Record("mesh.outVDBGrid")->stamp, stamp);
  }
  // Nothing was stored: the cube again is no change.
  Set("mesh", "geometry", Cube());
  Evaluate({"mesh.outVDBGrid"});
  EXPECT_EQ(CountLines(TakeLog(), 8, kUnchanged), 1);
}

TEST_F(MeshToGridTest, TrianglesThatCannotBeUsedAreLeftOutWithOneWarning) {
  const Json projective = Json::array({{1, 0, 0, 0.5}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
  // The cube has points 0 to 7, so index 8 is the first one outside. In the second row points 8 to
  // 11 exist but are unusable: 3e8 over a voxel size of 0.1 is 3e9, beyond a 32-bit coordinate. In
  // the third row x = -2 gives a fourth component of 0.5 * -2 + 1 = 0.
  const struct {
    const char* name;
    std::vector<std::vector<double>> extraPoints;  // after the cube's eight
    std::vector<std::vector<long>> badTriangles;   // before the cube's twelve
    Json transform;
    int leftOut;
  } cases[] = {
      {"indices outside the point list", {}, {{0, 1, 8}, {0, 99, 1}, {-1, 0, 1}}, Translation(0, 0, 0), 3},
      {"points not finite or beyond the coordinate range",
       {{std::nan(""), 0, 0}, {kInfinity, 0, 0}, {1e300, 0, 0}, {3e8, 0, 0}},
       {{0, 1, 8}, {9, 0, 1}, {0, 10, 1}, {0, 1, 11}, {8, 9, 10}},
       Translation(0, 0, 0),
       5},
      {"a point whose fourth component is 0", {{-2, 0, 0}}, {{0, 1, 8}}, projective, 1},
  };
  // This node gets the same cube and transform without the bad triangles and provides the grid to
  // compare with.
  Add("reference", "VDB_MeshToGrid");
  Set("reference", "ConvertToFogvolume", false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json geometry = WithTransform(Cube(), c.transform);
    for (const auto& point : c.extraPoints) geometry["points"].push_back(point);
    // The bad triangles go in front, so leaving them out must not disturb the good ones that
    // follow.
    Json triangles = Json::array();
    for (const auto& triangle : c.badTriangles) triangles.push_back(triangle);
    for (const auto& triangle : geometry["triangles"]) triangles.push_back(triangle);
    geometry["triangles"] = triangles;
    Set("mesh", "geometry", geometry);
    Set("mesh", "ConvertToFogvolume", false);
    Set("reference", "geometry", WithTransform(Cube(), c.transform));
    TakeLog();
    Evaluate({"mesh.outVDBGrid", "reference.outVDBGrid"});
    const auto log = TakeLog();
    // Both nodes write to this log with the same prefix, so a single line also means that the
    // reference had nothing to leave out.
    EXPECT_EQ(CountLinesStartingWith(log, 4, "[VDB][MESHTOGRID]: "), 1) << LogText(log);
    EXPECT_EQ(CountLinesStartingWith(log, 4, "[VDB][MESHTOGRID]: Left out " + std::to_string(c.leftOut) +
                                                 " triangles whose point indices are outside the point list"),
              1)
        << LogText(log);
    // The cube's own triangles give the grid the cube alone gives.
    const auto grid = Grid("mesh.outVDBGrid");
    const auto reference = Grid("reference.outVDBGrid");
    ASSERT_TRUE(grid && reference);
    EXPECT_GT(reference->activeVoxelCount(), 0u);
    // A comparison of the whole grid, because a stray triangle could alter voxels far from the
    // cube.
    EXPECT_TRUE(SameGrid(*grid, *reference));
  }
}

TEST_F(MeshToGridTest, EveryInputTakesPartInTheChangeTest) {
  Set("mesh", "geometry", Cube());
  // Stores a first set of inputs, so that the first row below is a change and not the initial
  // computation.
  Convert();
  Json movedPoint = Cube();
  movedPoint["points"][7][0] = 1.2;
  Json otherTriangles = Cube();
  // The first triangle, 0 1 3, with two corners swapped: it covers the same area with the opposite
  // winding.
  otherTriangles["triangles"][0] = {0, 3, 1};
  const struct {
    const char* port;
    Json value;
  } changes[] = {
      {"geometry", movedPoint},
      {"geometry", otherTriangles},
      {"geometry", WithTransform(otherTriangles, Translation(0, 0.5, 0))},
      {"voxelSize", 0.2},
      {"extWidth", 3.0},
      {"intWidth", 3.0},
      {"BandWidthInVoxels", false},
      {"gridName", "changed"},
      {"UnsignedDistanceField", true},
      {"ConvertToFogvolume", false},
  };
  // Earlier changes stay set, so each row is compared with the state the row before it left
  // behind.
  for (const auto& change : changes) {
    SCOPED_TRACE(change.port);
    Set("mesh", change.port, change.value);
    TakeLog();
    const auto before = Record("mesh.outVDBGrid")->stamp;
    Evaluate({"mesh.outVDBGrid"});
    const auto log = TakeLog();
    EXPECT_EQ(CountLinesStartingWith(log, 8, kStamped), 1) << LogText(log);
    // The new stamp is what lets nodes downstream notice the change.
    EXPECT_NE(Record("mesh.outVDBGrid")->stamp, before);
  }
}

TEST_F(MeshToGridTest, SameInputsKeepTheGridAndItsStamp) {
  Set("mesh", "geometry", Cube());
  const auto first = Convert();
  const std::uint32_t stamp = Record("mesh.outVDBGrid")->stamp;
  // The record keeps world widths: two voxels of 0.1 and 0.2 world units are the same band.
  const struct {
    const char* name;
    bool inVoxels;
    double width;
  } same[] = {{"unchanged", true, 2.0}, {"the same band in world units", false, 0.2}};
  // The second row multiplies out to the same band, 2 * 0.1 = 0.2, although two ports differ from
  // the stored run.
  for (const auto& c : same) {
    SCOPED_TRACE(c.name);
    Set("mesh", "BandWidthInVoxels", c.inVoxels);
    Set("mesh", "extWidth", c.width);
    Set("mesh", "intWidth", c.width);
    // The mesh is built and set again, so the node has to compare its content to find it
    // unchanged.
    Set("mesh", "geometry", Cube());
    TakeLog();
    Evaluate({"mesh.outVDBGrid"});
    const auto log = TakeLog();
    // Exactly one line, which excludes a stamp line next to the notice.
    ASSERT_EQ(log.size(), 1u) << LogText(log);
    EXPECT_EQ(log[0].severity, 8);
    EXPECT_EQ(log[0].text, kUnchanged);
    EXPECT_EQ(Grid("mesh.outVDBGrid"), first);
    EXPECT_EQ(Record("mesh.outVDBGrid")->stamp, stamp);
  }
}

TEST_F(MeshToGridTest, GeometryGoingBackAndForthIsComparedWithTheLastComputedOne) {
  // The node reads each geometry into arrays it keeps between evaluations
  // and swaps them with the stored ones on a change: every step is compared
  // with the geometry of the last computation, never an older one.
  const struct {
    double half;
    bool computes;
  } steps[] = {{1.0, true}, {0.5, true}, {1.0, true}, {1.0, false}, {0.5, true}, {0.5, false}, {1.0, true}};
  for (size_t step = 0; step < std::size(steps); ++step) {
    SCOPED_TRACE(step);
    Set("mesh", "geometry", Cube(steps[step].half));
    TakeLog();
    const auto grid = Convert();
    const auto log = TakeLog();
    EXPECT_EQ(CountLines(log, 8, kUnchanged), steps[step].computes ? 0 : 1) << LogText(log);
    ASSERT_TRUE(grid);
    // Voxels of 0.1: the larger cube's active voxels reach x = 10 and its
    // band beyond, the smaller one's only half as far.
    EXPECT_EQ(grid->evalActiveVoxelBoundingBox().max().x() > 8, steps[step].half == 1.0);
  }
}

TEST_F(MeshToGridTest, VoxelSizeIsClampedBeforeTheChangeTest) {
  // A cube small enough for voxels of 1e-4.
  Set("mesh", "geometry", Cube(0.001));
  Set("mesh", "voxelSize", 0.0);
  const auto grid = Convert();
  ASSERT_TRUE(grid);
  EXPECT_FLOAT_EQ(static_cast<float>(grid->voxelSize().x()), 1e-4f);
  EXPECT_NEAR(ValueAt(*grid, {0, 0, 0}), 1.0f, 1e-6f);
  // Both values are raised to the same 1e-4 that is stored, so there is no change. A NaN stored as
  // read would compare unequal to itself and compute every time.
  for (double voxelSize : {-1.0, std::nan("")}) {
    Set("mesh", "voxelSize", voxelSize);
    TakeLog();
    Evaluate({"mesh.outVDBGrid"});
    EXPECT_EQ(CountLines(TakeLog(), 8, kUnchanged), 1) << voxelSize;
  }
}

TEST_F(MeshToGridTest, TheExampleTorusIsClosed) {
  Set("mesh", "voxelSize", 0.05);
  // The signs below depend on a closed surface; through a gap the outside would reach into the
  // tube.
  const auto grid = LevelSet({{"obj", "examples/meshes/torus.obj"}});
  ASSERT_TRUE(grid);
  // Inside the tube, and in the hole and above the ring outside it.
  EXPECT_LT(ValueAt(*grid, {1, 0, 0}), 0.0f);
  // The ring lies around the y axis with radius 1, so this sample is in the tube a quarter turn
  // from the one before.
  EXPECT_LT(ValueAt(*grid, {0, 0, -1}), 0.0f);
  EXPECT_GT(ValueAt(*grid, {0, 0, 0}), 0.0f);
  EXPECT_GT(ValueAt(*grid, {1, 0.5, 0}), 0.0f);
}

}  // namespace
}  // namespace tessarine::testing
