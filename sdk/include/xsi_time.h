// CTime: a time of the scene; the default is the current frame.
#pragma once

#include "xsi_decl.h"

namespace XSI {

class CTime {
 public:
  CTime() = default;
  explicit CTime(double frame) : frame_(frame) {}
  double GetTime() const { return frame_; }

 private:
  double frame_ = 0.0;
};

}  // namespace XSI
