// The value type chosen from a host data type, and host values as grid values.
#include <gtest/gtest.h>

#include "core/value_type_code.h"

namespace tessarine {
namespace {

TEST(ValueTypeCodeTest, FiveHostTypesHaveACodeAndNoOtherHas) {
  // The codes are spelled as plain numbers, so renumbering the enumeration fails here. An expected
  // -1 means the host type has no code; the custom type, the 3x3 matrix, the any-value type and 0
  // all give it.
  const struct {
    ULONG hostType;
    int code;
  } cases[] = {
      {XSI::siICENodeDataFloat, 0},      {XSI::siICENodeDataBool, 1},       {XSI::siICENodeDataVector3, 2},
      {XSI::siICENodeDataString, 3},     {XSI::siICENodeDataLong, 4},       {kAnyValueDataType, -1},
      {XSI::siICENodeDataCustomType, -1}, {XSI::siICENodeDataMatrix33, -1}, {0, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(static_cast<int>(ValueTypeCodeOf(c.hostType)), c.code) << c.hostType;
}

TEST(ValueTypeCodeTest, EachCodeNamesItsGridType) {
  const struct {
    ValueTypeCode code;
    const char* gridType;
  } cases[] = {
      {ValueTypeCode::Float, "Tree_float_5_4_3"}, {ValueTypeCode::Bool, "Tree_bool_5_4_3"},
      {ValueTypeCode::Vector3, "Tree_vec3s_5_4_3"}, {ValueTypeCode::String, "Tree_string_5_4_3"},
      {ValueTypeCode::Long, "Tree_int32_5_4_3"},
  };
  for (const auto& c : cases) {
    std::string named;
    // The callback receives a tag object whose nested type is the grid class, which lets a
    // run-time code select a compile-time type. The result says whether the callback was called.
    EXPECT_TRUE(WithGridTypeOf(c.code, [&](auto type) { named = decltype(type)::type::gridType(); }));
    EXPECT_EQ(named, c.gridType);
  }
  // For None the function returns false and must leave the callback alone.
  EXPECT_FALSE(WithGridTypeOf(ValueTypeCode::None, [](auto) { ADD_FAILURE() << "called for None"; }));
}

TEST(ValueTypeCodeTest, HostValuesBecomeGridValues) {
  EXPECT_EQ(GridValueOf<float>(XSI::CValue(3.5f)), 3.5f);
  EXPECT_EQ(GridValueOf<bool>(XSI::CValue(true)), true);
  // Three different components, one of them negative, reveal a swapped order or a lost sign.
  EXPECT_EQ(GridValueOf<openvdb::Vec3s>(XSI::CValue(XSI::MATH::CVector3f(1, -2, 3))), openvdb::Vec3s(1, -2, 3));
  EXPECT_EQ(GridValueOf<openvdb::Int32>(XSI::CValue(LONG(-7))), -7);
  // Text is its ASCII form: other characters become '?'.
  EXPECT_EQ(GridValueOf<std::string>(XSI::CValue(L"caf\u00e9")), "caf?");
}

}  // namespace
}  // namespace tessarine
