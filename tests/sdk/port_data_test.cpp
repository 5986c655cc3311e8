// The stand-in SDK's node data as a plug-in sees it through its calls: user
// data, data arrays of every shape, custom-type data and its copies.
#include <cstring>

#include <gtest/gtest.h>

#include "xsi_context.h"
#include "xsi_string.h"
#include "xsi_dataarray.h"
#include "xsi_dataarray2D.h"
#include "xsi_host.h"
#include "xsi_doublearray.h"
#include "xsi_icegeometry.h"
#include "xsi_longarray.h"
#include "xsi_indexset.h"
#include "xsi_utils.h"

using namespace XSI;
using XSIHost::PortData;
using XSIHost::PortDefinition;

namespace {

// Every input built here is named "in" and every output "out", so names stay distinct only while a
// node has one port of each direction. The defaults describe a single value in the singleton
// context; tests of arrays or of many elements override them.
PortDefinition Port(ULONG id, bool input, ULONG type, ULONG structure = siICENodeStructureSingle,
                    ULONG context = siICENodeContextSingleton) {
  PortDefinition port;
  port.input = input;
  port.id = id;
  port.dataType = type;
  port.structure = structure;
  port.context = context;
  port.scriptName = input ? L"in" : L"out";
  return port;
}

// A node type with one input and one output, and an instance of it.
struct Node {
  // The order of the ports fixes their index: ports[0] is the input and ports[1] the output,
  // whatever ids they carry. Tests pass ports[1] to FreshOutput but name the port by its id, such
  // as 200, when they evaluate it.
  explicit Node(PortDefinition input, PortDefinition output) {
    // Filled through a pointer to non-const first, because the member that keeps the definition
    // only gives const access.
    auto def = std::make_shared<XSIHost::NodeDefinition>();
    def->ports = {input, output};
    definition = def;
    instance = std::make_unique<XSIHost::NodeInstance>(definition);
  }
  // Declared before the instance, so it is destroyed after it.
  std::shared_ptr<const XSIHost::NodeDefinition> definition;
  std::unique_ptr<XSIHost::NodeInstance> instance;
};

// Packs the floats into the raw byte buffer that port data uses: {1, 2, 3} gives elementCount 3
// and 12 bytes. The count follows the values, so a constant meant for several elements needs its
// elementCount raised by the caller.
PortData Floats(std::vector<float> values, bool constant) {
  PortData data;
  data.present = true;
  data.type = siICENodeDataFloat;
  data.constant = constant;
  data.elementCount = static_cast<ULONG>(values.size());
  data.values.resize(values.size() * sizeof(float));
  std::memcpy(data.values.data(), values.data(), data.values.size());
  return data;
}

}  // namespace

TEST(UserDataTest, EmptyBeforeInitAndUnchangedBetweenCallbacks) {
  Node node(Port(0, true, siICENodeDataFloat), Port(1, false, siICENodeDataFloat));
  CRef reference = node.instance->Ref();
  EXPECT_TRUE(Context(reference).GetUserData().IsEmpty());
  // Only the address of this local is stored and compared, so its value plays no part.
  int record = 0;
  Context(reference).PutUserData(CValue(static_cast<void*>(&record)));
  // A later callback of the same instance, through an evaluation.
  PortData output = PortData::FreshOutput(node.definition->ports[1], 1);
  // The arguments are the instance, the id of the output port to evaluate, the data that receives
  // the result, and the number of elements.
  XSIHost::Evaluation evaluation(*node.instance, 1, output, 1);
  ICENodeContext context = evaluation.Context();
  EXPECT_EQ(static_cast<void*>(context.GetUserData()), &record);
  // Another instance has its own.
  Node other(Port(0, true, siICENodeDataFloat), Port(1, false, siICENodeDataFloat));
  EXPECT_TRUE(Context(other.instance->Ref()).GetUserData().IsEmpty());
}

