// What the plug-in registers, and what it exports.
#include <elf.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/graph_fixture.h"

namespace tessarine::testing {
namespace {

// Compares what the host recorded when the plug-in registered itself with tables written out here,
// then checks the unload message and the symbols the binary exports. Each port test passes PortRow
// entries to ExpectPorts, which finds the node by name and compares ports by position, so rows
// must stand in the order the node defines its ports. Defaults are compared in the JSON form that
// RegistrationJson produces, the other port attributes directly. The last two tests start from
// TESSARINE_PLUGIN_PATH instead: one loads and unloads a plug-in of its own, the other reads the
// file as ELF data.
const XSIHost::PluginRegistration& Registration() { return TessarinePlugin().Registration(); }

TEST(RegistrationTest, PluginIdentity) {
  // Narrow turns the host's strings into ones that compare with plain literals.
  EXPECT_EQ(host::Narrow(Registration().author), "Ardentine");
  EXPECT_EQ(host::Narrow(Registration().name), "Voxmarra");
  EXPECT_EQ(Registration().versionMajor, 1);
  EXPECT_EQ(Registration().versionMinor, 0);
}

TEST(RegistrationTest, NodesArriveInRegistrationOrder) {
  std::vector<std::string> names;
  for (const auto& node : Registration().nodes) names.push_back(host::Narrow(node->name));
  // Comparing whole vectors pins the order as well as the names, so a node that is added, dropped,
  // doubled or moved fails here.
  EXPECT_EQ(names, (std::vector<std::string>{"VDB_GridToMesh", "VDB_MeshToGrid", "VDB_GetGridData", "VDB_GetValueAtCoordinate", "VDB_ParticlesToGrid", "VDB_GridIO", "VDB_FillBoxGrid", "VDB_ChangeGridClass", "VDB_Noise", "VDB_AdvectLevelSet", "VDB_MorphologicalFilter", "VDB_RebuildLevelSet", "VDB_ResampleGrid", "VDB_Transform", "VDB_SetValueAtCoordinate", "VDB_Platonic", "VDB_CreateGrid", "VDB_CSG", "VDB_CopyGrid", "VDB_Morpher"}));
}

TEST(RegistrationTest, EveryNodeIsDefinedTheSameWay) {
  for (const auto& node : Registration().nodes) {
    // Names the node in failure messages, since the expectations below are the same for each pass
    // of the loop.
    SCOPED_TRACE(host::Narrow(node->name));
    EXPECT_EQ(host::Narrow(node->categories), "Open VDB");
    // The colour is a plain array, which would compare by address; copying its three elements into
    // a vector compares the values and prints them on failure.
    EXPECT_EQ(std::vector<LONG>(node->color, node->color + 3), (std::vector<LONG>{200, 200, 200}));
    EXPECT_EQ(node->threadingModel, 1);
    EXPECT_TRUE(node->failedCalls.empty());
    // An assertion rather than an expectation, because the next line indexes the first element. It
    // also ends the test, so later nodes are not looked at after such a failure.
    ASSERT_EQ(node->customTypes.size(), 1u);
    const auto& type = node->customTypes[0];
    EXPECT_EQ(host::Narrow(type.name), "VDBGridRef");
    EXPECT_EQ(host::Narrow(type.displayName), "VDBGridRef");
    EXPECT_EQ(host::Narrow(type.description), "VDBGrid reference");
    EXPECT_EQ(std::vector<LONG>({type.red, type.green, type.blue}), (std::vector<LONG>{190, 40, 40}));
    // Exactly one group, for the same reason: element 0 is read right below.
    ASSERT_EQ(node->portGroups.size(), 1u);
    EXPECT_EQ(node->portGroups[0].id, 100u);
    EXPECT_EQ(node->portGroups[0].minInstances, 1u);
    EXPECT_EQ(node->portGroups[0].maxInstances, 1u);
    for (const auto& port : node->ports) {
      // Group 100 is the one checked above. Outputs are not held to it, so their group value is
      // left open here.
      if (port.input) {
        EXPECT_EQ(port.group, 100u);
      }
      // Grid ports accept only the custom type registered above. Their structure and context are
      // both 1, which are also the PortRow defaults, so rows for grid ports can stop after the
      // default value.
      if (port.dataType == XSI::siICENodeDataCustomType) {
        EXPECT_EQ(port.customTypes, std::vector<XSI::CString>{L"VDBGridRef"});
        EXPECT_EQ(port.structure, 1u);
        EXPECT_EQ(port.context, 1u);
      }
    }
  }
}

// Port rows as the nodes' tables give them: id, script name, display name,
// data type, default (as the host shows it), structure and context, and the
// type, structure and context constraints (-1: none).
struct PortRow {
  // The id is not the position. VDB_MeshToGrid, for one, defines its ports in the order 0, 1, 4,
  // 5, 2, 6, 3, 7, 200.
  ULONG id;
  const char* scriptName;
  const char* displayName;
  ULONG dataType;
  // JSON text with a type tag next to the value, so a default given as float is told apart from
  // one given as double even where the port's data type is the same. The text null means no
  // default. ExpectPorts ignores this field for outputs, but a row still has to fill it to reach
  // the later fields.
  const char* defaultJson;
  // From here on a row may leave fields out. They are filled by position, so a row that needs a
  // later one must spell out those before it: a lone context constraint also needs structure,
  // context and the two other constraints.
  ULONG structure = 1;
  ULONG context = 1;
  // ULONG is unsigned, so -1 becomes its largest value, and rows that state it must use the same
  // cast.
  ULONG typeConstraint = ULONG(-1);
  ULONG structureConstraint = ULONG(-1);
  ULONG contextConstraint = ULONG(-1);
};

// Checks one node's ports against the rows, in order and in number. A failed assertion in here
// returns from this function only, so a test that calls it several times still goes on to its next
// node.
void ExpectPorts(const std::string& nodeName, const std::vector<PortRow>& rows) {
  auto node = TessarinePlugin().FindNode(nodeName);
  // The node pointer is used on the following lines, so a name that was not registered has to stop
  // here.
  ASSERT_TRUE(node);
  // Equal sizes are what make indexing both lists with the same i valid below. A port added to a
  // node therefore fails here first, before its attributes are compared.
  ASSERT_EQ(node->ports.size(), rows.size());
  // Defaults are compared as the host displays them, which needs the JSON form. It is built once
  // for the loop.
  const host::Json shown = host::RegistrationJson(Registration())["nodes"];
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& port = node->ports[i];
    // Labels failures with the expected script name, taken from the row and not from the port, so
    // a shifted order shows up as a run of mismatches under the names of the table.
    SCOPED_TRACE(nodeName + "." + rows[i].scriptName);
    EXPECT_EQ(port.id, rows[i].id);
    EXPECT_EQ(host::Narrow(port.scriptName), rows[i].scriptName);
    EXPECT_EQ(host::Narrow(port.displayName), rows[i].displayName);
    EXPECT_EQ(port.dataType, rows[i].dataType);
    EXPECT_EQ(port.structure, rows[i].structure);
    EXPECT_EQ(port.context, rows[i].context);
    EXPECT_EQ(port.typeConstraint, rows[i].typeConstraint);
    EXPECT_EQ(port.structureConstraint, rows[i].structureConstraint);
    EXPECT_EQ(port.contextConstraint, rows[i].contextConstraint);
    // The JSON lists the nodes in an array, so the entry is searched by name. Its ports are then
    // indexed with i, which relies on both forms keeping the same port order.
    for (const auto& entry : shown) {
      // Only inputs have their default compared; the null in an output's row is a placeholder.
      if (entry["name"] == nodeName && port.input) {
        // Parsing the row's text compares values and not spelling, so spaces or key order in the
        // table do not matter.
        EXPECT_EQ(entry["ports"][i]["default"], host::Json::parse(rows[i].defaultJson));
      }
    }
  }
}

// voxelSize and BandWidth share data type 4, yet their defaults are tagged double and float. The
// tag is where that difference is pinned. Center and Radius have no default.
TEST(RegistrationTest, PlatonicPorts) {
  ExpectPorts("VDB_Platonic", {
                                  {0, "Center", "Center", 16, "null"},
                                  {1, "Radius", "Radius", 4, "null"},
                                  {2, "voxelSize", "Voxel Size", 4, R"({"type": "double", "value": 0.1})"},
                                  {3, "BandWidth", "BandWidth", 4, R"({"type": "float", "value": 1.5})"},
                                  {4, "ConvertToFogvolume", "ConvertToFogvolume", 1, R"({"type": "bool", "value": true})"},
                                  {200, "outVDBGrid", "VDB Grid", 0x10000, "null"},
                              });
}

// The two widths, ids 4 and 5, come before the switch with id 2 that says whether they are in
// voxels. Sorting these rows by id would break the comparison by position.
TEST(RegistrationTest, MeshToGridPorts) {
  ExpectPorts("VDB_MeshToGrid",
              {
                  {0, "geometry", "Geometry", 1024, "null"},
                  {1, "voxelSize", "Voxel Size", 4, R"({"type": "double", "value": 0.1})"},
                  {4, "extWidth", "Exterior Width", 4, R"({"type": "double", "value": 2.0})"},
                  {5, "intWidth", "Interior Width", 4, R"({"type": "double", "value": 2.0})"},
                  {2, "BandWidthInVoxels", "BandWidthInVoxels", 1, R"({"type": "bool", "value": true})"},
                  {6, "gridName", "Grid Name", 0x20000, R"({"type": "string", "value": ""})"},
                  {3, "UnsignedDistanceField", "UnsignedDistanceField", 1, R"({"type": "bool", "value": false})"},
                  {7, "ConvertToFogvolume", "ConvertToFogvolume", 1, R"({"type": "bool", "value": true})"},
                  {200, "outVDBGrid", "VDB Grid", 0x10000, "null"},
              });
}

// The three point ports use each field of a row. For PointPosition the tail 1, 63, -1, 401, 402
// reads: structure 1, context 63, no type constraint, structure constraint 401, context constraint
// 402. All three name the same two constraints.
TEST(RegistrationTest, ParticlesToGridPorts) {
  ExpectPorts("VDB_ParticlesToGrid",
              {
                  {1, "gridName", "Grid Name", 0x20000, R"({"type": "string", "value": ""})"},
                  {0, "voxelSize", "Voxel Size", 4, R"({"type": "double", "value": 0.1})"},
                  {3, "BandWidth", "BandWidth", 4, R"({"type": "double", "value": 2.0})"},
                  {4, "BandWidthInVoxels", "BandWidthInVoxels", 1, R"({"type": "bool", "value": true})"},
                  {2, "ConvertToFogvolume", "ConvertToFogvolume", 1, R"({"type": "bool", "value": true})"},
                  {7, "PointPosition", "PointPosition", 16, "null", 1, 63, ULONG(-1), 401, 402},
                  {8, "PointRadius", "PointRadius", 4, "null", 1, 63, ULONG(-1), 401, 402},
                  {9, "PointVelocity", "PointVelocity", 16, "null", 1, 63, ULONG(-1), 401, 402},
                  {13, "RasterizeVelocity", "RasterizeVelocity", 1, R"({"type": "bool", "value": false})"},
                  {14, "VelocitySpacing", "VelocitySpacing", 4, R"({"type": "float", "value": 2.0})"},
                  {200, "outVDBGrid", "VDB Grid", 0x10000, "null"},
              });
}

// The trailing 2 is the structure, given from ActiveVoxelsPosition on; the rows above it keep the
// default of 1. The ids follow no order here, 201 comes before 200.
TEST(RegistrationTest, GetGridDataPorts) {
  ExpectPorts("VDB_GetGridData", {
                                     {0, "VDBGrid", "VDBGrid", 0x10000, "null"},
                                     {201, "GridName", "GridName", 0x20000, "null"},
                                     {200, "GridType", "GridType", 2, "null"},
                                     {204, "GridDataType", "GridDataType", 2, "null"},
                                     {203, "VoxelSize", "VoxelSize", 16, "null"},
                                     {202, "BoundingBox", "BoundingBox", 128, "null"},
                                     {214, "ActiveVoxelsPosition", "ActiveVoxelsPosition", 16, "null", 2},
                                     {250, "FloatData", "FloatData", 4, "null", 2},
                                     {251, "Vec3Data", "Vec3Data", 16, "null", 2},
                                     {252, "LongData", "LongData", 2, "null", 2},
                                     {253, "BoolData", "BoolData", 1, "null", 2},
                                     {254, "StringData", "StringData", 0x20000, "null", 2},
                                 });
}

// Script and display names differ for some ports, such as IsoVal and IsoValue or PartitionsNb and
// PartitionsCount. Both are checked, so renaming either one fails.
TEST(RegistrationTest, GridToMeshPorts) {
  ExpectPorts("VDB_GridToMesh", {
                                    {0, "VDBGrid", "VDBGrid", 0x10000, "null"},
                                    {3, "IsoVal", "IsoValue", 4, R"({"type": "double", "value": 0.5})"},
                                    {4, "Adaptivity", "Adaptivity", 4, R"({"type": "double", "value": 0.0})"},
                                    {6, "InvertPolygons", "InvertPolygons", 1, R"({"type": "bool", "value": false})"},
                                    {1, "PartitionsNb", "PartitionsCount", 2, R"({"type": "long", "value": 1})"},
                                    {2, "ActivePartitionID", "ActivePartitionID", 2, R"({"type": "long", "value": 0})"},
                                    {200, "PointPosition", "PointPosition", 16, "null", 2},
                                    {201, "PolygonalDesc", "PolygonalDescription", 2, "null", 2},
                                });
}

TEST(RegistrationTest, GridIOPorts) {
  // Shortens the rows below, where the two constraints before the context constraint must be
  // written out. The ports between the two grid ports have context constraint 402 and no other.
  constexpr ULONG kNone = ULONG(-1);
  ExpectPorts("VDB_GridIO",
              {
                  {0, "inVDBGrid", "In VDB Grid", 0x10000, "null"},
                  {2, "FilePath", "FilePath", 0x20000,
                   R"({"type": "string", "value": "[Project Path]/VDB_Grids/[Scene]"})", 1, 1, kNone, kNone, 402},
                  {4, "FileName", "FileName", 0x20000, R"({"type": "string", "value": "VDBGrids$F4"})", 1, 1, kNone,
                   kNone, 402},
                  {8, "GridName", "ReadingGridName", 0x20000, R"({"type": "string", "value": "density"})", 1, 1,
                   kNone, kNone, 402},
                  {9, "OverrideNameOnWriting", "OverrideNameOnWriting", 1, R"({"type": "bool", "value": true})", 1,
                   1, kNone, kNone, 402},
                  {5, "Frame", "Frame", 2, "null", 1, 1, kNone, kNone, 402},
                  {1, "Mode", "Mode", 2, R"({"type": "long", "value": 0})", 1, 1, kNone, kNone, 402},
                  {200, "outVDBGrid", "Out VDB Grid", 0x10000, "null"},
              });
}

// The last number in the BackgroundValue row, 400, is its type constraint. It follows an explicit
// structure and context of 1 because fields are filled in order.
TEST(RegistrationTest, CreateGridPorts) {
  ExpectPorts("VDB_CreateGrid", {
                                    {0, "TopoRefGrid", "Topo Reference Grid", 0x10000, "null"},
                                    {2, "BackgroundValue", "Background Value", 0x20017, "null", 1, 1, 400},
                                    {1, "voxelSize", "Voxel Size", 4, R"({"type": "double", "value": 0.1})"},
                                    {3, "gridName", "Grid Name", 0x20000, "null"},
                                    {200, "outVDBGrid", "VDB Grid", 0x10000, "null"},
                                });
  // The value port is made by the call that takes a minimum and a maximum, both empty.
  const host::Json shown = host::RegistrationJson(Registration());
  for (const auto& entry : shown["nodes"]) {
    // Nodes other than this one are passed over. If none had the name, nothing would be checked in
    // this loop, but the ExpectPorts call above would already have failed.
    if (entry["name"] != "VDB_CreateGrid") continue;
    // Index 1 is the port's place in the table above, not its id, which is 2.
    EXPECT_EQ(entry["ports"][1]["declaresRange"], true);
    EXPECT_EQ(entry["ports"][1]["minimum"], nullptr);
    EXPECT_EQ(entry["ports"][1]["maximum"], nullptr);
  }
}

TEST(RegistrationTest, CopyGridPorts) {
  ExpectPorts("VDB_CopyGrid", {
                                  {0, "inVDBGrid", "In VDB Grid", 0x10000, "null"},
                                  {101, "outVDBGrid", "Out VDB Grid", 0x10000, "null"},
                              });
}

// Float defaults such as 1.0 and 2.0 are exact in single precision and are written plainly; 0.8 is
// not, so its row carries the widened digits. NoiseType has the highest input id, 8, but stands
// second.
TEST(RegistrationTest, NoisePorts) {
  ExpectPorts("VDB_Noise",
              {
                  {0, "inVDBGrid", "In VDB Grid", 0x10000, "null"},
                  {8, "NoiseType", "Noise Type", 2, R"({"type": "long", "value": 0})"},
                  {1, "Seed", "Seed", 2, R"({"type": "long", "value": 12345})"},
                  {2, "Scale", "Scale", 16, R"({"type": "vector3", "value": [1.0, 1.0, 1.0]})"},
                  {3, "Amount", "Amount", 4, R"({"type": "float", "value": 1.0})"},
                  {4, "Time", "Time", 4, R"({"type": "float", "value": 0.0})"},
                  {5, "Lacunarity", "Lacunarity", 4, R"({"type": "float", "value": 2.0})"},
                  // 0.8 in single precision, as the host shows it
                  {6, "Persistence", "Persistence", 4, R"({"type": "float", "value": 0.80000001192092896})"},
                  {7, "NbOctaves", "NbOctaves", 2, R"({"type": "long", "value": 1})"},
                  {101, "outVDBGrid", "Out VDB Grid", 0x10000, "null"},
              });
}

TEST(RegistrationTest, LevelSetOperatorPorts) {
  ExpectPorts("VDB_ChangeGridClass", {
                                         {0, "inVDBGrid", "In VDB Grid", 0x10000, "null"},
                                         {1, "SDFtoFOG", "SDF to FOG", 1, R"({"type": "bool", "value": true})"},
                                         {101, "outVDBGrid", "Out VDB Grid", 0x10000, "null"},
                                     });
  // The rebuild tests lean on these defaults: widths of 1.5 voxels at a voxel size of 0.1 give the
  // band of 0.15 they expect, and 0.5 is the isosurface they look for in a fog volume.
  ExpectPorts("VDB_RebuildLevelSet",
              {
                  {0, "inVDBGrid", "In VDB Grid", 0x10000, "null"},
                  {1, "ExteriorWidth", "ExteriorWidth", 4, R"({"type": "float", "value": 1.5})"},
                  {2, "InteriorWidth", "InteriorWidth", 4, R"({"type": "float", "value": 1.5})"},
                  {3, "WidthInVoxels", "Width In Voxels", 1, R"({"type": "bool", "value": true})"},
                  {4, "IsoValue", "IsoValue", 4, R"({"type": "float", "value": 0.5})"},
                  {101, "outVDBGrid", "Out VDB Grid", 0x10000, "null"},
              });
  // Both float and double tags occur in this one node: voxel size and prune tolerance are float,
  // the two widths double.
  ExpectPorts("VDB_ResampleGrid",
              {
                  {0, "inVDBGrid", "In VDB Grid", 0x10000, "null"},
                  {1, "VoxelSize", "VoxelSize", 4, R"({"type": "float", "value": 0.5})"},
                  {2, "PruneTol", "Prune Tolerance", 4, R"({"type": "float", "value": 0.0})"},
                  {3, "extWidth", "Exterior Width", 4, R"({"type": "double", "value": 2.0})"},
                  {4, "intWidth", "Interior Width", 4, R"({"type": "double", "value": 2.0})"},
                  {101, "outVDBGrid", "Out VDB Grid", 0x10000, "null"},
              });
  ExpectPorts("VDB_CSG", {
                             {0, "inVDBA", "VDBGrid A", 0x10000, "null"},
                             {1, "inVDBB", "VDBGrid B", 0x10000, "null"},
                             {2, "Function", "Function", 2, R"({"type": "long", "value": 0})"},
                             {101, "outVDBGrid", "Out VDB Grid", 0x10000, "null"},
                         });
}

// Ids 250 to 254 have the same names and data types as in VDB_GetGridData, but structure 3 in
// place of 2 and context 63 in place of 1. They name the same constraints, 401 and 402, as the
// Positions input.
TEST(RegistrationTest, GetValueAtCoordinatePorts) {
  ExpectPorts("VDB_GetValueAtCoordinate", {
                                              {0, "VDBGrid", "VDBGrid", 0x10000, "null"},
                                              {1, "Positions", "Positions", 16, "null", 3, 63, ULONG(-1), 401, 402},
                                              {2, "IndexSpace", "IndexSpace", 1, R"({"type": "bool", "value": false})"},
                                              {250, "FloatData", "FloatData", 4, "null", 3, 63, ULONG(-1), 401, 402},
                                              {251, "Vec3Data", "Vec3Data", 16, "null", 3, 63, ULONG(-1), 401, 402},
                                              {252, "LongData", "LongData", 2, "null", 3, 63, ULONG(-1), 401, 402},
                                              {253, "BoolData", "BoolData", 1, "null", 3, 63, ULONG(-1), 401, 402},
                                              {254, "StringData", "StringData", 0x20000, "null", 3, 63, ULONG(-1), 401, 402},
                                              {255, "SDFVector", "SDFVector", 16, "null", 3, 63, ULONG(-1), 401, 402},
                                              {256, "SDFDirectionNorm", "SDFDirectionNorm", 16, "null", 3, 63, ULONG(-1), 401, 402},
                                          });
}

// Value shares only the context constraint 402 with Positions. Its type and structure constraints
// are both none, so both must be written as -1 to reach the last field.
TEST(RegistrationTest, SetValueAtCoordinatePorts) {
  ExpectPorts("VDB_SetValueAtCoordinate", {
                                              {0, "VDBGrid", "VDBGrid", 0x10000, "null"},
                                              {1, "Positions", "Positions", 16, "null", 3, 63, ULONG(-1), 401, 402},
                                              {2, "IndexSpace", "IndexSpace", 1, R"({"type": "bool", "value": false})"},
                                              {3, "Value", "Value", 0x20017, "null", 3, 63, ULONG(-1), ULONG(-1), 402},
                                              {200, "outVDBGrid", "VDB Grid", 0x10000, "null"},
                                          });
}

// The scheme ports that AdvectLevelSet and the Morpher share, ids 4 to 8.
const std::vector<PortRow> kSchemePorts = {
    {4, "AdvectionSpatialScheme", "AdvectionSpatialScheme", 2, R"({"type": "long", "value": 1})"},
    {5, "AdvectionTemporalScheme", "AdvectionTemporalScheme", 2, R"({"type": "long", "value": 1})"},
    {6, "RenormSteps", "RenormSteps", 2, R"({"type": "long", "value": 3})"},
    {7, "RenormSpatialScheme", "RenormSpatialScheme", 2, R"({"type": "long", "value": 1})"},
    {8, "RenormTemporalScheme", "RenormTemporalScheme", 2, R"({"type": "long", "value": 1})"},
};

// Builds a full table from a node's own leading rows: head, then the shared scheme rows, then the
// output. With a head of four rows that makes 4 + 5 + 1 = 10. The order matters because
// ExpectPorts compares by position.
std::vector<PortRow> WithSchemePorts(std::vector<PortRow> head) {
  // head is a by-value copy, so appending to it leaves the caller's rows and the shared table
  // unchanged.
  head.insert(head.end(), kSchemePorts.begin(), kSchemePorts.end());
  head.push_back({101, "outVDBGrid", "Out VDB Grid", 0x10000, "null"});
  return head;
}

// The head holds ids 0 to 3 and the shared rows go on from 4, so in this table position and id
// agree up to the output, which has id 101.
TEST(RegistrationTest, AdvectLevelSetPorts) {
  ExpectPorts("VDB_AdvectLevelSet",
              WithSchemePorts({
                  {0, "inVDBLSGrid", "In VDB LevelSet Grid", 0x10000, "null"},
                  {1, "inVDBVELGrid", "In VDB Velocity Grid", 0x10000, "null"},
                  {2, "Multithreaded", "Multithreaded", 1, R"({"type": "bool", "value": true})"},
                  // 0.04 in single precision, as the host shows it
                  {3, "AdvectionTimeStep", "AdvectionTimeStep", 4, R"({"type": "float", "value": 0.039999999105930328})"},
              }));
}

// BlendTime has the same default as AdvectionTimeStep, 0.04 widened from single precision. The
// shared rows must fit both nodes: if one node's scheme defaults change, it needs rows of its own.
TEST(RegistrationTest, MorpherPorts) {
  ExpectPorts("VDB_Morpher", WithSchemePorts({
                                 {0, "inVDBA", "VDBGrid A", 0x10000, "null"},
                                 {1, "inVDBB", "VDBGrid B", 0x10000, "null"},
                                 {2, "Multithreaded", "Multithreaded", 1, R"({"type": "bool", "value": true})"},
                                 {3, "BlendTime", "BlendTime", 4, R"({"type": "float", "value": 0.039999999105930328})"},
                             }));
}

// NbInterations is spelled as the node registers it, and the test compares the text exactly, so
// the spelling can change only in both places together. The port has id 2 but comes after ids 3
// and 4.
TEST(RegistrationTest, MorphologicalFilterPorts) {
  ExpectPorts("VDB_MorphologicalFilter",
              {
                  {0, "inVDBGrid", "In VDB Grid", 0x10000, "null"},
                  {1, "Op", "Function", 2, R"({"type": "long", "value": 0})"},
                  {3, "Radius", "Radius", 4, R"({"type": "float", "value": 1.0})"},
                  {4, "RadiusInVoxels", "RadiusInVoxels", 1, R"({"type": "bool", "value": false})"},
                  {2, "NbInterations", "NbInterations", 2, R"({"type": "long", "value": 3})"},
                  {101, "outVDBGrid", "Out VDB Grid", 0x10000, "null"},
              });
}

// The background value, id 1, is defined before the voxel size, id 0, and Dense, id 5, before ids
// 3 and 4. The positions used further down depend on this order.
TEST(RegistrationTest, FillBoxGridPorts) {
  ExpectPorts("VDB_FillBoxGrid", {
                                     {1, "BackgroundValue", "Background Value", 0x20017, "null", 1, 1, 400},
                                     {0, "voxelSize", "Voxel Size", 4, R"({"type": "double", "value": 0.1})"},
                                     {2, "Fillbox", "Fill Box", 1, R"({"type": "bool", "value": false})"},
                                     {5, "Dense", "Densify Box", 1, R"({"type": "bool", "value": false})"},
                                     {3, "BoxCorners", "Box Corners", 128, "null"},
                                     {4, "FillBoxValue", "Box Value", 0x20017, "null", 1, 1, 400},
                                     {6, "gridName", "Grid Name", 0x20000, "null"},
                                     {200, "outVDBGrid", "VDB Grid", 0x10000, "null"},
                                 });
  // Both value ports are made by the call that takes a minimum and a maximum, both empty.
  const host::Json shown = host::RegistrationJson(Registration());
  for (const auto& entry : shown["nodes"]) {
    if (entry["name"] != "VDB_FillBoxGrid") continue;
    // Positions in the table, not ids: 0 is BackgroundValue with id 1, and 5 is FillBoxValue with
    // id 4. A port inserted before either of them means changing these numbers too.
    for (int port : {0, 5}) {
      EXPECT_EQ(entry["ports"][port]["declaresRange"], true);
      EXPECT_EQ(entry["ports"][port]["minimum"], nullptr);
      EXPECT_EQ(entry["ports"][port]["maximum"], nullptr);
    }
  }
}

// Scale and Pivot have vector defaults that leave a grid as it is, ones and zeros. Translation has
// none, so its row says null and not a zero vector.
TEST(RegistrationTest, TransformPorts) {
  ExpectPorts("VDB_Transform", {
                                   {0, "inVDBGrid", "In VDB Grid", 0x10000, "null"},
                                   {1, "Translation", "Translation", 16, "null"},
                                   {2, "Scale", "Scale", 16, R"({"type": "vector3", "value": [1.0, 1.0, 1.0]})"},
                                   {3, "Pivot", "Pivot", 16, R"({"type": "vector3", "value": [0.0, 0.0, 0.0]})"},
                                   {101, "outVDBGrid", "Out VDB Grid", 0x10000, "null"},
                               });
}

// The one command, registered after the nodes, as its Init defines it.
TEST(RegistrationTest, TheFileInfoCommandIsDefinedByItsInit) {
  // Guards the two places below that read element 0, and fails if a second command is registered.
  ASSERT_EQ(Registration().commands.size(), 1u);
  const auto& command = *Registration().commands[0];
  EXPECT_EQ(host::Narrow(command.name), "VDBGetFileInfo");
  EXPECT_EQ(host::Narrow(command.scriptName), "VDBGetFileInfo");
  EXPECT_EQ(host::Narrow(command.categories), "");
  // Description, flags and arguments are taken from the JSON form, the names above from the record
  // itself.
  const host::Json shown = host::RegistrationJson(Registration())["commands"][0];
  EXPECT_EQ(shown["description"], "Create an instance of VDBGetFileInfo command");
  // The flags are an object keyed by the number as text. Comparing the whole object means that a
  // further flag fails as surely as a missing one.
  EXPECT_EQ(shown["flags"], host::Json::parse(R"({"8388608": true})"));
  EXPECT_EQ(shown["arguments"],
            host::Json::parse(R"([{"name": "VDBFilePath", "default": {"type": "string", "value": ""}}])"));
}

TEST(RegistrationTest, UnloadLogsOneVerboseLine) {
  // The log has to exist before the plug-in is loaded. The inner block then ends the Plugin's
  // life, which unloads it, before the lines are taken. A separate Plugin is used because the
  // other tests still need theirs loaded.
  host::Log log(false);
  { host::Plugin plugin(TESSARINE_PLUGIN_PATH); }
  const auto lines = log.Take();
  // One line in total, so loading and registering must add none to this log. The assertion also
  // protects the access to the first line.
  ASSERT_EQ(lines.size(), 1u) << LogText(lines);
  EXPECT_EQ(lines[0].severity, 16);
  EXPECT_EQ(lines[0].text, "Voxmarra has been unloaded.");
}

// The names in the plug-in's dynamic symbol table that it defines.
std::set<std::string> ExportedNames(const std::string& path) {
  // Binary mode, since the offsets below count raw bytes.
  std::ifstream file(path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being read as a function
  // declaration. The whole file is held in memory, so file offsets become plain offsets into the
  // buffer.
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The structures are laid over the bytes as they stand. The path must therefore name a readable
  // 64-bit ELF file in the byte order of the machine that runs the test.
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(bytes.data());
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(bytes.data() + header->e_shoff);
  // Holds copies of the names, because the buffer they are read from is gone once the function
  // returns. A name listed twice counts once.
  std::set<std::string> names;
  for (int s = 0; s < header->e_shnum; ++s) {
    // The dynamic table is what the loader resolves against. The full symbol table, if the file
    // has one, also lists internal names and is skipped.
    if (sections[s].sh_type != SHT_DYNSYM) continue;
    // For a symbol table, sh_link is the index of the section that holds its strings, and each
    // st_name is a byte offset into that section.
    const char* strings = bytes.data() + sections[sections[s].sh_link].sh_offset;
    const auto* symbols = reinterpret_cast<const Elf64_Sym*>(bytes.data() + sections[s].sh_offset);
    const size_t count = sections[s].sh_size / sizeof(Elf64_Sym);
    // Undefined symbols are imports, so they are left out, as are local and unnamed ones. Weak
    // symbols pass the test, so a weak definition that becomes visible counts as an export. Entry
    // 0, the reserved null symbol, drops out as undefined.
    for (size_t i = 0; i < count; ++i)
      if (symbols[i].st_shndx != SHN_UNDEF && ELF64_ST_BIND(symbols[i].st_info) != STB_LOCAL &&
          symbols[i].st_name != 0)
        names.insert(strings + symbols[i].st_name);
  }
  return names;
}

TEST(RegistrationTest, ExportsExactlyThePlainEntryPoints) {
  // Nodes mostly export Init, Evaluate and Term, with exceptions to keep in mind when editing:
  // VDB_GetGridData has no Term, VDB_GetValueAtCoordinate lists Evaluate alone, and the command
  // has Init and Execute.
  const std::set<std::string> expected = {
      "XSILoadPlugin",       "XSIUnloadPlugin",       "VDB_CopyGrid_Init", "VDB_CopyGrid_Evaluate",
      "VDB_CopyGrid_Term",   "VDB_Platonic_Init",     "VDB_Platonic_Evaluate", "VDB_Platonic_Term",
      "VDB_MeshToGrid_Init", "VDB_MeshToGrid_Evaluate", "VDB_MeshToGrid_Term",
      "VDB_GetGridData_Init", "VDB_GetGridData_Evaluate",
      "VDB_GridToMesh_Init", "VDB_GridToMesh_Evaluate", "VDB_GridToMesh_Term",
      "VDB_GridIO_Init",     "VDB_GridIO_Evaluate",   "VDB_GridIO_Term",
      "VDB_ParticlesToGrid_Init", "VDB_ParticlesToGrid_Evaluate", "VDB_ParticlesToGrid_Term",
      "VDB_CreateGrid_Init", "VDB_CreateGrid_Evaluate", "VDB_CreateGrid_Term",
      "VDB_Noise_Init",      "VDB_Noise_Evaluate",    "VDB_Noise_Term",
      "VDB_ChangeGridClass_Init", "VDB_ChangeGridClass_Evaluate", "VDB_ChangeGridClass_Term",
      "VDB_RebuildLevelSet_Init", "VDB_RebuildLevelSet_Evaluate", "VDB_RebuildLevelSet_Term",
      "VDB_ResampleGrid_Init", "VDB_ResampleGrid_Evaluate", "VDB_ResampleGrid_Term",
      "VDB_CSG_Init",        "VDB_CSG_Evaluate",      "VDB_CSG_Term",
      "VDB_AdvectLevelSet_Init", "VDB_AdvectLevelSet_Evaluate", "VDB_AdvectLevelSet_Term",
      "VDB_MorphologicalFilter_Init", "VDB_MorphologicalFilter_Evaluate", "VDB_MorphologicalFilter_Term",
      "VDB_Morpher_Init", "VDB_Morpher_Evaluate", "VDB_Morpher_Term",
      "VDB_FillBoxGrid_Init", "VDB_FillBoxGrid_Evaluate", "VDB_FillBoxGrid_Term",
      "VDB_Transform_Init",  "VDB_Transform_Evaluate", "VDB_Transform_Term",
      "VDBGetFileInfo_Init", "VDBGetFileInfo_Execute",
      "VDB_GetValueAtCoordinate_Evaluate",
      "VDB_SetValueAtCoordinate_Init", "VDB_SetValueAtCoordinate_Evaluate", "VDB_SetValueAtCoordinate_Term",
      // exported, though no node definition names them
      "VDB_GetValueAtIndex_Evaluate", "VDB_Debug_Evaluate",
  };
  // Set equality works in both directions: an entry point that goes missing fails, and so does a
  // helper or library symbol that becomes visible. A new node needs its entry points added to the
  // list above.
  EXPECT_EQ(ExportedNames(TESSARINE_PLUGIN_PATH), expected);
}

}  // namespace
}  // namespace tessarine::testing
