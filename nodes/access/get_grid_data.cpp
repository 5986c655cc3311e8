#include "nodes/access/get_grid_data.h"

#include <type_traits>

#include <xsi_dataarray.h>
#include <xsi_vector3f.h>

#include "core/grid_types.h"
#include "core/node_frame.h"

namespace tessarine {

namespace {

enum Port : ULONG {
  kInGrid = 0,
  kGridType = 200,
  kGridName = 201,
  kBoundingBox = 202,
  kVoxelSize = 203,
  kGridDataType = 204,
  kActiveVoxelsPosition = 214,
  kFloatData = 250,
  kVec3Data = 251,
  kLongData = 252,
  kBoolData = 253,
  kStringData = 254,
};

constexpr ULONG kArray = XSI::siICENodeStructureArray;

const NodeSpec kNode{L"VDB_GetGridData", L"VDB Get Grid Data", L"GETGRIDDATA",
                     {
                         GridInput(kInGrid, L"VDBGrid", L"VDBGrid"),
                         Output(kGridName, L"GridName", L"GridName", XSI::siICENodeDataString),
                         Output(kGridType, L"GridType", L"GridType", XSI::siICENodeDataLong),
                         Output(kGridDataType, L"GridDataType", L"GridDataType", XSI::siICENodeDataLong),
                         Output(kVoxelSize, L"VoxelSize", L"VoxelSize", XSI::siICENodeDataVector3),
                         Output(kBoundingBox, L"BoundingBox", L"BoundingBox", XSI::siICENodeDataMatrix33),
                         Output(kActiveVoxelsPosition, L"ActiveVoxelsPosition", L"ActiveVoxelsPosition",
                                XSI::siICENodeDataVector3, kArray),
                         Output(kFloatData, L"FloatData", L"FloatData", XSI::siICENodeDataFloat, kArray),
                         Output(kVec3Data, L"Vec3Data", L"Vec3Data", XSI::siICENodeDataVector3, kArray),
                         Output(kLongData, L"LongData", L"LongData", XSI::siICENodeDataLong, kArray),
                         Output(kBoolData, L"BoolData", L"BoolData", XSI::siICENodeDataBool, kArray),
                         Output(kStringData, L"StringData", L"StringData", XSI::siICENodeDataString, kArray),
                     }};

// The blank in "3= STAGGERED" is the node's own, kept as it is.
const wchar_t* const kGridTypesLegend = L"Grid types: 0=UNKNOWN | 1=LEVEL_SET | 2=FOG_VOLUME | 3= STAGGERED";
// The codes "GridDataType" writes.
const wchar_t* const kDataTypesLegend =
    L"Data types: 0=none | 1=bool | 2=float | 3=double | 4=int32 | 5=int64 | 6=vec3int | 7=vec3float | "
    L"8=vec3double | 9=string";

// The wording ("will clamping") is the node's own, kept as it is.
const wchar_t* const kTooManyVoxels =
    L"Too many voxels to display (>1GB), will clamping voxelcount to avoid XSI crash";

constexpr std::uint64_t kArrayByteLimit = std::uint64_t(1) << 30;
std::uint64_t arrayByteLimit = kArrayByteLimit;

// ---------------------------------------------------------------- input

enum class InputState { NoData, Invalid, Grid };

struct InputGrid {
  InputState state = InputState::NoData;
  openvdb::GridBase::ConstPtr grid;  // held for this evaluation only
};

// Element 0 of the grid input, read here without the self test: the node has
// no grid of its own.
InputGrid ReadInputGrid(XSI::ICENodeContext& context) {
  XSI::CDataArrayCustomType input(context, kInGrid);
  const GridElement element = ReadGridElement(input);
  switch (element.kind) {
    case GridElementKind::NoData:
    case GridElementKind::UnknownAddress:  // no record of this plug-in: nothing to read, and nothing to say
      return {InputState::NoData, nullptr};
    case GridElementKind::NullAddress:
      break;
    case GridElementKind::LiveRecord:
      if (element.record->grid) return {InputState::Grid, element.record->grid};
      break;
  }
  LogTagged(kNode.tag, L"Invalid grid object on input", XSI::siInfoMsg);
  return {InputState::Invalid, nullptr};
}

// ---------------------------------------------------------------- single outputs

// Doubles rounded to float, integers converted.
template <class Vector>
XSI::MATH::CVector3f HostVector(const Vector& vector) {
  return XSI::MATH::CVector3f(static_cast<float>(vector[0]), static_cast<float>(vector[1]),
                              static_cast<float>(vector[2]));
}

LONG DataTypeCode(const openvdb::GridBase& grid) {
  LONG code = 0;
  grid.apply<AllGridTypes>([&](const auto& typed) {
    code = static_cast<LONG>(AllGridTypes::Index<std::decay_t<decltype(typed)>> + 1);
  });
  return code;
}

// Rows: the active-voxel box's minimum coordinate in world space, the centre
// of the two mapped points, its maximum coordinate in world space.
XSI::MATH::CMatrix3f WorldBoundingBox(const openvdb::GridBase& grid) {
  const openvdb::CoordBBox box = grid.evalActiveVoxelBoundingBox();
  const openvdb::math::MapBase::ConstPtr map = grid.transform().baseMap();
  const openvdb::Vec3d min = map->applyMap(box.min().asVec3d());
  const openvdb::Vec3d max = map->applyMap(box.max().asVec3d());
  const openvdb::Vec3d rows[3] = {min, (min + max) * 0.5, max};
  XSI::MATH::CMatrix3f matrix;
  for (short row = 0; row < 3; ++row)
    for (short column = 0; column < 3; ++column) matrix.SetValue(row, column, static_cast<float>(rows[row][column]));
  return matrix;
}

void Put(XSI::CDataArrayString& output, const XSI::CString& value) { output.SetData(0, value); }

template <class T>
void Put(XSI::CDataArray<T>& output, const T& value) {
  if (output.GetCount() > 0) output[0] = value;
}

// Element 0 gets its first value, then, from a grid, what `read` gives.
template <class Array, class Value, class Read>
void ServeSingle(XSI::ICENodeContext& context, const Value& first, Read read) {
  Array output(context);
  Put(output, first);
  const InputGrid input = ReadInputGrid(context);
  if (input.state == InputState::Grid) Put(output, read(*input.grid));
}

// ---------------------------------------------------------------- array outputs

// The entries of an array output: one per active voxel, but no more than
// fit in the byte limit.
std::uint64_t EntryCount(const openvdb::GridBase& grid, std::uint64_t bytesPerEntry) {
  const std::uint64_t cap = ArrayEntryCap(bytesPerEntry);
  const std::uint64_t count = grid.activeVoxelCount();
  if (count <= cap) return count;
  LogTagged(kNode.tag, kTooManyVoxels, XSI::siWarningMsg);
  return cap;
}

// Visits the first `count` active voxels in the order of the tree's value-on
// walk, an active tile as each voxel it covers: visit(i, voxel, value).
template <class GridT, class Visit>
void ForEachActiveVoxel(const GridT& grid, std::uint64_t count, Visit&& visit) {
  ULONG i = 0;
  for (auto value = grid.tree().cbeginValueOn(); value && i < count; ++value) {
    if (value.isVoxelValue()) {
      visit(i++, value.getCoord(), *value);
      continue;
    }
    const openvdb::CoordBBox tile = value.getBoundingBox();
    for (auto voxel = tile.begin(); voxel && i < count; ++voxel) visit(i++, *voxel, *value);
  }
}

// Sub-array 0 of an array output, resized to n entries.
template <class Array>
class Entries {
 public:
  Entries(Array& output, ULONG n) : accessor_(output.Resize(0, n)) {}
  ULONG Count() const { return accessor_.GetCount(); }
  template <class Value>
  void Set(ULONG i, const Value& value) {
    if constexpr (std::is_same_v<Array, XSI::CDataArray2DBool>)
      accessor_.Set(i, value);  // booleans are set bit by bit
    else
      accessor_[i] = value;
  }

