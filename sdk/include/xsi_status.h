// CStatus: the result code of SDK calls and callbacks.
#pragma once

#include "xsi_string.h"

namespace XSI {

class SICPPSDKDECL CStatus {
 public:
  enum Code {
    Undefined = 0xFFFFFFFF,
    OK = 0,
    False = 1,
    Fail = 0x80004005,
    InvalidArgument = 0x80070057,
    OutOfMemory = 0x8007000E,
    AccessDenied = 0x80070005,
    Unexpected = 0x8000FFFF,
    NotImpl = 0x80004001,
    MemberNotFound = 0x80020003,
    Abort = 0x80004004,
    BadVarType = 0x80020008,
  };

  CStatus(Code code = OK);  // NOLINT: codes convert implicitly
  CStatus(LONG code);       // NOLINT

  Code GetCode() const;
  void PutCode(Code code);
  CStatus& operator=(Code code);
  // True for OK and for False.
  bool Succeeded() const;
  // Reports a code that is neither OK nor False, with an optional text.
  void AssertSucceeded(const CString& text = CString()) const;
  CString GetDescription() const;

  bool operator==(const CStatus& other) const;
  bool operator==(Code code) const;
  bool operator!=(const CStatus& other) const;
  bool operator!=(Code code) const;

 private:
  Code m_code;
};

SICPPSDKDECL bool operator==(CStatus::Code code, const CStatus& status);
SICPPSDKDECL bool operator!=(CStatus::Code code, const CStatus& status);

}  // namespace XSI
