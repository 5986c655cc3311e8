// CDoubleArray: a resizable array of doubles. Like the host's header, it uses
// CString without declaring it: include xsi_string.h first.
#pragma once

#include "sicppsdk.h"

namespace XSI {

class CStatus;

class SICPPSDKDECL CDoubleArray {
 public:
  CDoubleArray(LONG size = 0);  // NOLINT: implicit, as in the SDK
  CDoubleArray(const CDoubleArray& other);
  ~CDoubleArray();
  CDoubleArray& operator=(const CDoubleArray& other);
  CDoubleArray& operator+=(const CDoubleArray& other);
  CDoubleArray& operator-=(const CDoubleArray& other);

  LONG GetCount() const;
  const double* GetArray() const;
  const double& operator[](LONG index) const;
  double& operator[](LONG index);
  CStatus Add(const double& value);
  CStatus Clear();
  CStatus Resize(LONG size);
  CStatus Resize(LONG size, bool reset);
  CStatus Attach(double* values, LONG size);
  CStatus Append(const CDoubleArray& other);
  bool operator==(const CDoubleArray& other) const;
  bool operator!=(const CDoubleArray& other) const;
  CString GetAsText() const;

 private:
  double* m_values;
  LONG m_count;
  LONG m_capacity;
};

}  // namespace XSI
