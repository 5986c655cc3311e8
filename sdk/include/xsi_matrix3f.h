// MATH::CMatrix3f: a 3x3 single-precision matrix, row by row. A default-made
// matrix is all zeros.
#pragma once

#include "xsi_math.h"

namespace XSI {
namespace MATH {

// Stores nine floats in a fixed 3x3 array, with no heap memory. The constructors go through Set or
// the assignment operator, so each new matrix starts with all its elements written. Access by row
// and column is range-checked, while the pointers from Get are not.
class SICPPSDKDECL CMatrix3f {
 public:
  CMatrix3f() { Set(0, 0, 0, 0, 0, 0, 0, 0, 0); }
  CMatrix3f(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21, float m22) {
    Set(m00, m01, m02, m10, m11, m12, m20, m21, m22);
  }
  CMatrix3f(const CMatrix3f& other) { *this = other; }
  ~CMatrix3f() {}
  CMatrix3f& operator=(const CMatrix3f& other) {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) m_Mat[r][c] = other.m_Mat[r][c];
    return *this;
  }

  // An index outside 0 to 2 gives 0.0 and no error, so the result cannot be told from a stored
  // zero.
  float GetValue(short row, short col) const {
    return row >= 0 && row < 3 && col >= 0 && col < 3 ? m_Mat[row][col] : 0.0f;
  }
  // An index outside 0 to 2 is ignored without notice.
  void SetValue(short row, short col, float value) {
    if (row >= 0 && row < 3 && col >= 0 && col < 3) m_Mat[row][col] = value;
  }
  CMatrix3f& SetIdentity() {
    Set(1, 0, 0, 0, 1, 0, 0, 0, 1);
    return *this;
  }
  void Set(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21, float m22) {
    const float values[9] = {m00, m01, m02, m10, m11, m12, m20, m21, m22};
    // Division gives the row and the remainder the column: i = 5 gives row 1, column 2, which is
    // m12.
    for (int i = 0; i < 9; ++i) m_Mat[i / 3][i % 3] = values[i];
  }
  void Set(const float values[3][3]) {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) m_Mat[r][c] = values[r][c];
  }
  void Get(float& m00, float& m01, float& m02, float& m10, float& m11, float& m12, float& m20, float& m21,
           float& m22) const {
    float* out[9] = {&m00, &m01, &m02, &m10, &m11, &m12, &m20, &m21, &m22};
    for (int i = 0; i < 9; ++i) *out[i] = m_Mat[i / 3][i % 3];
  }
  // Points at nine floats in row order, with element (r, c) at r * 3 + c. It is valid only as long
  // as the matrix lives.
  float* Get() { return &m_Mat[0][0]; }
  const float* Get() const { return &m_Mat[0][0]; }

  bool operator==(const CMatrix3f& other) const {
    // Compares exactly, with no tolerance, so rounding differences count. A NaN element makes a
    // matrix unequal even to itself.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        if (m_Mat[r][c] != other.m_Mat[r][c]) return false;
    return true;
  }
  bool operator!=(const CMatrix3f& other) const { return !(*this == other); }

 private:
  float m_Mat[3][3];
};

}  // namespace MATH
}  // namespace XSI
