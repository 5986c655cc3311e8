// CStatus: the host's status code.
#pragma once

#include "xsi_decl.h"
#include "xsi_string.h"

namespace XSI {

class XSISDKDECL CStatus {
 public:
  enum Code : ULONG {
    OK = 0,
    Fail = 0x80004005,
  };

  CStatus(Code code = OK) : code_(code) {}  // NOLINT: statuses convert from codes
  Code GetCode() const { return code_; }
  bool Succeeded() const { return code_ == OK; }
  // A failed status reports itself to the host log with the given message.
  void AssertSucceeded(const CString& message = CString()) const;

  bool operator==(const CStatus& other) const { return code_ == other.code_; }
  bool operator!=(const CStatus& other) const { return code_ != other.code_; }
  bool operator==(Code code) const { return code_ == code; }
  bool operator!=(Code code) const { return code_ != code; }

 private:
  Code code_;
};

}  // namespace XSI
