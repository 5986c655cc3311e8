// The stand-in SDK's value types behave as the plug-in relies on.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "xsi_status.h"
#include "xsi_string.h"
#include "xsi_matrix3f.h"
#include "xsi_matrix4f.h"
#include "xsi_value.h"
#include "xsi_vector3f.h"

using XSI::CString;
using XSI::CValue;

TEST(CValueTest, KeepsTheTypeItWasMadeWith) {
  const struct {
    CValue value;
    CValue::DataType type;
  } cases[] = {
      {CValue(), CValue::siEmpty},
      {CValue(true), CValue::siBool},
      {CValue(LONG(-3)), CValue::siInt4},
      {CValue(1.5f), CValue::siFloat},
      {CValue(1.5), CValue::siDouble},
      {CValue(L"text"), CValue::siString},
      {CValue(XSI::MATH::CVector3f(1, 2, 3)), CValue::siVector3f},
      {CValue(static_cast<void*>(nullptr)), CValue::siPtr},
  };
  // The value's text is added to a failure message, as the table rows have no names.
  for (const auto& c : cases) EXPECT_EQ(c.value.m_t, c.type) << c.value.GetAsText().GetAsciiString();
}

// The numbers are written out as literals so that a reordered or renumbered enumeration fails
// here.
TEST(CValueTest, TypeNumbersAreTheHostsOwn) {
  EXPECT_EQ(CValue::siInt8, 10);
  EXPECT_EQ(CValue::siUInt8, 20);
  EXPECT_EQ(CValue::siPtr, 668);
  EXPECT_EQ(CValue::siVector3f, 801);
  EXPECT_EQ(CValue(LLONG(5)).m_t, CValue::siInt8);
  // A narrow literal must become a string. If no constructor took it directly, the language would
  // prefer converting the pointer to bool.
  EXPECT_EQ(CValue("narrow").m_t, CValue::siString);
}

// A plain C++ cast of NaN or of an out-of-range number to an integer is undefined. Here NaN
// becomes 0, numbers too large or too small stop at the limits of LONG, and fractions are cut off
// toward zero.
TEST(CValueTest, ConversionsOfNumbersThatDoNotFitAreDefined) {
  EXPECT_EQ(static_cast<LONG>(CValue(std::numeric_limits<float>::quiet_NaN())), 0);
  EXPECT_EQ(static_cast<LONG>(CValue(1e30)), std::numeric_limits<LONG>::max());
  EXPECT_EQ(static_cast<LONG>(CValue(-1e30f)), std::numeric_limits<LONG>::min());
  EXPECT_EQ(static_cast<LONG>(CValue(2.9)), 2);
}

// A default matrix is not the identity, so code that needs one has to call SetIdentity, which also
// returns the matrix for chaining.
TEST(MatrixTest, DefaultMatricesAreAllZeros) {
  const XSI::MATH::CMatrix3f m3;
  const XSI::MATH::CMatrix4f m4;
  for (short r = 0; r < 3; ++r)
    for (short c = 0; c < 3; ++c) EXPECT_EQ(m3.GetValue(r, c), 0.0f);
  for (short r = 0; r < 4; ++r)
    for (short c = 0; c < 4; ++c) EXPECT_EQ(m4.GetValue(r, c), 0.0f);
  XSI::MATH::CMatrix4f identity;
  EXPECT_EQ(identity.SetIdentity().GetValue(3, 3), 1.0f);
}

TEST(CValueTest, EqualityComparesTypeAndValue) {
  EXPECT_EQ(CValue(1.5f), CValue(1.5f));
  EXPECT_NE(CValue(1.5f), CValue(1.5));  // same number, other type
  EXPECT_NE(CValue(LONG(1)), CValue(true));
  EXPECT_EQ(CValue(), CValue());
  // Empty is a state of its own and does not equal a zero.
  EXPECT_NE(CValue(), CValue(LONG(0)));
  EXPECT_EQ(CValue(L"a"), CValue(CString(L"a")));
  EXPECT_NE(CValue(L"a"), CValue(L"b"));
  EXPECT_EQ(CValue(XSI::MATH::CVector3f(1, 2, 3)), CValue(XSI::MATH::CVector3f(1, 2, 3)));
  EXPECT_NE(CValue(XSI::MATH::CVector3f(1, 2, 3)), CValue(XSI::MATH::CVector3f(1, 2, 4)));
  // Both hold 0, so the inequality below shows that pointers are compared by address and not by
  // what they point at.
  int a = 0, b = 0;
  EXPECT_EQ(CValue(static_cast<void*>(&a)), CValue(static_cast<void*>(&a)));
  EXPECT_NE(CValue(static_cast<void*>(&a)), CValue(static_cast<void*>(&b)));
}

// Whole numbers held as doubles print without a decimal point, and small ones without an exponent.
// The float 1e-4f is not exactly 0.0001, so its text must be rounded to come out short.
TEST(CValueTest, TextFormsOfStampsAndDurations) {
  const struct {
    CValue value;
    const char* text;
  } cases[] = {
      {CValue(LONG(1234)), "1234"},
      {CValue(static_cast<LONG>(0xFFFFFFFFu)), "-1"},  // a 32-bit stamp shown signed
      {CValue(static_cast<LONG>(0x80000000u)), "-2147483648"},
      {CValue(1500 * 0.001), "1.5"},
      {CValue(0 * 0.001), "0"},
      {CValue(0.001), "0.001"},
      {CValue(1e-4f), "0.0001"},
      {CValue(true), "True"},
      {CValue(ULONG(4000000000u)), "4000000000"},
  };
  for (const auto& c : cases) EXPECT_STREQ(c.value.GetAsText().GetAsciiString(), c.text);
}

TEST(CValueTest, PointerComesBackUnchanged) {
  int target = 0;
  const CValue value(static_cast<void*>(&target));
  EXPECT_EQ(static_cast<void*>(value), &target);
  // Reading a pointer from an empty value gives null, so a caller can test the result without
  // checking the type first.
  EXPECT_EQ(static_cast<void*>(CValue()), nullptr);
}

TEST(CStringTest, AsciiViewReplacesWhatIsNotAscii) {
  EXPECT_STREQ(CString(L"VDBGrids0012.vdb").GetAsciiString(), "VDBGrids0012.vdb");
  // One wide character becomes one question mark, so the view keeps the length but cannot be
  // turned back into the original text.
  EXPECT_STREQ(CString(L"caf\u00e9").GetAsciiString(), "caf?");
  CString narrow;
  narrow.PutAsciiString("ValueError: half-width must be larger than one");
  EXPECT_EQ(narrow, CString(L"ValueError: half-width must be larger than one"));
  EXPECT_TRUE(CString().IsEmpty());
  // The parts add up to 6 + 1 + 3 characters.
  EXPECT_EQ((CString(L"[VDB][") + L"X" + L"]: ").Length(), 10u);
}

TEST(CStatusTest, CodesAreTheHostsOwn) {
  EXPECT_EQ(static_cast<ULONG>(XSI::CStatus::OK), 0u);
  EXPECT_EQ(static_cast<ULONG>(XSI::CStatus::Fail), 0x80004005u);
  EXPECT_TRUE(XSI::CStatus().Succeeded());
  EXPECT_FALSE(XSI::CStatus(XSI::CStatus::Fail).Succeeded());
  // False is a success too.
  EXPECT_TRUE(XSI::CStatus(XSI::CStatus::False).Succeeded());
  // Setting an empty string returns False, which Succeeded() accepts; only a comparison with the
  // code itself tells it from OK.
  EXPECT_EQ(CString().PutAsciiString(""), XSI::CStatus::False);
}
