// MATH::CMatrix4f: a 4x4 single-precision matrix, row by row, for row vectors
// (the translation in row 3). A default-made matrix is all zeros.
#pragma once

#include "xsi_math.h"

namespace XSI {
namespace MATH {

// Stores sixteen floats in a fixed 4x4 array plus one byte, m_maskInfo, that travels with them.
// Set and SetValue clear that byte whenever they run, and assignment copies it along with the
// elements. CVector3f reads the elements through GetValue when it transforms a point.
class SICPPSDKDECL CMatrix4f {
 public:
  CMatrix4f() { Set(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); }
  CMatrix4f(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13, float m20,
            float m21, float m22, float m23, float m30, float m31, float m32, float m33) {
    Set(m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33);
  }
  // Assignment writes all the elements and m_maskInfo, so nothing is left uninitialised here.
  CMatrix4f(const CMatrix4f& other) { *this = other; }
  ~CMatrix4f() {}
  CMatrix4f& operator=(const CMatrix4f& other) {
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) m_fMat[r][c] = other.m_fMat[r][c];
    m_maskInfo = other.m_maskInfo;
    return *this;
  }

  // An index outside 0 to 3 gives 0.0 and no error, the same as a stored zero.
  float GetValue(short row, short col) const {
    return row >= 0 && row < 4 && col >= 0 && col < 4 ? m_fMat[row][col] : 0.0f;
  }
  void SetValue(short row, short col, float value) {
    if (row >= 0 && row < 4 && col >= 0 && col < 4) m_fMat[row][col] = value;
    // Runs even when the index was out of range and no element changed.
    m_maskInfo = 0;
  }
  CMatrix4f& SetIdentity() {
    Set(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return *this;
  }
  void Set(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13, float m20,
           float m21, float m22, float m23, float m30, float m31, float m32, float m33) {
    const float values[16] = {m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33};
    // Division gives the row and the remainder the column: i = 14 gives row 3, column 2, which is
    // m32, the z translation.
    for (int i = 0; i < 16; ++i) m_fMat[i / 4][i % 4] = values[i];
    m_maskInfo = 0;
  }
  void Set(const float values[4][4]) {
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) m_fMat[r][c] = values[r][c];
    m_maskInfo = 0;
  }
  void Get(float& m00, float& m01, float& m02, float& m03, float& m10, float& m11, float& m12, float& m13,
           float& m20, float& m21, float& m22, float& m23, float& m30, float& m31, float& m32, float& m33) const {
    float* out[16] = {&m00, &m01, &m02, &m03, &m10, &m11, &m12, &m13, &m20, &m21, &m22, &m23, &m30, &m31, &m32, &m33};
    for (int i = 0; i < 16; ++i) *out[i] = m_fMat[i / 4][i % 4];
  }
  // Points at sixteen floats in row order, with element (r, c) at r * 4 + c. For example, the x
  // translation is at offset 12. The pointer is valid only as long as the matrix lives.
  float* Get() { return &m_fMat[0][0]; }
  const float* Get() const { return &m_fMat[0][0]; }

  bool operator==(const CMatrix4f& other) const {
    // Only the elements are compared, exactly and with no tolerance. Matrices that differ just in
    // m_maskInfo are equal.
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        if (m_fMat[r][c] != other.m_fMat[r][c]) return false;
    return true;
  }
  bool operator!=(const CMatrix4f& other) const { return !(*this == other); }

 private:
  float m_fMat[4][4];
  // Set to 0 by Set and SetValue. A new method that writes elements should do the same, to keep to
  // this rule.
  unsigned char m_maskInfo;
};

}  // namespace MATH
}  // namespace XSI
