// CLongArray: a growable array of 32-bit integers.
#pragma once

#include <vector>

#include "xsi_decl.h"

namespace XSI {

class CLongArray {
 public:
  CLongArray() = default;
  explicit CLongArray(LONG count) : values_(count > 0 ? count : 0) {}
  LONG GetCount() const { return static_cast<LONG>(values_.size()); }
  void Resize(LONG count) { values_.resize(count > 0 ? count : 0); }
  void Add(LONG value) { values_.push_back(value); }
  void Clear() { values_.clear(); }
  LONG& operator[](LONG i) { return values_[i]; }
  const LONG& operator[](LONG i) const { return values_[i]; }
  const LONG* GetArray() const { return values_.data(); }
  bool operator==(const CLongArray& other) const { return values_ == other.values_; }
  bool operator!=(const CLongArray& other) const { return values_ != other.values_; }

 private:
  std::vector<LONG> values_;
};

}  // namespace XSI
