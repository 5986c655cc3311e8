// CLongArray: a resizable array of LONG values.
#pragma once

#include "sicppsdk.h"

namespace XSI {

// Keeps LONG values in one contiguous buffer that GetArray exposes for reading, and tracks the
// elements in use apart from the allocated capacity.
class CStatus;
class CString;

class SICPPSDKDECL CLongArray {
 public:
  CLongArray(LONG size = 0);  // NOLINT: implicit, as in the SDK
  CLongArray(const CLongArray& other);
  ~CLongArray();
  CLongArray& operator=(const CLongArray& other);
  CLongArray& operator+=(const CLongArray& other);
  CLongArray& operator-=(const CLongArray& other);

  LONG GetCount() const;
  const LONG* GetArray() const;
  const LONG& operator[](LONG index) const;
  // The reference points into the buffer, so fetch it again after a call that can reallocate, such
  // as Add, Resize or Append.
  LONG& operator[](LONG index);
  CStatus Add(const LONG& value);
  CStatus Clear();
  CStatus Resize(LONG size);
  CStatus Resize(LONG size, bool reset);
  CStatus Attach(LONG* values, LONG size);
  CStatus Append(const CLongArray& other);
  bool operator==(const CLongArray& other) const;
  bool operator!=(const CLongArray& other) const;
  CString GetAsText() const;

 private:
  LONG* m_values;
  // Elements in use. It must not exceed m_capacity, the room allocated.
  LONG m_count;
  LONG m_capacity;
};

}  // namespace XSI