// No BindInput call is made, so port 0 stays without data for both the typed array and the
// custom-type array.
TEST(DataArrayTest, PortWithoutDataGivesNullPointerAndCountZero) {
  Node node(Port(0, true, siICENodeDataFloat), Port(1, false, siICENodeDataFloat));
  PortData output = PortData::FreshOutput(node.definition->ports[1], 1);
  XSIHost::Evaluation evaluation(*node.instance, 1, output, 1);
  ICENodeContext context = evaluation.Context();
  CDataArrayFloat input(context, 0);
  EXPECT_EQ(input.GetCount(), 0u);
  // Without data an element reads as the type's default value.
  EXPECT_EQ(input[0], 0.0f);
  CDataArrayCustomType custom(context, 0);
  const CDataArrayCustomType::TData* bytes = nullptr;
  // Starts at 1 so that the zero checked below must have been written by GetData.
  ULONG size = 1;
  custom.GetData(0, &bytes, size);
  EXPECT_EQ(bytes, nullptr);
  EXPECT_EQ(size, 0u);
}

// Runs the same checks on three stored values and on one stored value that counts as three.
// Readers see the same count and the same indices either way; only IsConstant and the values
// differ.
TEST(DataArrayTest, ConstantDataStandsForEveryElement) {
  Node node(Port(0, true, siICENodeDataFloat, 1, siICENodeContextAny), Port(1, false, siICENodeDataFloat));
  PortData perElement = Floats({1, 2, 3}, false);
  PortData constant = Floats({5}, true);
  // Floats set this to 1, the number of stored values. With 3, index 2 must read the single stored
  // 5 instead of going past the buffer.
  constant.elementCount = 3;
  for (PortData* data : {&perElement, &constant}) {
    PortData output = PortData::FreshOutput(node.definition->ports[1], 1);
    XSIHost::Evaluation evaluation(*node.instance, 1, output, 3);
    evaluation.BindInput(0, data);
    ICENodeContext context = evaluation.Context();
    CDataArrayFloat input(context, 0);
    ASSERT_EQ(input.GetCount(), 3u);
    EXPECT_EQ(input.IsConstant(), data == &constant);
    EXPECT_EQ(input[2], data == &constant ? 5.0f : 3.0f);
    // The index set is made from the input port and covers all three elements, so the filtered
    // index and the absolute index agree at each step.
    CIndexSet indices(context, 0);
    EXPECT_EQ(indices.GetFilteredCount(), 3u);
    ULONG visited = 0;
    for (CIndexSet::Iterator it = indices.Begin(); it.HasNext(); it.Next()) {
      EXPECT_EQ(it.GetIndex(), visited);
      EXPECT_EQ(it.GetAbsoluteIndex(), visited);
      // The per-element values are one more than their index: 1, 2, 3 at 0, 1, 2. The constant
      // gives 5 at each of them.
      EXPECT_EQ(input[it], data == &constant ? 5.0f : float(visited + 1));
      ++visited;
    }
    // Without this check a loop that ended early, or never ran, would pass unnoticed.
    EXPECT_EQ(visited, 3u);
  }
}

// The input does hold one float, yet a long array over it reports no elements instead of
// reinterpreting the float's bits as an integer.
TEST(DataArrayTest, ArrayOfTheWrongTypeGivesNoData) {
  Node node(Port(0, true, siICENodeDataFloat), Port(1, false, siICENodeDataFloat));
  PortData floats = Floats({1}, true);
  PortData output = PortData::FreshOutput(node.definition->ports[1], 1);
  XSIHost::Evaluation evaluation(*node.instance, 1, output, 1);
  evaluation.BindInput(0, &floats);
  ICENodeContext context = evaluation.Context();
  CDataArrayLong wrong(context, 0);
  EXPECT_EQ(wrong.GetCount(), 0u);
}

