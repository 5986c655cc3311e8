// ICENodeDef: the definition of an ICE node type, its custom types and ports.
#pragma once

#include "xsi_ref.h"
#include "xsi_status.h"
#include "xsi_string.h"
#include "xsi_stringarray.h"
#include "xsi_value.h"

namespace XSI {

class XSISDKDECL ICENodeDef {
 public:
  ICENodeDef() = default;
  explicit ICENodeDef(const CRef& ref) : ref_(ref) {}
  ICENodeDef& operator=(const CRef& ref) {
    ref_ = ref;
    return *this;
  }
  bool IsValid() const { return ref_.IsValid(); }
  CRef GetRef() const { return ref_; }

  CStatus PutColor(LONG red, LONG green, LONG blue);
  CStatus PutThreadingModel(LONG model);
  CStatus DefineCustomType(const CString& name, const CString& displayName, const CString& description,
                           LONG red, LONG green, LONG blue);
  CStatus AddPortGroup(ULONG groupID, ULONG minInstances = 1, ULONG maxInstances = 1,
                       const CString& name = CString());

  // A value input port; an empty default means the port has no default.
  CStatus AddInputPort(ULONG portID, ULONG groupID, ULONG dataType, ULONG structure, ULONG context,
                       const CString& displayName, const CString& scriptName,
                       const CValue& defaultValue = CValue(), ULONG typeConstraint = ULONG(-1),
                       ULONG structureConstraint = ULONG(-1), ULONG contextConstraint = ULONG(-1));
  // The same, with a minimum and a maximum declared to the host.
  CStatus AddInputPort(ULONG portID, ULONG groupID, ULONG dataType, ULONG structure, ULONG context,
                       const CString& displayName, const CString& scriptName, const CValue& defaultValue,
                       const CValue& minimum, const CValue& maximum, ULONG typeConstraint,
                       ULONG structureConstraint, ULONG contextConstraint);
  // An input port of one of the custom types in the list.
  CStatus AddInputPort(ULONG portID, ULONG groupID, const CStringArray& customTypes, ULONG structure,
                       ULONG context, const CString& displayName, const CString& scriptName,
                       ULONG typeConstraint = ULONG(-1), ULONG structureConstraint = ULONG(-1),
                       ULONG contextConstraint = ULONG(-1));

  CStatus AddOutputPort(ULONG portID, ULONG dataType, ULONG structure, ULONG context,
                        const CString& displayName, const CString& scriptName, ULONG typeConstraint = ULONG(-1),
                        ULONG structureConstraint = ULONG(-1), ULONG contextConstraint = ULONG(-1));
  CStatus AddOutputPort(ULONG portID, const CStringArray& customTypes, ULONG structure, ULONG context,
                        const CString& displayName, const CString& scriptName, ULONG typeConstraint = ULONG(-1),
                        ULONG structureConstraint = ULONG(-1), ULONG contextConstraint = ULONG(-1));

 private:
  CRef ref_;
};

}  // namespace XSI
