// CDoubleArray: a growable array of doubles.
#pragma once

#include <vector>

#include "xsi_decl.h"

namespace XSI {

class CDoubleArray {
 public:
  CDoubleArray() = default;
  explicit CDoubleArray(LONG count) : values_(count > 0 ? count : 0) {}
  LONG GetCount() const { return static_cast<LONG>(values_.size()); }
  void Resize(LONG count) { values_.resize(count > 0 ? count : 0); }
  void Add(double value) { values_.push_back(value); }
  void Clear() { values_.clear(); }
  double& operator[](LONG i) { return values_[i]; }
  const double& operator[](LONG i) const { return values_[i]; }
  const double* GetArray() const { return values_.data(); }
  // Element by element, as doubles compare.
  bool operator==(const CDoubleArray& other) const { return values_ == other.values_; }
  bool operator!=(const CDoubleArray& other) const { return values_ != other.values_; }

 private:
  std::vector<double> values_;
};

}  // namespace XSI