TEST(CustomTypeDataTest, OutputBytesStayReadableAfterTheCallback) {
  Node producer(Port(0, true, siICENodeDataFloat), Port(200, false, siICENodeDataCustomType));
  Node consumer(Port(0, true, siICENodeDataCustomType), Port(101, false, siICENodeDataCustomType));
  // Lives outside the block below, so the bytes remain after the producer's evaluation, context
  // and array are gone. The consumer then reads this same object as its input.
  PortData produced = PortData::FreshOutput(producer.definition->ports[1], 1);
  {
    XSIHost::Evaluation evaluation(*producer.instance, 200, produced, 1);
    ICENodeContext context = evaluation.Context();
    CDataArrayCustomType out(context);
    // Gives element 0 eight bytes and returns a pointer for writing them. The size has to be set
    // before anything is written.
    unsigned char* bytes = out.Resize(0, 8);
    ASSERT_NE(bytes, nullptr);
    // Byte i holds i + 1, so the last byte, at index 7, is 8.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(i + 1);
  }
  PortData consumed = PortData::FreshOutput(consumer.definition->ports[1], 1);
  XSIHost::Evaluation evaluation(*consumer.instance, 101, consumed, 1);
  evaluation.BindInput(0, &produced);
  ICENodeContext context = evaluation.Context();
  CDataArrayCustomType in(context, 0);
  const CDataArrayCustomType::TData* bytes = nullptr;
  ULONG size = 0;
  in.GetData(0, &bytes, size);
  ASSERT_EQ(size, 8u);
  EXPECT_EQ(bytes[7], 8);
  // A byte-exact copy to the consumer's own output.
  CDataArrayCustomType out(context);
  // The argument 0 names the input port to copy from; the consumer never handles the bytes or
  // their size itself.
  EXPECT_TRUE(out.CopyFrom(0).Succeeded());
  ASSERT_EQ(consumed.cells.size(), 1u);
  EXPECT_EQ(consumed.cells[0].bytes, produced.cells[0].bytes);
}

TEST(CustomTypeDataTest, CopyOfAnInputWithoutDataHasNoData) {
  Node node(Port(0, true, siICENodeDataCustomType), Port(200, false, siICENodeDataCustomType));
  PortData output = PortData::FreshOutput(node.definition->ports[1], 1);
  XSIHost::Evaluation evaluation(*node.instance, 200, output, 1);
  ICENodeContext context = evaluation.Context();
  CDataArrayCustomType out(context);
  // Gives the output eight bytes first, so the test shows that copying an input without data
  // replaces an earlier result. The copy counts as a success and the output ends up not present.
  out.Resize(0, 8);
  EXPECT_TRUE(out.CopyFrom(0).Succeeded());
  EXPECT_FALSE(output.present);
}

TEST(DataArray2DTest, SubArraysResizeToZeroAndNeverResizedOnesAreKnown) {
  Node node(Port(0, true, siICENodeDataFloat), Port(200, false, siICENodeDataVector3, siICENodeStructureArray));
  PortData output = PortData::FreshOutput(node.definition->ports[1], 1);
  // A fresh output already has its cell for element 0. The resized flag is what separates a cell
  // nobody touched from one deliberately set to zero items, as the count alone would be 0 for the
  // latter too.
  EXPECT_FALSE(output.cells.at(0).resized);
  XSIHost::Evaluation evaluation(*node.instance, 200, output, 1);
  ICENodeContext context = evaluation.Context();
  CDataArray2DVector3f out(context);
  ASSERT_EQ(out.GetCount(), 1u);
  CDataArray2DVector3f::Accessor points = out.Resize(0, 2);
  ASSERT_EQ(points.GetCount(), 2u);
  points[1].Set(1, 2, 3);
  EXPECT_EQ(output.cells[0].count, 2u);
  // One block of floats, three a point.
  EXPECT_EQ(reinterpret_cast<const float*>(output.cells[0].bytes.data())[5], 3.0f);
  // The accessor taken above is not used after this call, since it described the sub-array of two
  // points.
  out.Resize(0, 0);
  EXPECT_TRUE(output.cells[0].resized);
  EXPECT_EQ(output.cells[0].count, 0u);
}

