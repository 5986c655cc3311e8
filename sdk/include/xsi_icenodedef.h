// ICENodeDef: the definition of an ICE node: colour, threading model, custom
// types, port groups and ports.
#pragma once

#include "xsi_base.h"
#include "xsi_value.h"

namespace XSI {

class SICPPSDKDECL ICENodeDef : public CBase {
 public:
  ICENodeDef();
  ICENodeDef(const CRef& ref);  // NOLINT: implicit, as in the SDK
  ICENodeDef(const ICENodeDef& other);
  ~ICENodeDef();
  ICENodeDef& operator=(const ICENodeDef& other);
  ICENodeDef& operator=(const CRef& ref);
  bool IsA(siClassID id) const;
  siClassID GetClassID() const;

  CStatus PutColor(unsigned char red, unsigned char green, unsigned char blue);
  CStatus PutThreadingModel(siICENodeThreadingModel model);
  siICENodeThreadingModel GetThreadingModel() const;
  CStatus DefineCustomType(const CString& name, const CString& displayName, const CString& description,
                           unsigned char red, unsigned char green, unsigned char blue);
  CStatus AddPortGroup(ULONG groupId, ULONG min = 1, ULONG max = 1, const CString name = CString());

  CStatus AddInputPort(ULONG portId, ULONG groupId, ULONG dataType, ULONG structure, ULONG context,
                       const CString& name, const CString& scriptName, const CValue& defaultValue = CValue(),
                       ULONG typeMapId = UINT_MAX, ULONG structMapId = UINT_MAX, ULONG contextMapId = UINT_MAX);
  // An empty minimum means 1, an empty maximum 10 (or twice the default when
  // that is larger): the range of the user interface only.
  CStatus AddInputPort(ULONG portId, ULONG groupId, ULONG dataType, ULONG structure, ULONG context,
                       const CString& name, const CString& scriptName, const CValue& defaultValue,
                       const CValue& min, const CValue& max, ULONG typeMapId, ULONG structMapId,
                       ULONG contextMapId);
  CStatus AddInputPort(ULONG portId, ULONG groupId, const CStringArray& customTypes, ULONG structure,
                       ULONG context, const CString& name, const CString& scriptName, ULONG typeMapId,
                       ULONG structMapId, ULONG contextMapId);

  CStatus AddOutputPort(ULONG portId, ULONG dataType, ULONG structure, ULONG context, const CString& name,
                        const CString& scriptName, ULONG typeMapId = UINT_MAX, ULONG structMapId = UINT_MAX,
                        ULONG contextMapId = UINT_MAX);
  CStatus AddOutputPort(ULONG portId, const CStringArray& customTypes, ULONG structure, ULONG context,
                        const CString& name, const CString& scriptName, ULONG typeMapId = UINT_MAX,
                        ULONG structMapId = UINT_MAX, ULONG contextMapId = UINT_MAX);
  // Deprecated form with a group id; outputs so made take no multiple connections.
  CStatus AddOutputPort(ULONG portId, ULONG groupId, ULONG dataType, ULONG structure, ULONG context,
                        const CString& name, const CString& scriptName, ULONG typeMapId = UINT_MAX,
                        ULONG structMapId = UINT_MAX, ULONG contextMapId = UINT_MAX);

 private:
  ICENodeDef* operator&();
  const ICENodeDef* operator&() const;
};

}  // namespace XSI