 private:
  typename Array::Accessor accessor_;
};

// Strings are set one by one through the host's string call.
template <>
class Entries<XSI::CDataArray2DString> {
 public:
  Entries(XSI::CDataArray2DString& output, ULONG n) : accessor_(output.Resize(0, n)) {}
  ULONG Count() const { return accessor_.GetCount(); }
  void Set(ULONG i, const XSI::CString& value) { accessor_.SetData(i, value); }

 private:
  XSI::CDataArray2DString::Accessor accessor_;
};

// A data output: from a grid of one of GridTypes, the converted value of each
// active voxel; from any other grid, the output's warning and no entries.
template <class GridTypes, class Array, class Convert>
void WriteValues(const openvdb::GridBase& grid, Array& output, std::uint64_t bytesPerEntry,
                 const wchar_t* wrongTypeWarning, Convert convert) {
  const std::uint64_t count = EntryCount(grid, bytesPerEntry);
  const bool taken = grid.apply<GridTypes>([&](const auto& typed) {
    Entries<Array> entries(output, static_cast<ULONG>(count));
    ForEachActiveVoxel(typed, entries.Count(),
                       [&](ULONG i, const openvdb::Coord&, const auto& value) { entries.Set(i, convert(value)); });
  });
  if (!taken) LogTagged(kNode.tag, wrongTypeWarning, XSI::siWarningMsg);
}

// No input data empties sub-array 0; an invalid grid leaves it as it is.
template <class Array, class Write>
void ServeArray(XSI::ICENodeContext& context, Write write) {
  Array output(context);
  const InputGrid input = ReadInputGrid(context);
  if (input.state == InputState::NoData)
    output.Resize(0, 0);
  else if (input.state == InputState::Grid)
    write(*input.grid, output);
}

void WriteFloatData(const openvdb::GridBase& grid, XSI::CDataArray2DFloat& output) {
  WriteValues<openvdb::TypeList<openvdb::FloatGrid, openvdb::DoubleGrid>>(
      grid, output, 4, L"Trying to get non-float or non-double value on float outport",
      [](auto value) { return static_cast<float>(value); });
}

void WriteVec3Data(const openvdb::GridBase& grid, XSI::CDataArray2DVector3f& output) {
  WriteValues<openvdb::TypeList<openvdb::Vec3DGrid, openvdb::Vec3SGrid, openvdb::Vec3IGrid>>(
      grid, output, 12, L"Trying to get non-vector3(3single,3double,3integer) value on vector3 outport",
      [](const auto& value) { return HostVector(value); });
}

void WriteLongData(const openvdb::GridBase& grid, XSI::CDataArray2DLong& output) {
  // An int64 keeps its low 32 bits.
  WriteValues<openvdb::TypeList<openvdb::Int32Grid, openvdb::Int64Grid>>(
      grid, output, 4, L"Trying to get non-integer value on integer outport",
      [](auto value) { return static_cast<LONG>(static_cast<std::uint32_t>(value)); });
}

void WriteBoolData(const openvdb::GridBase& grid, XSI::CDataArray2DBool& output) {
  WriteValues<openvdb::TypeList<openvdb::BoolGrid>>(grid, output, 1,
                                                     L"Trying to get non-bool value on bool outport",
                                                     [](bool value) { return value; });
}

void WriteStringData(const openvdb::GridBase& grid, XSI::CDataArray2DString& output) {
  WriteValues<openvdb::TypeList<StringGrid>>(grid, output, 16, L"Trying to get non-string value on string outport",
                                             [](const std::string& value) { return HostText(value); });
}

}  // namespace

std::uint64_t ArrayEntryCap(std::uint64_t bytesPerEntry) { return arrayByteLimit / bytesPerEntry; }

void SetArrayByteLimitForTests(std::uint64_t bytes) { arrayByteLimit = bytes ? bytes : kArrayByteLimit; }

void WriteActiveVoxelPositions(const openvdb::GridBase& grid, XSI::CDataArray2DVector3f& output) {
  grid.apply<AllGridTypes>([&](const auto& typed) {
    Entries<XSI::CDataArray2DVector3f> entries(output, static_cast<ULONG>(EntryCount(typed, 12)));
    const openvdb::math::MapBase::ConstPtr map = typed.transform().baseMap();
    ForEachActiveVoxel(typed, entries.Count(), [&](ULONG i, const openvdb::Coord& voxel, const auto&) {
      entries.Set(i, HostVector(map->applyMap(voxel.asVec3d())));
    });
  });
}

}  // namespace tessarine

