// PluginRegistrar: what XSILoadPlugin registers the plug-in's items with.
#pragma once

#include "xsi_pluginitem.h"
#include "xsi_siobject.h"

namespace XSI {

// Takes the plug-in's author, version, nodes and commands, and returns a PluginItem for each
// registered node or command, on which categories and help can then be set.
class ICENodeDef;

class SICPPSDKDECL PluginRegistrar : public SIObject {
 public:
  PluginRegistrar();
  PluginRegistrar(const CRef& ref);  // NOLINT: implicit, as in the SDK
  PluginRegistrar(const PluginRegistrar& other);
  ~PluginRegistrar();
  PluginRegistrar& operator=(const PluginRegistrar& other);
  PluginRegistrar& operator=(const CRef& ref);
  bool IsA(siClassID id) const;
  siClassID GetClassID() const;

  CStatus PutAuthor(const CString& author);
  CString GetAuthor() const;
  CStatus PutVersion(LONG major, LONG minor);
  CStatus GetVersion(LONG& major, LONG& minor) const;
  // The definition is passed as const, so set up its ports, groups and colour before this call.
  PluginItem RegisterICENode(const ICENodeDef& definition);
  PluginItem RegisterCommand(const CString& name, const CString& scriptName);
  PluginItem RegisterCommand(const CString& scriptName);

 private:
  // Private, so outside code cannot take a registrar's address with &.
  PluginRegistrar* operator&();
  const PluginRegistrar* operator&() const;
};

}  // namespace XSI
