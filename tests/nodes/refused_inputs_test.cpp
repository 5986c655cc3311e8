// Inputs that nodes refuse or fail on, across nodes: grids of a value type a
// node does not take, and grids whose values are not numbers. Each is read
// from a file that OpenVDB itself writes.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <openvdb/points/PointConversion.h>
#include <openvdb/tools/LevelSetSphere.h>
#include <openvdb/tools/LevelSetUtil.h>

#include "support/grid_file.h"

namespace tessarine::testing {
namespace {

constexpr int kError = 2;
constexpr int kWarning = 4;
constexpr int kInfo = 8;

// "[VDB][<tag>]: " of a node's log line.
std::string Tag(const std::string& line) { return line.substr(0, line.find("]: ") + 3); }

// A fog volume of a unit sphere at voxel size 0.1.
openvdb::FloatGrid::Ptr FogSphere() {
  auto fog = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(1.0f, openvdb::Vec3f(0.0f), 0.1f, 3.0f);
  openvdb::tools::sdfToFogVolume(*fog);
  fog->setGridClass(openvdb::GRID_FOG_VOLUME);
  return fog;
}

// The test's file holds: "float", a float level set sphere; "double", the
// same as a double level set; "fog", a float fog volume; "nan", that fog
// volume with every seventh active value not a number; "mask", a mask grid;
// "points", a point-data grid.
class RefusedInputsTest : public GridFileTest {
 protected:
  RefusedInputsTest() {
    openvdb::initialize();
    openvdb::GridPtrVec grids;
    auto add = [&](openvdb::GridBase::Ptr grid, const char* name) {
      grid->setName(name);
      grids.push_back(grid);
    };
    add(openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(1.0f, openvdb::Vec3f(0.0f), 0.1f, 3.0f), "float");
    add(openvdb::tools::createLevelSetSphere<openvdb::DoubleGrid>(1.0, openvdb::Vec3d(0.0), 0.1, 3.0), "double");
    add(FogSphere(), "fog");
    openvdb::FloatGrid::Ptr nan = FogSphere();
    int count = 0;
    for (auto value = nan->tree().beginValueOn(); value; ++value)
      if (count++ % 7 == 0) value.setValue(std::nanf(""));
    add(nan, "nan");
    auto mask = openvdb::MaskGrid::create();
    mask->setTransform(openvdb::math::Transform::createLinearTransform(0.1));
    mask->tree().setValueOn(openvdb::Coord(1, 2, 3));
    mask->tree().setValueOn(openvdb::Coord(-4, 0, 9));
    add(mask, "mask");
    const std::vector<openvdb::Vec3R> positions = {{0.0, 0.0, 0.0}, {0.5, -0.25, 1.0}, {-1.0, 2.0, 0.3}};
    add(openvdb::points::createPointDataGrid<openvdb::points::NullCodec, openvdb::points::PointDataGrid>(
            positions, *openvdb::math::Transform::createLinearTransform(0.1)),
        "points");
    WriteGrids(grids);
  }

