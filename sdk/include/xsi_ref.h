// CRef: a reference to an object of the host.
#pragma once

#include "xsi_decl.h"
#include "xsi_string.h"

namespace XSI {

class SICPPSDKDECL CRef {
 public:
  CRef();
  CRef(const CRef& other);
  ~CRef();
  CRef& operator=(const CRef& other);

  bool IsValid() const;
  operator bool() const;
  bool operator==(const CRef& other) const;
  bool operator!=(const CRef& other) const;
  bool operator<(const CRef& other) const;
  bool operator>(const CRef& other) const;
  siClassID GetClassID() const;
  bool IsA(siClassID id) const;
  CString GetClassIDName() const;
  // The reference as text, and a reference set from such a text.
  CString GetAsText() const;
  CStatus Set(const CString& text);

 protected:
  void* GetPtr() const;

 private:
  ULLONG m_id;
};

class SICPPSDKDECL CRefArray {
 public:
  CRefArray(LONG size = 0);  // NOLINT: implicit, as in the SDK
  CRefArray(const CRefArray& other);
  ~CRefArray();
  CRefArray& operator=(const CRefArray& other);
  LONG GetCount() const;
  CStatus Add(const CRef& ref);
  const CRef& operator[](LONG index) const;
  CRef& operator[](LONG index);

 private:
  void* m_pImpl;
};

}  // namespace XSI
