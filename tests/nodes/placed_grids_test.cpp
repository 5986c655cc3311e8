// Reading and writing grids at world positions when the grid's transform is
// not a plain scale: an offset, or a rotation and an offset.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/grid_file.h"
#include "support/sample_grids.h"

namespace tessarine::testing {
namespace {

using host::Json;

// Index-space points inside the linear field's voxels, away from voxel edges.
const openvdb::Vec3d kIndexPoints[] = {{0.3, -2.6, 4.1}, {-5.6, 3.3, -1.7}, {7.9, 0.4, -8.4}};

// The constructor writes one linear-field grid per entry of PlacedTransforms() into the fixture's
// file. The tests call PlacedTransforms() again and read entry i back under the name "placed" plus
// i + 1, so the order of that list is what ties a grid to its transform.
class PlacedGridsTest : public GridFileTest {
 protected:
  PlacedGridsTest() {
    openvdb::GridPtrVec grids;
    for (const auto& transform : PlacedTransforms()) {
      grids.push_back(MakeLinearFieldGrid(transform));
      // The grid is already in the vector here, so size() counts it and the names start at
      // "placed1".
      grids.back()->setName("placed" + std::to_string(grids.size()));
    }
    WriteGrids(grids);
  }

  // World positions of the index points on `transform`, as the floats a graph holds.
  static std::vector<openvdb::Vec3s> WorldPositions(const openvdb::math::Transform& transform) {
    std::vector<openvdb::Vec3s> positions;
    // Building a Vec3s rounds the double result to float. The tests derive their expected values
    // from these rounded positions, so that rounding is not counted as an error of the node.
    for (const auto& index : kIndexPoints) positions.emplace_back(transform.indexToWorld(index));
    return positions;
  }
  static Json Elements(const std::vector<openvdb::Vec3s>& positions) {
    Json elements = Json::array();
    for (const auto& p : positions) elements.push_back({p.x(), p.y(), p.z()});
    return Json{{"elements", elements}};
  }
};

TEST_F(PlacedGridsTest, GetValueAtCoordinateSamplesAtTheWorldPositionThroughTheWholeTransform) {
  const auto transforms = PlacedTransforms();
  for (size_t i = 0; i < transforms.size(); ++i) {
    SCOPED_TRACE(transforms[i]->baseMap()->str());
    const std::string reader = "placed" + std::to_string(i + 1);
    const std::string read = "read" + std::to_string(i + 1);
    AddReader(reader, reader);
    Add(read, "VDB_GetValueAtCoordinate");
    Wire(read, "VDBGrid", reader + ".outVDBGrid");
    const auto positions = WorldPositions(*transforms[i]);
    Set(read, "Positions", Elements(positions));
    Set(read, "IndexSpace", false);
    Evaluate({read + ".FloatData"});
    const Json values = Shown(read + ".FloatData");
    // An ASSERT, because the loop below indexes `values` by position number.
    ASSERT_EQ(values.size(), positions.size()) << values.dump();
    for (size_t p = 0; p < positions.size(); ++p)
      EXPECT_NEAR(values[p].get<double>(), LinearField(openvdb::Vec3d(positions[p])), 1e-4) << positions[p];
  }
}

TEST_F(PlacedGridsTest, SetValueAtCoordinateWritesTheVoxelThatOpenVDBMapsTheWorldPositionTo) {
  const auto transforms = PlacedTransforms();
  for (size_t i = 0; i < transforms.size(); ++i) {
    SCOPED_TRACE(transforms[i]->baseMap()->str());
    const std::string reader = "placed" + std::to_string(i + 1);
    const std::string write = "write" + std::to_string(i + 1);
    AddReader(reader, reader);
    Add(write, "VDB_SetValueAtCoordinate");
    Wire(write, "VDBGrid", reader + ".outVDBGrid");
    const auto positions = WorldPositions(*transforms[i]);
    Set(write, "Positions", Elements(positions));
    // One value per position, in order: value p is 100 * (p + 1), which the check below
    // recomputes.
    Set(write, "Value", Json::parse(R"({"elements": [{"float": 100}, {"float": 200}, {"float": 300}]})"));
    Set(write, "IndexSpace", false);
    Evaluate({write + ".outVDBGrid"});
    const auto output = openvdb::gridPtrCast<openvdb::FloatGrid>(Grid(write + ".outVDBGrid"));
    // The reader's grid serves as the untouched input. Had the node written into it instead of a
    // grid of its own, the count of changed voxels below would be 0.
    const auto input = openvdb::gridPtrCast<openvdb::FloatGrid>(Grid(reader + ".outVDBGrid"));
    ASSERT_TRUE(output && input);
    std::vector<openvdb::Coord> written;
    for (size_t p = 0; p < positions.size(); ++p) {
      const openvdb::Vec3d index = transforms[i]->worldToIndex(openvdb::Vec3d(positions[p]));
      // Truncation goes towards zero, not down: index (0.3, -2.6, 4.1) is voxel (0, -2, 4), where
      // floor or rounding would give -3 for y. The index points keep clear of whole numbers, so
      // float rounding cannot move one into another voxel.
      const openvdb::Coord voxel(int(std::trunc(index.x())), int(std::trunc(index.y())), int(std::trunc(index.z())));
      EXPECT_EQ(output->tree().getValue(voxel), 100.0f * float(p + 1)) << positions[p] << " at " << voxel;
      written.push_back(voxel);
    }
    // Every other voxel keeps the input's value.
    int changed = 0;
    // The walk covers the output's active values. The count matches the number of positions
    // because the three points fall in three different voxels.
    for (auto value = output->cbeginValueOn(); value; ++value)
      changed += *value != input->tree().getValue(value.getCoord()) ? 1 : 0;
    EXPECT_EQ(changed, int(positions.size()));
  }
}

}  // namespace
}  // namespace tessarine::testing
