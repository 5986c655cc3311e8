// CopyGrid in a graph: a deep copy that keeps what the input is.
#include <gtest/gtest.h>

#include "support/graph_fixture.h"

namespace tessarine::testing {
namespace {

// Links a sphere to one copy node. ConvertToFogvolume is left alone, so the source is a fog
// volume.
class CopyGridTest : public GraphTest {
 protected:
  CopyGridTest() {
    Add("sphere", "VDB_Platonic");
    Set("sphere", "Radius", 1.0);
    Add("copy", "VDB_CopyGrid");
    Wire("copy", "inVDBGrid", "sphere.outVDBGrid");
  }
};

TEST_F(CopyGridTest, AFogVolumeStaysAFogVolumeWithItsValuesTransformAndName) {
  Evaluate({"copy.outVDBGrid"});
  auto source = openvdb::gridPtrCast<openvdb::FloatGrid>(Grid("sphere.outVDBGrid"));
  auto copy = openvdb::gridPtrCast<openvdb::FloatGrid>(Grid("copy.outVDBGrid"));
  ASSERT_TRUE(source && copy);
  EXPECT_NE(source, copy);
  // Compares the trees as well, because two grid objects could still share one tree.
  EXPECT_NE(&source->tree(), &copy->tree());
  EXPECT_EQ(copy->getGridClass(), openvdb::GRID_FOG_VOLUME);
  EXPECT_EQ(copy->getName(), "PlatonicSphere");
  EXPECT_EQ(copy->transform(), source->transform());
  EXPECT_TRUE(copy->tree().hasSameTopology(source->tree()));
  // The topologies were found equal above, so walking the active values of the source also covers
  // those of the copy.
  for (auto value = source->tree().cbeginValueOn(); value; ++value)
    ASSERT_EQ(copy->tree().getValue(value.getCoord()), *value);
}

TEST_F(CopyGridTest, TheCopyStaysAsItWasUntilCopyGridEvaluatesAgain) {
  Evaluate({"copy.outVDBGrid"});
  const auto copy = Grid("copy.outVDBGrid");
  const auto active = copy->activeVoxelCount();
  Set("sphere", "Radius", 2.0);
  // Evaluates the sphere alone. The copy node is not asked, so its output must keep the old object
  // and the old voxel count.
  Evaluate({"sphere.outVDBGrid"});
  EXPECT_EQ(Grid("copy.outVDBGrid"), copy);
  EXPECT_EQ(copy->activeVoxelCount(), active);
  Evaluate({"copy.outVDBGrid"});
  EXPECT_NE(Grid("copy.outVDBGrid"), copy);
  EXPECT_EQ(Grid("copy.outVDBGrid")->activeVoxelCount(), Grid("sphere.outVDBGrid")->activeVoxelCount());
}

TEST_F(CopyGridTest, NodesDownstreamOfACopySeeItsNewStamp) {
  Add("second", "VDB_CopyGrid");
  Wire("second", "inVDBGrid", "copy.outVDBGrid");
  Evaluate({"second.outVDBGrid"});
  Set("sphere", "Radius", 1.5);
  TakeLog();
  Evaluate({"second.outVDBGrid"});
  const auto log = TakeLog();
  // One stamp line for each copy node. Had the first passed on its old stamp, the second would
  // have taken its input as unchanged.
  EXPECT_EQ(CountLinesStartingWith(log, 8, "[VDB][COPYGRID]: Stamped at="), 2) << LogText(log);
  EXPECT_EQ(Grid("second.outVDBGrid")->activeVoxelCount(), Grid("sphere.outVDBGrid")->activeVoxelCount());
}

}  // namespace
}  // namespace tessarine::testing
