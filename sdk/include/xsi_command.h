// Command: a scripting command of a plug-in.
#pragma once

#include "xsi_siobject.h"
#include "xsi_value.h"

namespace XSI {

class ArgumentArray;

class SICPPSDKDECL Command : public SIObject {
 public:
  Command();
  Command(const CRef& ref);  // NOLINT: implicit, as in the SDK
  Command(const Command& other);
  ~Command();
  Command& operator=(const Command& other);
  Command& operator=(const CRef& ref);
  bool IsA(siClassID id) const;
  siClassID GetClassID() const;

  CString GetDescription();
  CStatus PutDescription(const CString& description);
  bool GetFlag(LONG flag);
  CStatus SetFlag(LONG flag, bool value);
  CStatus EnableReturnValue(bool enable);
  ArgumentArray GetArguments();
  CString GetScriptingName() const;

 private:
  Command* operator&();
  const Command* operator&() const;
};

class SICPPSDKDECL CommandArray : public CRefArray {
 public:
  CommandArray(LONG size = 0);  // NOLINT: implicit, as in the SDK
};

}  // namespace XSI