  std::uint32_t Stamp(const std::string& output) { return Record(output)->stamp; }
};

// Every node that takes float grids only, given a double level set on one of
// its grid inputs while the others hold a float level set.
TEST_F(RefusedInputsTest, DoubleLevelSetsAreRefusedByEveryNodeThatTakesFloatGridsOnly) {
  enum class Output { kPrevious, kEmpty, kMesh };
  const struct {
    const char* type;
    std::vector<const char*> gridPorts;
    const char* refusedPort;
    std::vector<std::pair<const char*, host::Json>> settings;
    int severity;
    const char* line;
    Output output;
  } cases[] = {
      {"VDB_ChangeGridClass", {"inVDBGrid"}, "inVDBGrid", {}, kWarning,
       "[VDB][CHANGEGRIDCLASS]: Invalid grid data type! Float only allowed!", Output::kPrevious},
      {"VDB_Transform", {"inVDBGrid"}, "inVDBGrid", {{"Translation", {0.5, 0.0, 0.0}}}, kWarning,
       "[VDB][TRANSFORM]: Invalid grid data type! Float only allowed!", Output::kPrevious},
      {"VDB_RebuildLevelSet", {"inVDBGrid"}, "inVDBGrid", {}, kWarning,
       "[VDB][REBUILDLS]: Invalid grid data type! Float only allowed!", Output::kPrevious},
      {"VDB_MorphologicalFilter", {"inVDBGrid"}, "inVDBGrid", {}, kWarning,
       "[VDB][MORPHOLOGY]: Invalid grid data type! Float only allowed!", Output::kPrevious},
      {"VDB_CSG", {"inVDBA", "inVDBB"}, "inVDBA", {}, kWarning,
       "[VDB][CSG]: Only float level sets are supported for now!", Output::kPrevious},
      {"VDB_CSG", {"inVDBA", "inVDBB"}, "inVDBB", {}, kWarning,
       "[VDB][CSG]: Only float level sets are supported for now!", Output::kPrevious},
      // The morphing computes only with first bias or HJWENO5.
      {"VDB_Morpher", {"inVDBA", "inVDBB"}, "inVDBA", {{"AdvectionSpatialScheme", 0}}, kWarning,
       "[VDB][Morpher]: Only float level sets are allowed!", Output::kPrevious},
      {"VDB_Morpher", {"inVDBA", "inVDBB"}, "inVDBB", {{"AdvectionSpatialScheme", 0}}, kWarning,
       "[VDB][Morpher]: Only float level sets are allowed!", Output::kPrevious},
      {"VDB_AdvectLevelSet", {"inVDBLSGrid"}, "inVDBLSGrid", {}, kInfo,
       "[VDB][ADVECTLS]: Input scalar grid is invalid or has non-supported type or type", Output::kEmpty},
      {"VDB_GridToMesh", {"VDBGrid"}, "VDBGrid", {}, kWarning, "[VDB][MESHER]: Non-float grid on input, bypassed",
       Output::kMesh},
  };
  AddReader("float", "float");
  AddReader("double", "double");
  int number = 0;
  for (const auto& entry : cases) {
    SCOPED_TRACE(std::string(entry.type) + " " + entry.refusedPort);
    const std::string id = "node" + std::to_string(number++);
    Add(id, entry.type);
    for (const char* port : entry.gridPorts) Wire(id, port, "float.outVDBGrid");
    for (const auto& [port, value] : entry.settings) Set(id, port, value);
    const std::string output = id + (entry.output == Output::kMesh ? ".PointPosition" : ".outVDBGrid");
    Evaluate({output});
    const openvdb::GridBase::Ptr previous = entry.output == Output::kMesh ? nullptr : Grid(output);
    if (entry.output != Output::kMesh) ASSERT_TRUE(previous);
    Wire(id, entry.refusedPort, "double.outVDBGrid");
    TakeLog();
    Evaluate({output});
    const auto log = TakeLog();
    EXPECT_EQ(CountLines(log, entry.severity, entry.line), 1) << LogText(log);
    EXPECT_EQ(CountLinesStartingWith(log, kInfo, Tag(entry.line) + "Stamped at="), 0) << LogText(log);
    if (entry.output == Output::kPrevious) EXPECT_EQ(Grid(output), previous);
    if (entry.output == Output::kEmpty) EXPECT_FALSE(Grid(output));
    if (entry.output == Output::kMesh) EXPECT_EQ(Shown(output), host::Json::parse("[[]]"));
  }
}

// Grid types outside ResampleGrid's eight value types reach its refusal.
TEST_F(RefusedInputsTest, ResampleGridRefusesMaskAndPointDataGrids) {
  AddReader("reader", "float");
  Add("resample", "VDB_ResampleGrid");
  Wire("resample", "inVDBGrid", "reader.outVDBGrid");
  Evaluate({"resample.outVDBGrid"});
  const openvdb::GridBase::Ptr previous = Grid("resample.outVDBGrid");
  ASSERT_TRUE(previous);
  const std::uint32_t stamp = Stamp("resample.outVDBGrid");
  for (const char* name : {"mask", "points"}) {
    SCOPED_TRACE(name);
    Set("reader", "GridName", name);
    TakeLog();
    Evaluate({"resample.outVDBGrid"});
    const auto log = TakeLog();
    ASSERT_TRUE(Grid("reader.outVDBGrid")) << LogText(log);
    EXPECT_EQ(CountLines(log, kError, "[VDB][RESAMPLE]: Unsupported grid data type!"), 1) << LogText(log);
    EXPECT_EQ(CountLinesStartingWith(log, kInfo, "[VDB][RESAMPLE]: Stamped at="), 0) << LogText(log);
    EXPECT_EQ(Grid("resample.outVDBGrid"), previous);
    EXPECT_EQ(Stamp("resample.outVDBGrid"), stamp);
  }
}

// OpenVDB's mesher refuses values that are not numbers, inside the rebuild
// both nodes run: an error, the previous grid and stamp kept, and no new try
// while the input stays the same.
TEST_F(RefusedInputsTest, ARebuildOfValuesThatAreNotNumbersFailsOnceAndKeepsThePreviousResult) {
  const struct {
    const char* type;
    const char* errorStart;
  } cases[] = {
      {"VDB_ChangeGridClass", "[VDB][CHANGEGRIDCLASS]: ValueError: VolumeToMesh encountered NaNs"},
      {"VDB_RebuildLevelSet", "[VDB][REBUILDLS]: ValueError: VolumeToMesh encountered NaNs"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.type);
    const std::string reader = std::string("reader_") + entry.type;
    const std::string node = std::string("node_") + entry.type;
    const std::string output = node + ".outVDBGrid";
    AddReader(reader, "fog");
    Add(node, entry.type);
    Wire(node, "inVDBGrid", reader + ".outVDBGrid");
    // ChangeGridClass rebuilds when it is to make a level set of a fog volume.
    if (std::string(entry.type) == "VDB_ChangeGridClass") Set(node, "SDFtoFOG", false);
    Evaluate({output});
    const openvdb::GridBase::Ptr previous = Grid(output);
    ASSERT_TRUE(previous);
    ASSERT_EQ(previous->getGridClass(), openvdb::GRID_LEVEL_SET);
    const std::uint32_t stamp = Stamp(output);

    Set(reader, "GridName", "nan");
    for (int evaluation = 0; evaluation < 2; ++evaluation) {
      SCOPED_TRACE(evaluation == 0 ? "the failing evaluation" : "the next one");
      TakeLog();
      Evaluate({output});
      const auto log = TakeLog();
      EXPECT_EQ(CountLinesStartingWith(log, kError, entry.errorStart), evaluation == 0 ? 1 : 0) << LogText(log);
      EXPECT_EQ(CountLinesStartingWith(log, kInfo, Tag(entry.errorStart) + "Stamped at="), 0) << LogText(log);
      EXPECT_EQ(Grid(output), previous);
      EXPECT_EQ(Stamp(output), stamp);
    }
  }
}

}  // namespace
}  // namespace tessarine::testing
