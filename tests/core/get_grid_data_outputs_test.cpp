// GetGridData's outputs for grids of every value type, driven through its
// Evaluate callback with a record made here, and the 1 GB caps of its arrays.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/node_cache.h"
#include "log_capture.h"
#include "nodes/access/get_grid_data.h"
#include "support/sample_grids.h"
#include "xsi_host.h"

// Drives the node's Evaluate callback and checks what lands in its output arrays. Pull is the path
// they share: it puts a grid into the fixture's record, hands the record's address to the node as
// custom data, evaluates one port and returns that port's data. EntryTexts turns the data into
// strings, so that one table of cases can cover several value types. Positions and values come
// from separate evaluations and are paired by index, so both must walk the grid in the same order.
// The byte limit and the log carry over from one Pull to the next within a test.
XSIPLUGINCALLBACK XSI::CStatus VDB_GetGridData_Evaluate(XSI::ICENodeContext& context);

namespace tessarine {
namespace {

using XSIHost::Cell;
using XSIHost::PortData;

// Port IDs, which must equal those the node registers, because Pull looks its port up by them. The
// enum is unscoped so that its values convert to ULONG without a cast.
enum Output : ULONG {
  kGridType = 200,
  kGridName = 201,
  kGridDataType = 204,
  kPositions = 214,
  kFloatData = 250,
  kVec3Data = 251,
  kLongData = 252,
  kBoolData = 253,
  kStringData = 254,
};
// A grid's value type suits exactly one of these; the first test pulls the other four to see them
// refuse it.
const ULONG kDataOutputs[] = {kFloatData, kVec3Data, kLongData, kBoolData, kStringData};

const char* const kTooMany =
    "[VDB][GETGRIDDATA]: Too many voxels to display (>1GB), will clamping voxelcount to avoid XSI crash";

// Registers the node on the first call and gives the same definition on later ones. With nothing
// registered, at(0) throws instead of returning a null pointer.
std::shared_ptr<const XSIHost::NodeDefinition> Definition() {
  static XSIHost::PluginRegistration registration;
  // The initialiser of a static local runs once, which keeps a second call from registering the
  // node again.
  static const bool registered = [] {
    XSI::PluginRegistrar registrar = XSIHost::MakeRegistrar(registration);
    VDB_GetGridData_Register(registrar);
    return true;
  }();
  (void)registered;
  return registration.nodes.at(0);
}

// %g keeps six significant digits, so 16777217 becomes "1.67772e+07" and different floats can
// share a text. Checks that need the exact value read the floats themselves.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Entry i of sub-array 0 as text ("1", "1,2,3", "value 1"); empty for a sub-array never sized.
std::vector<std::string> EntryTexts(const PortData& data) {
  const Cell& cell = data.cells.at(0);
  std::vector<std::string> texts;
  for (ULONG i = 0; i < cell.count; ++i) {
    // Only the float and vector cases read through this pointer; the others take the bytes or
    // strings in their own way.
    const auto* floats = reinterpret_cast<const float*>(cell.bytes.data());
    switch (data.type) {
      case XSI::siICENodeDataFloat: texts.push_back(Number(floats[i])); break;
      case XSI::siICENodeDataVector3:
        // Vectors lie packed as three floats, so entry 2 is made of floats 6, 7 and 8.
        texts.push_back(Number(floats[3 * i]) + "," + Number(floats[3 * i + 1]) + "," + Number(floats[3 * i + 2]));
        break;
      case XSI::siICENodeDataLong: texts.push_back(std::to_string(reinterpret_cast<const LONG*>(cell.bytes.data())[i])); break;
      // Bools are stored as bits: here i counts bits, not bytes.
      case XSI::siICENodeDataBool: texts.push_back(XSIHost::GetBit(cell.bytes, i) ? "1" : "0"); break;
      case XSI::siICENodeDataString: texts.push_back(XSI::CString(cell.strings[i].c_str()).GetAsciiString()); break;
      default: ADD_FAILURE() << "unexpected data type " << data.type;
    }
  }
  return texts;
}

// For outputs with one value per element. It reads the first LONG without a size check, so the
// output must have been written.
LONG SingleLong(const PortData& data) { return *reinterpret_cast<const LONG*>(data.values.data()); }

// Turns a position text back into its voxel: "0.25,-0.25,0.5" with voxels of 0.25 gives (1, -1,
// 2). Rounding absorbs digits lost in the text. It holds only for a uniform scale without
// translation. A text that doesn't parse fails the test, but the coordinates not read stay 0 and
// the test goes on.
openvdb::Coord VoxelOf(const std::string& position, double voxelSize) {
  double x = 0, y = 0, z = 0;
  EXPECT_EQ(std::sscanf(position.c_str(), "%lf,%lf,%lf", &x, &y, &z), 3) << position;
  return openvdb::Coord::round(openvdb::Vec3d(x, y, z) / voxelSize);
}

class GetGridDataOutputsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { openvdb::initialize(); }
  // The node receives nothing but the record's address, so the address is entered as live before
  // any evaluation.
  GetGridDataOutputsTest() { AddLiveRecord(&record_); }
  ~GetGridDataOutputsTest() override {
    // Members are destroyed after this body, so the address is withdrawn while the record still
    // exists.
    RemoveLiveRecord(&record_);
    // The limit isn't held by the fixture; without this reset, a limit lowered in one test would
    // reach the next.
    SetArrayByteLimitForTests(0);
  }