TEST(StringDataTest, StringsAreSetOneByOne) {
  Node node(Port(0, true, siICENodeDataString), Port(200, false, siICENodeDataString, siICENodeStructureArray));
  PortData output = PortData::FreshOutput(node.definition->ports[1], 1);
  XSIHost::Evaluation evaluation(*node.instance, 200, output, 1);
  ICENodeContext context = evaluation.Context();
  CDataArray2DString out(context);
  CDataArray2DString::Accessor strings = out.Resize(0, 2);
  ASSERT_EQ(strings.GetCount(), 2u);
  // Strings go in through SetData with an index and a status. With two strings, index 1 is the
  // last valid one and index 2 is refused.
  EXPECT_TRUE(strings.SetData(1, L"second").Succeeded());
  EXPECT_FALSE(strings.SetData(2, L"beyond").Succeeded());
  EXPECT_EQ(output.cells[0].strings[1], L"second");
  // Reads back through the output array itself: element 0, then string 1 within it.
  EXPECT_EQ(out[0][1], CString(L"second"));
}

TEST(GeometryTest, GivesPointsTrianglesTransformationAndSubGeometries) {
  Node node(Port(0, true, siICENodeDataGeometry), Port(200, false, siICENodeDataCustomType));
  // Builds a group holding one triangle mesh, so the points, triangles and transformation are
  // reached through the sub-geometry and not through the group.
  auto mesh = std::make_shared<XSIHost::GeometryData>();
  mesh->type = CICEGeometry::siGroupType;
  XSIHost::GeometryData member;
  // Three points as consecutive x, y, z values, which is why nine numbers come back below and not
  // three.
  member.points = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  member.triangles = {0, 1, 2};
  // Index 12 is row 3, column 0 of a 4 by 4 matrix stored row by row (3 * 4 + 0), so the
  // translation sits in the last row.
  member.transformation[12] = 5;  // translation in x
  // This stores a copy, so the member has to be complete before it is added.
  mesh->subGeometries.push_back(member);
  PortData geometry;
  geometry.present = true;
  geometry.type = siICENodeDataGeometry;
  geometry.constant = true;
  geometry.elementCount = 1;
  geometry.geometry = mesh;
  PortData output = PortData::FreshOutput(node.definition->ports[1], 1);
  XSIHost::Evaluation evaluation(*node.instance, 200, output, 1);
  evaluation.BindInput(0, &geometry);
  ICENodeContext context = evaluation.Context();
  CICEGeometry group(context, 0);
  EXPECT_EQ(group.GetGeometryType(), 1);
  ASSERT_EQ(group.GetSubGeometryCount(), 1u);
  CICEGeometry sub = group.GetSubGeometry(0);
  // The member's type was never assigned, so 2 is what geometry data has by default.
  EXPECT_EQ(sub.GetGeometryType(), 2);
  CDoubleArray points;
  sub.GetPointPositions(points);
  EXPECT_EQ(points.GetCount(), 9);
  CLongArray triangles;
  sub.GetTrianglePointIndices(triangles);
  EXPECT_EQ(triangles[2], 2);
  MATH::CMatrix4f transformation;
  sub.GetTransformation(transformation);
  EXPECT_EQ(transformation.GetValue(3, 0), 5.0f);
  // The node has no port 7; the geometry can still be constructed and reports type 0.
  EXPECT_EQ(CICEGeometry(context, 7).GetGeometryType(), 0);
}