using namespace tessarine;

XSI::CStatus VDB_GetGridData_Register(XSI::PluginRegistrar& registrar) { return RegisterNode(registrar, kNode); }

XSIPLUGINCALLBACK XSI::CStatus VDB_GetGridData_Init(XSI::CRef&) {
  return GuardCallback(kNode, []() -> XSI::CStatus {
    LogTagged(kNode.tag, kGridTypesLegend, XSI::siInfoMsg);
    LogTagged(kNode.tag, kDataTypesLegend, XSI::siInfoMsg);
    return XSI::CStatus::OK;
  });
}

// Every output is served on its own, from whatever grid the input refers to now.
XSIPLUGINCALLBACK XSI::CStatus VDB_GetGridData_Evaluate(XSI::ICENodeContext& context) {
  return GuardCallback(kNode, [&]() -> XSI::CStatus {
    switch (context.GetEvaluatedOutputPortID()) {
      case kGridName:
        ServeSingle<XSI::CDataArrayString>(context, XSI::CString(), [](const openvdb::GridBase& grid) {
          return HostText(grid.getName());
        });
        break;
      case kGridType:
        ServeSingle<XSI::CDataArrayLong>(context, LONG(0), [](const openvdb::GridBase& grid) {
          return static_cast<LONG>(grid.getGridClass());
        });
        break;
      case kGridDataType: ServeSingle<XSI::CDataArrayLong>(context, LONG(0), DataTypeCode); break;
      case kVoxelSize:
        ServeSingle<XSI::CDataArrayVector3f>(context, XSI::MATH::CVector3f(0.0f, 0.0f, 0.0f),
                                             [](const openvdb::GridBase& grid) {
                                               return HostVector(grid.transform().baseMap()->voxelSize());
                                             });
        break;
      case kBoundingBox: ServeSingle<XSI::CDataArrayMatrix3f>(context, XSI::MATH::CMatrix3f(), WorldBoundingBox); break;
      case kActiveVoxelsPosition: ServeArray<XSI::CDataArray2DVector3f>(context, WriteActiveVoxelPositions); break;
      case kFloatData: ServeArray<XSI::CDataArray2DFloat>(context, WriteFloatData); break;
      case kVec3Data: ServeArray<XSI::CDataArray2DVector3f>(context, WriteVec3Data); break;
      case kLongData: ServeArray<XSI::CDataArray2DLong>(context, WriteLongData); break;
      case kBoolData: ServeArray<XSI::CDataArray2DBool>(context, WriteBoolData); break;
      case kStringData: ServeArray<XSI::CDataArray2DString>(context, WriteStringData); break;
      default: break;  // not an output of this node
    }
    return XSI::CStatus::OK;
  });
}