  // One evaluation of an output of a node whose input refers to a record holding the grid.
  PortData Pull(ULONG port, const openvdb::GridBase::Ptr& grid) {
    // The record shares ownership of the grid until the next Pull replaces it.
    record_.grid = grid;
    const auto definition = Definition();
    PortData output = PortData::FreshOutput(*definition->FindPort(port, false), 1);
    XSIHost::NodeInstance instance(definition);
    XSIHost::Evaluation evaluation(instance, port, output, 1);
    const NodeGridCache* address = &record_;
    PortData input;
    input.present = true;
    input.type = XSI::siICENodeDataCustomType;
    input.constant = true;
    input.elementCount = 1;
    Cell element;
    // The element's payload is the pointer itself, not a copy of the record, and its count is in
    // bytes.
    element.bytes.resize(sizeof address);
    std::memcpy(element.bytes.data(), &address, sizeof address);
    element.count = sizeof address;
    input.cells.push_back(element);
    evaluation.BindInput(0, &input);
    XSI::ICENodeContext context = evaluation.Context();
    // Success is expected even when the node refuses the grid, since a refusal shows only as a
    // warning and an unsized array. ASSERT macros can't be used here because the function returns
    // a value.
    EXPECT_TRUE(VDB_GetGridData_Evaluate(context).Succeeded());
    // Every handle the callback takes must be given back by the time it returns.
    EXPECT_EQ(evaluation.UnreleasedHandles(), 0u);
    return output;
  }

  // Counts only lines equal to the whole text; a longer line that contains it doesn't count.
  int Lines(int severity, const std::string& text) const {
    int count = 0;
    for (const auto& [lineSeverity, line] : log_.lines) count += lineSeverity == severity && line == text ? 1 : 0;
    return count;
  }