TEST(UtilsTest, ResolvesTheHostsTokens) {
  XSIHost::SetPathSettings({L"/projects/p", L"Shot"});
  EXPECT_EQ(CUtils::ResolveTokenString(L"[Project Path]/VDB_Grids/[Scene]", CTime(), false),
            CString(L"/projects/p/VDB_Grids/Shot"));
  // The two arrays run in parallel: the value at an index replaces the token at the same index.
  // The caller's [Take] and the host's [Scene] are resolved in the same pass.
  CStringArray tokens, values;
  tokens.Add(L"Take");
  values.Add(L"3");
  EXPECT_EQ(CUtils::ResolveTokenString(L"[Take]-[Scene]", CTime(), false, tokens, values), CString(L"3-Shot"));
  EXPECT_EQ(CUtils::Slash(), CString(L"/"));
  // A resolved path is absolute, with the host's tokens replaced.
  const CString resolved = CUtils::ResolvePath(L"[Scene]/file.vdb");
  EXPECT_EQ(resolved.GetWideString()[0], L'/');
  const std::wstring text = resolved.GetWideString();
  // The expected ending is 14 characters long. Only the ending is compared, because the folder
  // that a relative path is resolved against is not set by this test.
  EXPECT_EQ(text.substr(text.size() - 14), L"/Shot/file.vdb");
  // The "." step is dropped and "b/.." cancels out, leaving /a/c.vdb.
  EXPECT_EQ(CUtils::ResolvePath(L"/a/./b/../c.vdb"), CString(L"/a/c.vdb"));
}

TEST(UtilsTest, AnUnknownTokenGivesAnEmptyResult) {
  XSIHost::SetPathSettings({L"/projects/p", L"Shot"});
  std::vector<std::pair<CString, int>> logged;
  // The sink writes into the local vector by reference, so it must be removed before this function
  // returns.
  XSIHost::SetLogSink([&](const CString& text, int severity) { logged.emplace_back(text, severity); });
  // One unknown token empties the whole result, including the part that [Project Path] could have
  // supplied.
  EXPECT_TRUE(CUtils::ResolveTokenString(L"[Project Path]/[NoSuchToken]", CTime(), false).IsEmpty());
  EXPECT_TRUE(logged.empty());
  // Verbose: the failure is logged as an error.
  EXPECT_TRUE(CUtils::ResolveTokenString(L"[NoSuchToken]", CTime(), true).IsEmpty());
  // Done before the ASSERT below, which returns from the test when it fails and would otherwise
  // leave the sink pointing at a destroyed vector.
  XSIHost::SetLogSink(nullptr);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].second, siErrorMsg);
  // Text without tokens, and brackets that close nothing, stay as they are.
  EXPECT_EQ(CUtils::ResolveTokenString(L"/tmp/a[b", CTime(), false), CString(L"/tmp/a[b"));
}

TEST(BoolArrayTest, ElementsAreBitsWrittenWithSet) {
  Node node(Port(0, true, siICENodeDataBool, 1, siICENodeContextAny),
            Port(1, false, siICENodeDataBool, siICENodeStructureSingle, siICENodeContextAny));
  // Forty elements need more than one 32-bit word, so the test reaches past the first: two words,
  // or 8 bytes.
  PortData output = PortData::FreshOutput(node.definition->ports[1], 40);
  XSIHost::Evaluation evaluation(*node.instance, 1, output, 40);
  ICENodeContext context = evaluation.Context();
  CDataArrayBool out(context);
  ASSERT_EQ(out.GetCount(), 40u);
  out.Set(0, true);
  out.Set(33, true);
  EXPECT_TRUE(out[33]);
  EXPECT_FALSE(out[32]);
  // Bit i % 32 of word i / 32.
  ASSERT_EQ(output.values.size(), 8u);
  // Element 33 is bit 1 of word 1, so that word is exactly 2. The exact value also shows that no
  // neighbouring bit was set.
  EXPECT_EQ(reinterpret_cast<const ULONG*>(output.values.data())[1], 2u);
  EXPECT_TRUE(XSIHost::GetBit(output.values, 0));
}
