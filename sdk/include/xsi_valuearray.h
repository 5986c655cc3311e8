// CValueArray: a growable array of host values.
#pragma once

#include <vector>

#include "xsi_value.h"

namespace XSI {

// Keeps copies of values in a std::vector and hands out references to them by index.
class CValueArray {
 public:
  CValueArray() = default;
  LONG GetCount() const { return static_cast<LONG>(values_.size()); }
  // May reallocate, which invalidates references taken earlier from operator[].
  void Add(const CValue& value) { values_.push_back(value); }
  void Clear() { values_.clear(); }
  // Not range-checked: i must be from 0 to GetCount() - 1.
  CValue& operator[](LONG i) { return values_[i]; }
  const CValue& operator[](LONG i) const { return values_[i]; }

 private:
  std::vector<CValue> values_;
};

}  // namespace XSI