  // Gathers lines across all evaluations of a test, so a test that counts the lines of one Pull
  // clears it first.
  testing::LogCapture log_;
  NodeGridCache record_;
};

// The sample grids hold Sample(i) at voxel (i, -i, 2i) for i = 1..5 and
// Sample(9) in an active tile of 8^3 voxels at (800, 0, 0); voxels of 0.25.
int SampleIndexAt(const openvdb::Coord& voxel) {
  for (int i = 1; i <= 5; ++i)
    if (voxel == openvdb::Coord(i, -i, 2 * i)) return i;
  // Both corners belong to the box, so 800 to 807 is eight voxels along x.
  const openvdb::CoordBBox tile(openvdb::Coord(800, 0, 0), openvdb::Coord(807, 7, 7));
  return tile.isInside(voxel) ? 9 : -1;
}

// The five single voxels and the 8^3 voxels of the tile, which the outputs list one by one.
constexpr int kSampleActiveVoxels = 5 + 512;

// Checks each entry against the voxel its position names, not against a fixed order. A vector
// sample has the components i, i + 1 and i + 2, so the tile's voxels show "9,10,11"; a bool sample
// is true for odd i.
TEST_F(GetGridDataOutputsTest, EveryValueTypeReachesItsOutputEntryByEntry) {
  const struct {
    const char* valueType;
    LONG code;
    ULONG output;
    std::string (*sample)(int i);  // Sample(i) as the output shows it
  } cases[] = {
      {"bool", 1, kBoolData, [](int i) { return std::string(i % 2 == 1 ? "1" : "0"); }},
      {"float", 2, kFloatData, [](int i) { return Number(i); }},
      {"double", 3, kFloatData, [](int i) { return Number(i); }},
      {"int32", 4, kLongData, [](int i) { return std::to_string(i); }},
      {"int64", 5, kLongData, [](int i) { return std::to_string(i); }},
      {"vec3i", 6, kVec3Data, [](int i) { return Number(i) + "," + Number(i + 1) + "," + Number(i + 2); }},
      {"vec3s", 7, kVec3Data, [](int i) { return Number(i) + "," + Number(i + 1) + "," + Number(i + 2); }},
      {"vec3d", 8, kVec3Data, [](int i) { return Number(i) + "," + Number(i + 1) + "," + Number(i + 2); }},
      {"string", 9, kStringData, [](int i) { return "value " + std::to_string(i); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.valueType);
    const openvdb::GridBase::Ptr grid = testing::MakeSampleGrid(c.valueType);
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->activeVoxelCount(), static_cast<openvdb::Index64>(kSampleActiveVoxels));
    EXPECT_EQ(SingleLong(Pull(kGridDataType, grid)), c.code);
    EXPECT_EQ(SingleLong(Pull(kGridType, grid)), 3);  // staggered
    EXPECT_EQ(Pull(kGridName, grid).strings.at(0), L"sample");

    const std::vector<std::string> positions = EntryTexts(Pull(kPositions, grid));
    const std::vector<std::string> values = EntryTexts(Pull(c.output, grid));
    ASSERT_EQ(positions.size(), static_cast<size_t>(kSampleActiveVoxels));
    ASSERT_EQ(values.size(), positions.size());
    // With 517 entries, each on an active voxel and none repeated, the output must cover every
    // active voxel exactly once.
    std::set<openvdb::Coord> seen;
    for (size_t i = 0; i < positions.size(); ++i) {
      const openvdb::Coord voxel = VoxelOf(positions[i], 0.25);
      const int sample = SampleIndexAt(voxel);
      ASSERT_NE(sample, -1) << "entry " << i << " at " << voxel << " is no active voxel";
      ASSERT_TRUE(seen.insert(voxel).second) << "entry " << i << " repeats " << voxel;
      ASSERT_EQ(values[i], c.sample(sample)) << "entry " << i << " at " << voxel;
    }

    // The other data outputs refuse the grid, each with its one warning, and stay unsized.
    for (const ULONG output : kDataOutputs) {
      if (output == c.output) continue;
      // Drops the lines of earlier evaluations, so that the count below belongs to this one.
      log_.lines.clear();
      const PortData refused = Pull(output, grid);
      // An array that was never sized differs from one sized to zero; a refusal must leave the
      // first.
      EXPECT_FALSE(refused.cells.at(0).resized) << output;
      ASSERT_EQ(log_.lines.size(), 1u) << output;
      EXPECT_EQ(log_.lines[0].first, 4);
      // rfind with position 0 tests for a prefix; the words after "non-" depend on the output.
      EXPECT_EQ(log_.lines[0].second.rfind("[VDB][GETGRIDDATA]: Trying to get non-", 0), 0u) << log_.lines[0].second;
    }
  }
}

TEST_F(GetGridDataOutputsTest, WideValuesAreNarrowedAsTheOutputsHoldThem) {
  const auto int64Grid = openvdb::Int64Grid::create();
  // Chosen around the 32-bit edge: 2^32 + 5 leaves 5, 2^31 turns into the lowest LONG, and -2^32 -
  // 7 leaves -7.
  const std::int64_t wide[] = {(std::int64_t(1) << 32) + 5, -1, std::int64_t(1) << 31, -(std::int64_t(1) << 32) - 7};
  for (int i = 0; i < 4; ++i) int64Grid->tree().setValue(openvdb::Coord(i, 0, 0), wide[i]);
  const auto doubleGrid = openvdb::DoubleGrid::create();
  doubleGrid->tree().setValue(openvdb::Coord(0, 0, 0), 0.1);
  // The step between floats just above 1 is about 1.2e-7, so the added 1e-12 vanishes and exactly
  // 1 remains.
  doubleGrid->tree().setValue(openvdb::Coord(1, 0, 0), 1.0 + 1e-12);
  const auto vec3iGrid = openvdb::Vec3IGrid::create();
  vec3iGrid->tree().setValue(openvdb::Coord(0, 0, 0), openvdb::Vec3i(-3, 16777217, 7));
  const auto vec3dGrid = openvdb::Vec3DGrid::create();
  vec3dGrid->tree().setValue(openvdb::Coord(0, 0, 0), openvdb::Vec3d(0.1, -0.2, 1e-12));

  // Values by voxel x, as texts of what the host array holds.
  const struct {
    const char* name;
    openvdb::GridBase::Ptr grid;
    ULONG output;
    std::vector<std::string> expected;
  } cases[] = {
      {"int64 keeps its low 32 bits", int64Grid, kLongData, {"5", "-1", "-2147483648", "-7"}},
      {"double rounds to float", doubleGrid, kFloatData, {Number(0.1f), "1"}},
      {"vec3i converts to floats", vec3iGrid, kVec3Data, {"-3,1.67772e+07,7"}},
      {"vec3d rounds to floats", vec3dGrid, kVec3Data, {Number(0.1f) + "," + Number(-0.2f) + "," + Number(1e-12f)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> positions = EntryTexts(Pull(kPositions, c.grid));
    const PortData values = Pull(c.output, c.grid);
    const std::vector<std::string> texts = EntryTexts(values);
    ASSERT_EQ(texts.size(), c.expected.size());
    ASSERT_EQ(positions.size(), c.expected.size());
    // Keyed by x because the walk's order is not assumed. A voxel missing from the output reads as
    // an empty string and fails the comparison.
    std::map<int, std::string> byVoxel;
    for (size_t i = 0; i < texts.size(); ++i) byVoxel[VoxelOf(positions[i], 1.0).x()] = texts[i];
    for (size_t x = 0; x < c.expected.size(); ++x) EXPECT_EQ(byVoxel[static_cast<int>(x)], c.expected[x]) << x;
  }
  // Exactly: 2^24 + 1 becomes the float 2^24, and 0.1 the float nearest to it.
  const PortData vectors = Pull(kVec3Data, vec3iGrid);
  // Index 1 is the y component of the only vector.
  EXPECT_EQ(reinterpret_cast<const float*>(vectors.cells.at(0).bytes.data())[1], 16777216.0f);
  const PortData floatData = Pull(kFloatData, doubleGrid);
  const Cell& single = floatData.cells.at(0);
  std::set<float> floats(reinterpret_cast<const float*>(single.bytes.data()),
                         reinterpret_cast<const float*>(single.bytes.data()) + single.count);
  EXPECT_EQ(floats, (std::set<float>{0.1f, 1.0f}));
}

// The cap is 2^30 divided by the entry size, rounded down: 2^30 / 12 is 89478485.33, which gives
// 89478485.
TEST_F(GetGridDataOutputsTest, TheCapsHoldWhatFitsInOneGigabyte) {
  const struct {
    std::uint64_t bytesPerEntry;
    std::uint64_t cap;
  } cases[] = {{12, 89478485}, {4, 268435456}, {1, 1073741824}, {16, 67108864}};
  for (const auto& c : cases) EXPECT_EQ(ArrayEntryCap(c.bytesPerEntry), c.cap) << c.bytesPerEntry << " bytes";
}

TEST_F(GetGridDataOutputsTest, AnOutputOverItsCapWarnsAndHoldsTheFirstEntriesOfTheWalk) {
  // With 1200 bytes an output holds 100 vectors, 300 floats or longs, 1200
  // bools or 75 strings: the sample grids' 517 voxels exceed all but the bools.
  const struct {
    const char* valueType;
    ULONG output;
    size_t entries;
  } cases[] = {
      {"float", kPositions, 100}, {"float", kFloatData, 300},        {"vec3s", kVec3Data, 100},
      {"int32", kLongData, 300},  {"bool", kBoolData, kSampleActiveVoxels}, {"string", kStringData, 75},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.valueType) + " at " + std::to_string(c.output));
    const openvdb::GridBase::Ptr grid = testing::MakeSampleGrid(c.valueType);
    // The previous case left the limit at 1200; the uncapped array is needed first, as the
    // reference.
    SetArrayByteLimitForTests(0);
    const std::vector<std::string> whole = EntryTexts(Pull(c.output, grid));
    ASSERT_EQ(whole.size(), static_cast<size_t>(kSampleActiveVoxels));
    log_.lines.clear();
    SetArrayByteLimitForTests(1200);
    const std::vector<std::string> capped = EntryTexts(Pull(c.output, grid));
    // False for the bools alone: their cap of 1200 is above 517, so they must come out whole and
    // without a warning.
    const bool clamped = c.entries < whole.size();
    EXPECT_EQ(Lines(4, kTooMany), clamped ? 1 : 0);
    EXPECT_EQ(log_.lines.size(), clamped ? 1u : 0u);
    ASSERT_EQ(capped.size(), c.entries);
    // Clamping cuts the end of the walk; it must not reorder or sample the entries.
    EXPECT_EQ(capped, std::vector<std::string>(whole.begin(), whole.begin() + c.entries));
  }
}

// The cap is checked before the type: 1200 bytes hold 300 longs, fewer than the 517 voxels, so the
// clamp warning comes first and the refusal second.
TEST_F(GetGridDataOutputsTest, AGridOfTheWrongTypeOverTheCapLogsBothWarnings) {
  SetArrayByteLimitForTests(1200);
  const PortData refused = Pull(kLongData, testing::MakeSampleGrid("float"));
  EXPECT_FALSE(refused.cells.at(0).resized);
  ASSERT_EQ(log_.lines.size(), 2u);
  EXPECT_EQ(log_.lines[0], std::make_pair(4, std::string(kTooMany)));
  EXPECT_EQ(log_.lines[1],
            std::make_pair(4, std::string("[VDB][GETGRIDDATA]: Trying to get non-integer value on integer outport")));
}

TEST_F(GetGridDataOutputsTest, ATileOfTheTopLevelGivesCappedEntriesInsideIt) {
  // One tile covers 4096^3 voxels: far over every cap, at no cost in memory.
  const auto grid = openvdb::FloatGrid::create();
  // Level 3 is the root's own level in this tree, so the tile is one entry there and no leaf is
  // allocated.
  grid->tree().addTile(3, openvdb::Coord(0), 0.5f, true);
  // The first factor is 64-bit because the product, 2^36, doesn't fit an int.
  ASSERT_EQ(grid->activeVoxelCount(), std::uint64_t(4096) * 4096 * 4096);
  // Room for 341 vectors of 12 bytes (4092 bytes) or 1024 floats.
  SetArrayByteLimitForTests(4096);
  const std::vector<std::string> positions = EntryTexts(Pull(kPositions, grid));
  const std::vector<std::string> values = EntryTexts(Pull(kFloatData, grid));
  // One warning from each of the two evaluations.
  EXPECT_EQ(Lines(4, kTooMany), 2);
  ASSERT_EQ(positions.size(), 341u);
  ASSERT_EQ(values.size(), 1024u);
  const openvdb::CoordBBox tile(openvdb::Coord(0), openvdb::Coord(4095));
  std::set<openvdb::Coord> seen;
  for (const std::string& position : positions) {
    const openvdb::Coord voxel = VoxelOf(position, 1.0);
    EXPECT_TRUE(tile.isInside(voxel)) << voxel;
    EXPECT_TRUE(seen.insert(voxel).second) << voxel;
  }
  EXPECT_EQ(values, std::vector<std::string>(1024, "0.5"));
}

}  // namespace
}  // namespace tessarine
