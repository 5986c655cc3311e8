// MATH::CVector3f, MATH::CMatrix3f and MATH::CMatrix4f.
#pragma once

#include "xsi_decl.h"

namespace XSI {
namespace MATH {

class CVector3f {
 public:
  CVector3f() = default;
  CVector3f(float x, float y, float z) : x_(x), y_(y), z_(z) {}
  float GetX() const { return x_; }
  float GetY() const { return y_; }
  float GetZ() const { return z_; }
  void PutX(float x) { x_ = x; }
  void PutY(float y) { y_ = y; }
  void PutZ(float z) { z_ = z; }
  void Set(float x, float y, float z) {
    x_ = x;
    y_ = y;
    z_ = z;
  }
  void Get(float& x, float& y, float& z) const {
    x = x_;
    y = y_;
    z = z_;
  }
  bool operator==(const CVector3f& o) const { return x_ == o.x_ && y_ == o.y_ && z_ == o.z_; }
  bool operator!=(const CVector3f& o) const { return !(*this == o); }

 private:
  // Laid out as three floats, as the host's vector3 arrays store them.
  float x_ = 0.0f;
  float y_ = 0.0f;
  float z_ = 0.0f;
};

// 3x3 matrix, values stored row after row.
class CMatrix3f {
 public:
  CMatrix3f() { SetIdentity(); }
  void SetIdentity() {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) m_[r][c] = (r == c) ? 1.0f : 0.0f;
  }
  float GetValue(short row, short col) const { return m_[row][col]; }
  void SetValue(short row, short col, float v) { m_[row][col] = v; }
  bool operator==(const CMatrix3f& o) const {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        if (m_[r][c] != o.m_[r][c]) return false;
    return true;
  }
  bool operator!=(const CMatrix3f& o) const { return !(*this == o); }

 private:
  float m_[3][3];
};

// 4x4 matrix for row vectors: a point (x, y, z, 1) is multiplied from the
// left, so the translation sits in the last row (values 12, 13, 14 in storage
// order). Values are stored row after row.
class CMatrix4f {
 public:
  CMatrix4f() { SetIdentity(); }
  void SetIdentity() {
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) m_[r][c] = (r == c) ? 1.0f : 0.0f;
  }
  float GetValue(short row, short col) const { return m_[row][col]; }
  void SetValue(short row, short col, float v) { m_[row][col] = v; }
  bool operator==(const CMatrix4f& o) const {
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        if (m_[r][c] != o.m_[r][c]) return false;
    return true;
  }
  bool operator!=(const CMatrix4f& o) const { return !(*this == o); }

 private:
  float m_[4][4];
};

}  // namespace MATH
}  // namespace XSI
