// CStringArray: a growable array of host strings.
#pragma once

#include <vector>

#include "xsi_string.h"

namespace XSI {

// Keeps copies of strings in a std::vector and hands out references to them by index.
class CStringArray {
 public:
  CStringArray() = default;
  LONG GetCount() const { return static_cast<LONG>(values_.size()); }
  // May reallocate, which invalidates references taken earlier from operator[].
  void Add(const CString& value) { values_.push_back(value); }
  void Clear() { values_.clear(); }
  // Not range-checked: i must be from 0 to GetCount() - 1.
  CString& operator[](LONG i) { return values_[i]; }
  const CString& operator[](LONG i) const { return values_[i]; }

 private:
  std::vector<CString> values_;
};

}  // namespace XSI
