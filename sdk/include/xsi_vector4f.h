// MATH::CVector4f: four single-precision components.
#pragma once

#include "xsi_matrix4f.h"

namespace XSI {
namespace MATH {

// Holds four floats by value, with access by name or by index. The Put methods and Set return the
// vector itself for chaining, and comparison is exact.
class SICPPSDKDECL CVector4f {
 public:
  // w starts at 0 like the others, not at 1, so set it when the vector is to stand for a point.
  CVector4f() : m_fX(0.0f), m_fY(0.0f), m_fZ(0.0f), m_fW(0.0f) {}
  CVector4f(float x, float y, float z, float w) : m_fX(x), m_fY(y), m_fZ(z), m_fW(w) {}
  CVector4f(const CVector4f& other) : m_fX(other.m_fX), m_fY(other.m_fY), m_fZ(other.m_fZ), m_fW(other.m_fW) {}
  ~CVector4f() {}
  CVector4f& operator=(const CVector4f& other) {
    m_fX = other.m_fX;
    m_fY = other.m_fY;
    m_fZ = other.m_fZ;
    m_fW = other.m_fW;
    return *this;
  }

  float GetX() const { return m_fX; }
  float GetY() const { return m_fY; }
  float GetZ() const { return m_fZ; }
  float GetW() const { return m_fW; }
  CVector4f& PutX(float x) {
    m_fX = x;
    return *this;
  }
  CVector4f& PutY(float y) {
    m_fY = y;
    return *this;
  }
  CVector4f& PutZ(float z) {
    m_fZ = z;
    return *this;
  }
  CVector4f& PutW(float w) {
    m_fW = w;
    return *this;
  }
  CVector4f& Set(float x, float y, float z, float w) {
    m_fX = x;
    m_fY = y;
    m_fZ = z;
    m_fW = w;
    return *this;
  }
  void Get(float& x, float& y, float& z, float& w) const {
    x = m_fX;
    y = m_fY;
    z = m_fZ;
    w = m_fW;
  }
  // An index other than 0, 1 or 2 means w, with no range check. It returns a copy, so components
  // are written through the Put methods or Set.
  float operator[](const short& i) { return i == 0 ? m_fX : i == 1 ? m_fY : i == 2 ? m_fZ : m_fW; }
  bool operator==(const CVector4f& other) const {
    // Has no tolerance and no address test, so a vector with a NaN component is unequal even to
    // itself.
    return m_fX == other.m_fX && m_fY == other.m_fY && m_fZ == other.m_fZ && m_fW == other.m_fW;
  }
  bool operator!=(const CVector4f& other) const { return !(*this == other); }

 private:
  float m_fX, m_fY, m_fZ, m_fW;
};

}  // namespace MATH
}  // namespace XSI
