// The value type of a grid that a node makes or writes, chosen from the host
// data type of one of its value ports, and how a host value becomes a value
// of that grid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include <openvdb/openvdb.h>
#include <xsi_dataarray.h>
#include <xsi_dataarray2D.h>
#include <xsi_icenodecontext.h>
#include <xsi_value.h>
#include <xsi_vector3f.h>

#include "grid_types.h"
#include "port_values.h"

namespace tessarine {

// The host's float, bool, vector3, string and long values make float, bool,
// three-float vector, text and 32-bit integer grids; any other data type
// makes none.
enum class ValueTypeCode : std::int16_t {
  None = -1,
  Float = 0,
  Bool = 1,
  Vector3 = 2,
  String = 3,
  Long = 4,
};

// The data type number of a port that takes any of bool, long, float,
// vector3 and string.
constexpr ULONG kAnyValueDataType = 0x20017;

// The grid type of each code, in code order (Float first).
using CodeGridTypes =
    openvdb::TypeList<openvdb::FloatGrid, openvdb::BoolGrid, openvdb::Vec3SGrid, StringGrid, openvdb::Int32Grid>;

// The code of a host data type number.
ValueTypeCode ValueTypeCodeOf(ULONG hostDataType);

// The code of what the host reports at an input port: the type of the data
// set or wired there; a port that takes several types and holds no data
// reports its declared type, which gives None.
ValueTypeCode PortValueTypeCode(const XSI::ICENodeContext& context, ULONG port);

// Element 0 of an input port, read as the code's host type into a host
// value: 0, false, the zero vector or the empty text when the port holds no
// data. None acquires nothing and gives the empty value.
XSI::CValue ReadValueByCode(XSI::ICENodeContext& context, ULONG port, ValueTypeCode code);

// Stands for a type without making a value of it.
template <class T>
struct TypeTag {
  using type = T;
};

// ---------------------------------------------------------------- per element

// The host's input arrays of one code's type: one value per element
// (Single) and one sub-array per element (Nested).
template <class SingleArray, class NestedArray>
struct HostArrays {
  using Single = SingleArray;
  using Nested = NestedArray;
};

// The host arrays of each code, in code order (Float first).
using CodeHostArrays = std::tuple<HostArrays<XSI::CDataArrayFloat, XSI::CDataArray2DFloat>,
                                  HostArrays<XSI::CDataArrayBool, XSI::CDataArray2DBool>,
                                  HostArrays<XSI::CDataArrayVector3f, XSI::CDataArray2DVector3f>,
                                  HostArrays<XSI::CDataArrayString, XSI::CDataArray2DString>,
                                  HostArrays<XSI::CDataArrayLong, XSI::CDataArray2DLong>>;

// Host values of the five host types.
inline XSI::CValue HostValue(float value) { return XSI::CValue(value); }
inline XSI::CValue HostValue(bool value) { return XSI::CValue(value); }
inline XSI::CValue HostValue(LONG value) { return XSI::CValue(value); }
inline XSI::CValue HostValue(const XSI::MATH::CVector3f& value) { return XSI::CValue(value); }
inline XSI::CValue HostValue(const XSI::CString& value) { return XSI::CValue(value); }

// Element e of a per-element input array of a code's host type, as a host
// value: a constant array gives its one value for every element; an element
// the array does not hold (a port without data holds none) reads as 0,
// false, the zero vector or the empty text.
template <class Array>
XSI::CValue ElementValue(Array& values, ULONG e) {
  using Value = std::decay_t<decltype(values[0])>;
  ULONG index = 0;
  return LocateElement(values, e, index) ? HostValue(Value(values[index])) : HostValue(Value());
}

// The number of entries of sub-array e of a 2D input array (a constant array:
// of its one sub-array); 0 for a sub-array the array does not hold.
template <class Array>
ULONG SubArrayCount(Array& values, ULONG e) {
  ULONG index = 0;
  return LocateElement(values, e, index) ? values[index].GetCount() : 0;
}

// Sub-array e of a 2D input array (a constant array: its one sub-array),
// for an e that SubArrayCount gives entries for; HostValue(subArray[m]) is
// entry m as a host value.
template <class Array>
typename Array::Accessor SubArrayOf(Array& values, ULONG e) {
  ULONG index = 0;
  LocateElement(values, e, index);
  return values[index];
}

namespace value_type_code_detail {
template <class Action, std::size_t... Index>
bool WithHostArraysAt(std::int16_t code, Action& action, std::index_sequence<Index...>) {
  return ((code == static_cast<std::int16_t>(Index)
               ? (action(TypeTag<std::tuple_element_t<Index, CodeHostArrays>>{}), true)
               : false) ||
          ...);
}
}  // namespace value_type_code_detail

// Calls `action` with the TypeTag of the code's HostArrays; false, without a
// call, for None.
template <class Action>
bool WithHostArraysOf(ValueTypeCode code, Action&& action) {
  return value_type_code_detail::WithHostArraysAt(static_cast<std::int16_t>(code), action,
                                                  std::make_index_sequence<std::tuple_size_v<CodeHostArrays>>());
}

// ---------------------------------------------------------------- grid values

// A host value as a value of a grid of one of the code grid types.
template <class Value>
Value GridValueOf(const XSI::CValue& value) {
  if constexpr (std::is_same_v<Value, std::string>) {
    return std::string(static_cast<XSI::CString>(value).GetAsciiString());
  } else if constexpr (std::is_same_v<Value, openvdb::Vec3s>) {
    const XSI::MATH::CVector3f vector = static_cast<XSI::MATH::CVector3f>(value);
    return openvdb::Vec3s(vector.GetX(), vector.GetY(), vector.GetZ());
  } else if constexpr (std::is_same_v<Value, openvdb::Int32>) {
    return static_cast<openvdb::Int32>(static_cast<LONG>(value));
  } else {
    static_assert(std::is_same_v<Value, float> || std::is_same_v<Value, bool>, "not a value type of a code");
    return static_cast<Value>(value);
  }
}

namespace value_type_code_detail {
template <class Action, std::size_t... Index>
bool WithGridTypeAt(std::int16_t code, Action& action, std::index_sequence<Index...>) {
  return ((code == static_cast<std::int16_t>(Index)
               ? (action(TypeTag<typename CodeGridTypes::template Get<Index>>{}), true)
               : false) ||
          ...);
}
}  // namespace value_type_code_detail

// Calls `action` with the TypeTag of the code's grid type; false, without a
// call, for None.
template <class Action>
bool WithGridTypeOf(ValueTypeCode code, Action&& action) {
  return value_type_code_detail::WithGridTypeAt(static_cast<std::int16_t>(code), action,
                                                std::make_index_sequence<CodeGridTypes::Size>());
}

}  // namespace tessarine
