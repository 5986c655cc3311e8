// CLongArray and CDoubleArray.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

// xsi_doublearray.h needs CString declared before it.
#include "xsi_status.h"
#include "xsi_doublearray.h"
#include "xsi_longarray.h"

namespace XSI {
namespace {

// Both arrays keep their values in a buffer of their own, grown by doubling.
template <class T>
void Reserve(T*& values, LONG& capacity, LONG needed) {
  // The buffer never shrinks: a smaller request keeps it as it is. A request for 0 on a fresh
  // array also returns here, so values stays null until room is first needed.
  if (needed <= capacity) return;
  // Doubling saves a copy on most Add calls, and the larger of the two figures wins. An empty
  // array asked for 1 gets 8; one with capacity 8 asked for 20 gets 20, not 16.
  const LONG grown = std::max<LONG>(needed, capacity > 0 ? capacity * 2 : 8);
  T* larger = new T[grown];
  // The element count is not passed in, so the whole old capacity is copied. This has to come
  // before the delete[] below, which frees the source.
  if (values) std::copy(values, values + capacity, larger);
  delete[] values;
  values = larger;
  capacity = grown;
}

// Sets the count and gives new elements the value T(), which is zero for both element types. A
// negative size is refused before anything changes. With reset, the kept elements are zeroed as
// well.
template <class T>
CStatus ResizeValues(T*& values, LONG& count, LONG& capacity, LONG size, bool reset) {
  if (size < 0) return CStatus::InvalidArgument;
  Reserve(values, capacity, size);
  // Filling from the old count matters after a shrink, since the buffer still holds old values
  // there. Going from 5 to 2 and then to 4 zeroes elements 2 and 3 and keeps 0 and 1; with reset
  // all four become zero.
  if (size > count || reset) std::fill(values + (reset ? 0 : count), values + size, T());
  count = size;
  return CStatus::OK;
}

// Joins the values with commas and no spaces, and gives an empty string for an empty array. The
// format must suit T, because snprintf cannot check it.
template <class T>
CString ValuesText(const T* values, LONG count, const char* format) {
  std::string text;
  char buffer[64];
  for (LONG i = 0; i < count; ++i) {
    // snprintf never writes past the 64 characters and would cut a longer text; %.15g needs 22 at
    // most, as in -1.23456789012345e-308.
    std::snprintf(buffer, sizeof buffer, format, values[i]);
    if (i > 0) text += ",";
    text += buffer;
  }
  return CString(text.c_str());
}

}  // namespace

// Writes out the same member bodies for each array class, so a change here reaches both. The copy
// constructor sets a null buffer and zero capacity first because the assignment it calls passes
// them to Reserve. += and -= stop at the shorter array: adding two values to three changes the
// first two. Clear drops only the count and keeps the buffer. operator[] does no range check, so
// the caller must keep the index within 0 to count - 1. Attach copies the values, and the caller
// still owns its buffer.
#define XSI_VALUE_ARRAY(Class, T, format)                                                            \
  Class::Class(LONG size) : m_values(nullptr), m_count(0), m_capacity(0) { Resize(size, true); }    \
  Class::Class(const Class& other) : m_values(nullptr), m_count(0), m_capacity(0) { *this = other; } \
  Class::~Class() { delete[] m_values; }                                                             \
  Class& Class::operator=(const Class& other) {                                                      \
    if (this == &other) return *this;                                                                \
    Reserve(m_values, m_capacity, other.m_count);                                                    \
    if (other.m_count > 0) std::copy(other.m_values, other.m_values + other.m_count, m_values);      \
    m_count = other.m_count;                                                                         \
    return *this;                                                                                    \
  }                                                                                                  \
  Class& Class::operator+=(const Class& other) {                                                     \
    for (LONG i = 0; i < m_count && i < other.m_count; ++i) m_values[i] += other.m_values[i];        \
    return *this;                                                                                    \
  }                                                                                                  \
  Class& Class::operator-=(const Class& other) {                                                     \
    for (LONG i = 0; i < m_count && i < other.m_count; ++i) m_values[i] -= other.m_values[i];        \
    return *this;                                                                                    \
  }                                                                                                  \
  LONG Class::GetCount() const { return m_count; }                                                   \
  const T* Class::GetArray() const { return m_values; }                                              \
  const T& Class::operator[](LONG index) const { return m_values[index]; }                           \
  T& Class::operator[](LONG index) { return m_values[index]; }                                       \
  CStatus Class::Add(const T& value) {                                                               \
    Reserve(m_values, m_capacity, m_count + 1);                                                      \
    m_values[m_count++] = value;                                                                     \
    return CStatus::OK;                                                                              \
  }                                                                                                  \
  CStatus Class::Clear() {                                                                           \
    m_count = 0;                                                                                     \
    return CStatus::OK;                                                                              \
  }                                                                                                  \
  CStatus Class::Resize(LONG size) { return ResizeValues(m_values, m_count, m_capacity, size, false); } \
  CStatus Class::Resize(LONG size, bool reset) {                                                     \
    return ResizeValues(m_values, m_count, m_capacity, size, reset);                                 \
  }                                                                                                  \
  CStatus Class::Attach(T* values, LONG size) {                                                      \
    if (size < 0 || (size > 0 && values == nullptr)) return CStatus::InvalidArgument;                \
    Resize(size);                                                                                    \
    if (size > 0) std::copy(values, values + size, m_values);                                        \
    return CStatus::OK;                                                                              \
  }                                                                                                  \
  CStatus Class::Append(const Class& other) {                                                        \
    const LONG start = m_count;                                                                      \
    Resize(m_count + other.m_count);                                                                 \
    if (other.m_count > 0) std::copy(other.m_values, other.m_values + other.m_count, m_values + start); \
    return CStatus::OK;                                                                              \
  }                                                                                                  \
  bool Class::operator==(const Class& other) const {                                                 \
    return m_count == other.m_count && std::equal(m_values, m_values + m_count, other.m_values);     \
  }                                                                                                  \
  bool Class::operator!=(const Class& other) const { return !(*this == other); }                     \
  CString Class::GetAsText() const { return ValuesText(m_values, m_count, format); }

// 15 significant digits hide rounding noise, so 0.1 + 0.2 prints as 0.3, but the text does not
// always read back as the identical double.
XSI_VALUE_ARRAY(CLongArray, LONG, "%d")
XSI_VALUE_ARRAY(CDoubleArray, double, "%.15g")

#undef XSI_VALUE_ARRAY

}  // namespace XSI
