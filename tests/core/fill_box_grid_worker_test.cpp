// FillBoxGrid's box rule, change test and worker.
#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "core/grid_types.h"
#include "core/memory_guard.h"
#include "log_capture.h"
#include "nodes/sources/fill_box_grid.h"

namespace tessarine {
namespace {

// Follows a box from world-space corners to a filled grid. IndexBoxMatrix orders, clamps and
// scales the corners, and IndexBox turns them into inclusive integer coordinates. The change test
// stores the inputs in a record and the worker builds the grid from that record alone, so the
// change test has to run first. FilledTreeValues is checked separately for sparse and dense fills,
// and oversized fills must leave the record's previous grid and stamp in place.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr openvdb::Int32 kLowest = std::numeric_limits<openvdb::Int32>::min();
constexpr openvdb::Int32 kHighest = 0x7FFFF000 - 1;  // below the library's topmost root tile

// Row 0 is the lower corner, row 2 the upper one. Row 1 takes no part in the box but is stored and
// compared with the other inputs.
XSI::MATH::CMatrix3f Corners(openvdb::Vec3f lower, openvdb::Vec3f middle, openvdb::Vec3f upper) {
  XSI::MATH::CMatrix3f m;
  const openvdb::Vec3f rows[3] = {lower, middle, upper};
  for (short row = 0; row < 3; ++row)
    for (short col = 0; col < 3; ++col) m.SetValue(row, col, rows[row][col]);
  return m;
}

// Runs both conversion steps, with a zero middle row because the box does not depend on it.
openvdb::CoordBBox BoxOf(openvdb::Vec3f lower, openvdb::Vec3f upper, float voxelSize) {
  return IndexBox(IndexBoxMatrix(Corners(lower, {0, 0, 0}, upper), voxelSize));
}

// Both ends belong to the box, so corners 1 and 2 at voxel size 0.1 give indices 10 to 20, which
// is eleven voxels. Truncation goes toward zero: -2.25 / 0.5 is -4.5 and becomes -4, where
// rounding down would give -5.
TEST(FillBoxGridBoxTest, CornersBecomeAnInclusiveIndexBox) {
  const struct {
    const char* name;
    openvdb::Vec3f lower, upper;
    float voxelSize;
    openvdb::Coord min, max;
  } cases[] = {
      // The lower values become -1e-4 (index -0.001), which truncates to 0.
      {"all zero: one voxel", {0, 0, 0}, {0, 0, 0}, 0.1f, {0, 0, 0}, {0, 0, 0}},
      {"eleven voxels a side", {1, 1, 1}, {2, 2, 2}, 0.1f, {10, 10, 10}, {20, 20, 20}},
      {"truncated toward zero, not down", {-0.05f, -0.05f, -0.05f}, {0.3f, 0.3f, 0.3f}, 0.1f, {0, 0, 0}, {3, 3, 3}},
      {"negative corners", {-2.25f, -1.0f, -0.3f}, {-1.0f, 0.0f, 0.0f}, 0.5f, {-4, -2, 0}, {-2, 0, 0}},
      // Lower x above upper x: lower becomes 1 - 1e-4 (index 9.999), the box spans 9 and 10.
      {"wrong order", {5, 0, 0}, {1, 1, 1}, 0.1f, {9, 0, 0}, {10, 10, 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const openvdb::CoordBBox box = BoxOf(c.lower, c.upper, c.voxelSize);
    EXPECT_EQ(box.min(), c.min);
    EXPECT_EQ(box.max(), c.max);
  }
}

TEST(FillBoxGridBoxTest, MatrixHoldsIndexCornersAndRowOneAsGiven) {
  const XSI::MATH::CMatrix3f box = IndexBoxMatrix(Corners({1, 2, 3}, {7, kNaN, -9}, {4, 5, 6}), 0.5f);
  // Rows 0 and 2 are divided by the voxel size of 0.5, so 1 becomes 2 and 4 becomes 8, while row 1
  // keeps its values. The 0 in the middle is a filler that is not compared.
  const float expected[3][3] = {{2, 4, 6}, {7, 0, -9}, {8, 10, 12}};
  for (short row = 0; row < 3; ++row)
    for (short col = 0; col < 3; ++col) {
      if (row == 1 && col == 1) {
        // NaN is unequal to itself, so an equality check could not pass here.
        EXPECT_TRUE(std::isnan(box.GetValue(row, col)));
        continue;
      }
      EXPECT_EQ(box.GetValue(row, col), expected[row][col]) << row << ", " << col;
    }
}

TEST(FillBoxGridBoxTest, CornersOutsideTheFloatRangeOrNotNumbersAreClamped) {
  // A voxel size of 1 leaves the corner values unscaled, so the clamped values can be read
  // directly. Column 0 has a bad lower and an infinite upper value, column 1 the reverse, and
  // column 2 is ordinary, to show that the columns are handled separately.
  const XSI::MATH::CMatrix3f box =
      IndexBoxMatrix(Corners({kNaN, -kInf, 0}, {0, 0, 0}, {kInf, kNaN, 1}), 1.0f);
  EXPECT_EQ(box.GetValue(0, 0), -FLT_MAX);  // NaN lower
  EXPECT_EQ(box.GetValue(2, 0), FLT_MAX);   // infinite upper
  EXPECT_EQ(box.GetValue(0, 1), -FLT_MAX);  // infinite lower
  // The float spacing at this magnitude is far larger than 1e-4, so the sum rounds back to
  // -FLT_MAX and both corners coincide.
  EXPECT_EQ(box.GetValue(2, 1), -FLT_MAX + 1e-4f);  // NaN upper: just above the lower
  EXPECT_EQ(box.GetValue(0, 2), 0.0f);
  EXPECT_EQ(box.GetValue(2, 2), 1.0f);
}

TEST(FillBoxGridBoxTest, IndexValuesBeyondTheCoordinateRangeAreClamped) {
  // Converting an out-of-range float or NaN to an integer is undefined in C++, so the limits must
  // apply before the cast. The highest coordinate, 2147479551, has no exact float: 2147479552 is
  // the nearest one and has to be clamped down by one, while 2147479296 is in range and passes
  // unchanged. NaN becomes 0.
  const struct {
    float value;
    openvdb::Int32 coordinate;
  } cases[] = {
      {0.999f, 0},       {-0.999f, 0},    {-2.5f, -2},         {2.5f, 2},
      {1e6f, 1000000},   {3e9f, kHighest}, {-3e9f, kLowest},    {kInf, kHighest},
      {-kInf, kLowest},  {kNaN, 0},       {2147479552.0f, kHighest}, {-2147483648.0f, kLowest},
      {2147479296.0f, 2147479296},
  };
  for (const auto& c : cases) EXPECT_EQ(IndexCoordinate(c.value), c.coordinate) << c.value;
}

TEST(FillBoxGridBoxTest, TreeEstimateCountsNodesTheFillMakes) {
  // A box of one whole top-level tile: sparse makes one root tile, dense every leaf.
  const openvdb::CoordBBox tile(openvdb::Coord(0), openvdb::Coord(4095));
  EXPECT_EQ(FilledTreeValues(tile, false), 8.0);
  // The side of 4096 holds 512 leaves of 8 voxels, so there are 512^3 leaves with 512 values each.
  // Above them are 32768 lower inner nodes with 4096 entries, one upper inner node with 32768
  // entries, and 8 for the root entry.
  EXPECT_EQ(FilledTreeValues(tile, true), 512.0 * 512.0 * 512.0 * 512.0 + 32768.0 * 4096.0 + 32768.0 + 8.0);
  // One voxel: a leaf, its two parents and a root entry either way.
  const openvdb::CoordBBox voxel(openvdb::Coord(-1), openvdb::Coord(-1));
  // One voxel does not cover a whole leaf, so a sparse fill cannot use a tile and needs the full
  // path from root to leaf, 37384 in total.
  EXPECT_EQ(FilledTreeValues(voxel, false), 512.0 + 4096.0 + 32768.0 + 8.0);
  EXPECT_EQ(FilledTreeValues(voxel, true), FilledTreeValues(voxel, false));
  // An empty box makes nothing.
  EXPECT_EQ(FilledTreeValues(openvdb::CoordBBox(openvdb::Coord(1), openvdb::Coord(0)), true), 0.0);
}

// A record as the change test leaves it.
FillBoxGridCache& Stored(FillBoxGridCache& record, ValueTypeCode code, const XSI::CValue& background,
                         const XSI::CValue& boxValue, const XSI::MATH::CMatrix3f& corners, bool dense,
                         const XSI::CString& name = L"box", float voxelSize = 0.1f) {
  // The result can be ignored on a new record: its voxel size of -1 differs from the one given,
  // and a single difference stores every input.
  VDB_FillBoxGrid_InputsChanged(record, background, boxValue, IndexBoxMatrix(corners, voxelSize), name, true,
                                voxelSize, code, dense);
  return record;
}

// Fills the same box sparsely and densely and requires both grids to read alike, voxel by voxel.
// The host values go in through the record; outside and inside are the same values in the grid's
// own type, so their conversion is tested too.
template <class GridT>
void ExpectDenseAndSparseAlike(ValueTypeCode code, const XSI::CValue& background, const XSI::CValue& boxValue,
                               const typename GridT::ValueType& outside, const typename GridT::ValueType& inside) {
  openvdb::initialize();
  // Index box (-3, -1, 5) to (20, 17, 21): whole leaves inside, cut ones at its faces.
  const XSI::MATH::CMatrix3f corners = Corners({-0.3f, -0.1f, 0.5f}, {0, 0, 0}, {2.0f, 1.7f, 2.1f});
  FillBoxGridCache sparse, dense;
  VDB_FillBoxGrid_Compute(Stored(sparse, code, background, boxValue, corners, false));
  VDB_FillBoxGrid_Compute(Stored(dense, code, background, boxValue, corners, true));
  const auto a = openvdb::gridPtrCast<GridT>(sparse.grid);
  const auto b = openvdb::gridPtrCast<GridT>(dense.grid);
  ASSERT_TRUE(a && b);
  const openvdb::CoordBBox box(openvdb::Coord(-3, -1, 5), openvdb::Coord(20, 17, 21));
  // The box is 24 by 19 by 17 voxels, 7752 in all. Tiles count with the voxels they cover, so the
  // sparse and dense counts must agree.
  EXPECT_EQ(a->activeVoxelCount(), box.volume());
  EXPECT_EQ(b->activeVoxelCount(), box.volume());
  EXPECT_EQ(a->evalActiveVoxelBoundingBox(), box);
  EXPECT_EQ(b->evalActiveVoxelBoundingBox(), box);
  // Sparse has tiles where the box covers whole leaves; dense only leaves.
  EXPECT_GT(a->tree().activeTileCount(), 0u);
  // The whole leaves inside the box span x 0 to 15, y 0 to 15 and z 8 to 15. These four can be
  // tiles in the sparse grid, but the dense one must have them as voxels.
  EXPECT_EQ(b->tree().activeTileCount(), 0u);
  auto sparseAccess = a->getConstAccessor();
  auto denseAccess = b->getConstAccessor();
  // Two extra voxels on each side show a fill that spills over a face.
  const openvdb::CoordBBox around(box.min().offsetBy(-2), box.max().offsetBy(2));
  // Mismatches are counted and checked once, because the loop visits 28 * 23 * 21 = 13524
  // coordinates and could otherwise report a failure for each.
  size_t wrong = 0;
  for (auto ijk = around.begin(); ijk; ++ijk) {
    const bool in = box.isInside(*ijk);
    if (sparseAccess.isValueOn(*ijk) != in || denseAccess.isValueOn(*ijk) != in) ++wrong;
    if (!(sparseAccess.getValue(*ijk) == (in ? inside : outside))) ++wrong;
    if (!(denseAccess.getValue(*ijk) == (in ? inside : outside))) ++wrong;
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(a->background(), outside);
  EXPECT_EQ(a->getGridClass(), openvdb::GRID_FOG_VOLUME);
  EXPECT_EQ(b->getGridClass(), openvdb::GRID_FOG_VOLUME);
  EXPECT_EQ(a->getName(), "box");
  // The voxel size is stored as a float, so the expected value must be 0.1f widened to double; the
  // double 0.1 is a slightly different number.
  EXPECT_EQ(a->voxelSize(), openvdb::Vec3d(double(0.1f)));
}

// Background and box value differ in each case, so a swapped or unconverted value shows up. The
// braces end each trace before the next type begins.
TEST(FillBoxGridWorkerTest, DenseAndSparseFillAlikeForEveryValueType) {
  {
    SCOPED_TRACE("float");
    ExpectDenseAndSparseAlike<openvdb::FloatGrid>(ValueTypeCode::Float, XSI::CValue(-1.5f), XSI::CValue(2.5f), -1.5f, 2.5f);
  }
  {
    SCOPED_TRACE("bool");
    ExpectDenseAndSparseAlike<openvdb::BoolGrid>(ValueTypeCode::Bool, XSI::CValue(false), XSI::CValue(true), false, true);
  }
  {
    SCOPED_TRACE("vec3s");
    ExpectDenseAndSparseAlike<openvdb::Vec3SGrid>(ValueTypeCode::Vector3, XSI::CValue(XSI::MATH::CVector3f(1, 2, 3)),
                                                  XSI::CValue(XSI::MATH::CVector3f(-4, 0.5f, 6)),
                                                  openvdb::Vec3s(1, 2, 3), openvdb::Vec3s(-4, 0.5f, 6));
  }
  {
    SCOPED_TRACE("int32");
    ExpectDenseAndSparseAlike<openvdb::Int32Grid>(ValueTypeCode::Long, XSI::CValue(LONG(-7)), XSI::CValue(LONG(12)), -7, 12);
  }
  {
    SCOPED_TRACE("string");
    ExpectDenseAndSparseAlike<StringGrid>(ValueTypeCode::String, XSI::CValue(XSI::CString(L"outside")),
                                          XSI::CValue(XSI::CString(L"inside the box, a longer text")), "outside",
                                          "inside the box, a longer text");
  }
}

TEST(FillBoxGridWorkerTest, WithoutFillTheGridHasNoActiveVoxels) {
  openvdb::initialize();
  FillBoxGridCache record;
  // The box and its value are usable here, so only the fill flag, false, keeps voxels from being
  // activated.
  VDB_FillBoxGrid_InputsChanged(record, XSI::CValue(3.5f), XSI::CValue(1.0f), IndexBoxMatrix(Corners({0, 0, 0}, {0, 0, 0}, {1, 1, 1}), 0.25f),
                                L"", false, 0.25f, ValueTypeCode::Float, false);
  testing::LogCapture log;
  VDB_FillBoxGrid_Compute(record);
  const auto grid = openvdb::gridPtrCast<openvdb::FloatGrid>(record.grid);
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->activeVoxelCount(), 0u);
  EXPECT_EQ(grid->background(), 3.5f);
  EXPECT_TRUE(grid->transform().isLinear());
  EXPECT_EQ(grid->voxelSize(), openvdb::Vec3d(0.25));
  EXPECT_EQ(grid->getGridClass(), openvdb::GRID_FOG_VOLUME);
  // An empty name leaves the grid without one.
  EXPECT_FALSE((*grid)[openvdb::GridBase::META_GRID_NAME]);
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0].second, "[VDB][FILLBOX]: Stamped at=" + std::to_string(record.stamp));
}

TEST(FillBoxGridWorkerTest, WithoutAValueTypeNothingIsMadeOrLogged) {
  FillBoxGridCache record;
  record.grid = openvdb::FloatGrid::create();
  record.stamp = 9;
  // Kept to compare identity: the worker must leave this very grid in the record, not put an equal
  // one in its place.
  const openvdb::GridBase::Ptr previous = record.grid;
  // Storing the inputs does not touch the grid or the stamp, so both still hold the values set
  // above when the worker starts.
  Stored(record, ValueTypeCode::None, XSI::CValue(), XSI::CValue(), Corners({0, 0, 0}, {0, 0, 0}, {1, 1, 1}), false);
  testing::LogCapture log;
  VDB_FillBoxGrid_Compute(record);
  EXPECT_EQ(record.grid, previous);
  EXPECT_EQ(record.stamp, 9u);
  EXPECT_TRUE(log.lines.empty());
}

TEST(FillBoxGridWorkerTest, AFillTooLargeForMemoryIsRefusedAndThePreviousGridStays) {
  openvdb::initialize();
  // The dense case has about 10^12 voxels. The sparse ones are clamped to the coordinate range
  // along x but are only one or two voxels thick, so no leaf is covered whole and tiles cannot
  // help. Along x that needs about 2^32 / 8, or roughly 537 million, leaves of 512 values.
  const struct {
    const char* name;
    openvdb::Vec3f lower, upper;
    bool dense;
  } cases[] = {
      {"dense, 10^4 voxels a side", {0, 0, 0}, {1000, 1000, 1000}, true},
      {"sparse, to the 32-bit ends along x, thin along y and z", {-1e9f, 0, 0}, {1e9f, 0.1f, 0.1f}, false},
      {"sparse, infinite along x", {-kInf, 0, 0}, {kInf, 0, 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FillBoxGridCache record;
    record.grid = openvdb::FloatGrid::create();
    record.stamp = 9;
    // A refused fill must not cost the record its earlier result, so the old grid is held here for
    // comparison.
    const openvdb::GridBase::Ptr previous = record.grid;
    Stored(record, ValueTypeCode::Float, XSI::CValue(0.0f), XSI::CValue(1.0f), Corners(c.lower, {0, 0, 0}, c.upper), c.dense);
    testing::LogCapture log;
    VDB_FillBoxGrid_Compute(record);
    EXPECT_EQ(record.grid, previous);
    EXPECT_EQ(record.stamp, 9u);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].first, 4);
    // Only the start of the message is compared, which leaves the size figures after it open.
    EXPECT_EQ(log.lines[0].second.rfind("[VDB][FILLBOX]: Grid of about ", 0), 0u) << log.lines[0].second;
  }
}

TEST(FillBoxGridWorkerTest, AWideButWholeTileBoxFillsSparsely) {
  openvdb::initialize();
  // 4096^3 voxels in one root tile: a sparse fill is cheap, a dense one is refused.
  FillBoxGridCache sparse;
  // With a voxel size of 1 the upper corner 4095.5 truncates to 4095, so the box runs from 0 to
  // 4095 and covers the tile exactly. A box one voxel larger would need nodes beyond this tile.
  Stored(sparse, ValueTypeCode::Float, XSI::CValue(0.0f), XSI::CValue(1.0f), Corners({0, 0, 0}, {0, 0, 0}, {4095.5f, 4095.5f, 4095.5f}),
         false, L"box", 1.0f);
  testing::LogCapture log;
  VDB_FillBoxGrid_Compute(sparse);
  ASSERT_TRUE(sparse.grid);
  // The first factor is 64-bit because 4096^3 is 68719476736, which does not fit in 32 bits.
  EXPECT_EQ(sparse.grid->activeVoxelCount(), openvdb::Index64(4096) * 4096 * 4096);
  EXPECT_EQ(sparse.grid->baseTree().leafCount(), 0u);
}

// The calls build on one another: each compares with what the call before it stored, so their
// order matters. Most change a single argument, and a true result then shows that this argument
// takes part in the comparison.
TEST(FillBoxGridWorkerTest, ChangeTestStoresEveryValueOnAnyDifference) {
  FillBoxGridCache record;
  const XSI::MATH::CMatrix3f box = IndexBoxMatrix(Corners({0, 0, 0}, {1, 2, 3}, {1, 1, 1}), 0.1f);
  auto changed = [&](const XSI::CValue& background, const XSI::CValue& boxValue, const XSI::MATH::CMatrix3f& m,
                     const XSI::CString& name, bool fill, float voxelSize, ValueTypeCode code, bool dense) {
    return VDB_FillBoxGrid_InputsChanged(record, background, boxValue, m, name, fill, voxelSize, code, dense);
  };
  const XSI::CValue one(1.0f), two(2.0f);
  EXPECT_TRUE(changed(one, two, box, L"a", true, 0.1f, ValueTypeCode::Float, false));  // the first time
  EXPECT_FALSE(changed(one, two, box, L"a", true, 0.1f, ValueTypeCode::Float, false));
  XSI::MATH::CMatrix3f rowOne = box;
  // Row 1 does not move the box, yet a change there still counts as a changed input.
  rowOne.SetValue(1, 2, 3.5f);
  EXPECT_TRUE(changed(one, two, rowOne, L"a", true, 0.1f, ValueTypeCode::Float, false));
  EXPECT_EQ(record.box, rowOne);
  EXPECT_TRUE(changed(one, two, rowOne, L"a", true, 0.1f, ValueTypeCode::Float, true));
  EXPECT_TRUE(record.dense);
  EXPECT_TRUE(changed(one, one, rowOne, L"a", true, 0.1f, ValueTypeCode::Float, true));
  EXPECT_TRUE(changed(one, one, rowOne, L"b", true, 0.1f, ValueTypeCode::Float, true));
  EXPECT_TRUE(changed(one, one, rowOne, L"b", false, 0.1f, ValueTypeCode::Float, true));
  EXPECT_TRUE(changed(one, one, rowOne, L"b", false, 0.2f, ValueTypeCode::Float, true));
  // Background and type code change together here, from a float 1 to an integer 1. The repeated
  // call after it returns false, which shows that both were stored.
  EXPECT_TRUE(changed(XSI::CValue(LONG(1)), one, rowOne, L"b", false, 0.2f, ValueTypeCode::Long, true));
  EXPECT_FALSE(changed(XSI::CValue(LONG(1)), one, rowOne, L"b", false, 0.2f, ValueTypeCode::Long, true));
  EXPECT_EQ(record.gridName, XSI::CString(L"b"));
  EXPECT_EQ(record.voxelSize, 0.2f);
  EXPECT_EQ(record.valueType, ValueTypeCode::Long);
}

// The starting voxel size of -1 differs from any positive size, so the first change test with a
// real size reports a change even if the other inputs equal the defaults.
TEST(FillBoxGridWorkerTest, ANewRecordStartsWithTheZeroBox) {
  const FillBoxGridCache record;
  for (short row = 0; row < 3; ++row)
    for (short col = 0; col < 3; ++col) EXPECT_EQ(record.box.GetValue(row, col), 0.0f);
  EXPECT_EQ(record.voxelSize, -1.0f);
  EXPECT_TRUE(record.backgroundValue.IsEmpty());
  EXPECT_FALSE(record.grid);
}

}  // namespace
}  // namespace tessarine
