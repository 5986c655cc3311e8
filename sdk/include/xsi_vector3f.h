// MATH::CVector3f: three single-precision components.
#pragma once

#include "xsi_math.h"
#include "xsi_matrix3f.h"
#include "xsi_matrix4f.h"

namespace XSI {
namespace MATH {

// Holds three floats by value, zero by default, with access by name or by index. The Put methods
// and the three-component Set return the vector itself, so calls can be chained. Comparison is
// either exact or within a tolerance, and a point can be transformed in place by a CMatrix4f.
class CVector3f {
 public:
  CVector3f() : m_fX(0.0f), m_fY(0.0f), m_fZ(0.0f) {}
  CVector3f(float x, float y, float z) : m_fX(x), m_fY(y), m_fZ(z) {}
  CVector3f(const CVector3f& other) : m_fX(other.m_fX), m_fY(other.m_fY), m_fZ(other.m_fZ) {}
  ~CVector3f() {}
  CVector3f& operator=(const CVector3f& other) {
    m_fX = other.m_fX;
    m_fY = other.m_fY;
    m_fZ = other.m_fZ;
    return *this;
  }

  float GetX() const { return m_fX; }
  float GetY() const { return m_fY; }
  float GetZ() const { return m_fZ; }
  CVector3f& PutX(const float x) {
    m_fX = x;
    return *this;
  }
  CVector3f& PutY(const float y) {
    m_fY = y;
    return *this;
  }
  CVector3f& PutZ(const float z) {
    m_fZ = z;
    return *this;
  }
  CVector3f& Set(const float x, const float y, const float z) {
    m_fX = x;
    m_fY = y;
    m_fZ = z;
    return *this;
  }
  void Get(float& x, float& y, float& z) const {
    x = m_fX;
    y = m_fY;
    z = m_fZ;
  }
  // Not range-checked: an index other than 0 or 1 means z, so Get(-1) and Get(7) both return z.
  float Get(const short& i) const { return i == 0 ? m_fX : i == 1 ? m_fY : m_fZ; }
  void Set(const short& i, const float value) {
    if (i == 0) m_fX = value;
    else if (i == 1) m_fY = value;
    else m_fZ = value;
  }
  float operator[](const short& i) const { return Get(i); }
  // Returns a reference, so v[1] = 2.0f writes y. The const form returns a copy.
  float& operator[](const short& i) { return i == 0 ? m_fX : i == 1 ? m_fY : m_fZ; }

  bool operator==(const CVector3f& other) const {
    // The address test makes a vector equal to itself even with a NaN component, while a copy of
    // it compares unequal.
    return this == &other || (m_fX == other.m_fX && m_fY == other.m_fY && m_fZ == other.m_fZ);
  }
  bool operator!=(const CVector3f& other) const { return !(*this == other); }
  bool EpsilonEquals(const CVector3f& other, const float epsilon) const {
    // Tests the difference both ways instead of taking an absolute value, for each component on
    // its own and with the limit included: x of 1.0 and 1.5 match at epsilon 0.5. A NaN component
    // gives false.
    return (m_fX - other.m_fX <= epsilon && other.m_fX - m_fX <= epsilon) &&
           (m_fY - other.m_fY <= epsilon && other.m_fY - m_fY <= epsilon) &&
           (m_fZ - other.m_fZ <= epsilon && other.m_fZ - m_fZ <= epsilon);
  }
  // Row vector times matrix; the translation comes from row 3.
  CVector3f& MulByMatrix4InPlace(const CMatrix4f& m) {
    // The old components are saved first, because m_fX is overwritten before the y and z sums need
    // it.
    const float x = m_fX, y = m_fY, z = m_fZ;
    // With (1, 2, 3), an identity upper part and 10 in row 3, column 0, x becomes 1 + 0 + 0 + 10 =
    // 11. Column 3 is not read, so there is no division by w.
    m_fX = x * m.GetValue(0, 0) + y * m.GetValue(1, 0) + z * m.GetValue(2, 0) + m.GetValue(3, 0);
    m_fY = x * m.GetValue(0, 1) + y * m.GetValue(1, 1) + z * m.GetValue(2, 1) + m.GetValue(3, 1);
    m_fZ = x * m.GetValue(0, 2) + y * m.GetValue(1, 2) + z * m.GetValue(2, 2) + m.GetValue(3, 2);
    return *this;
  }

 private:
  float m_fX, m_fY, m_fZ;
};

}  // namespace MATH
}  // namespace XSI
