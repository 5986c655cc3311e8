// PluginRegistrar and PluginItem: what a plug-in registers with the host.
#pragma once

#include "xsi_ref.h"
#include "xsi_status.h"
#include "xsi_string.h"

namespace XSI {

class ICENodeDef;

class XSISDKDECL SIObject {
 public:
  SIObject() = default;
  explicit SIObject(const CRef& ref) : ref_(ref) {}
  virtual ~SIObject() = default;
  bool IsValid() const { return ref_.IsValid(); }
  CString GetName() const;
  CStatus PutName(const CString& name);
  CRef GetRef() const { return ref_; }

 protected:
  CRef ref_;
};

class XSISDKDECL PluginItem : public SIObject {
 public:
  PluginItem() = default;
  explicit PluginItem(const CRef& ref) : SIObject(ref) {}
  CStatus PutCategories(const CString& categories);
};

class XSISDKDECL PluginRegistrar : public SIObject {
 public:
  PluginRegistrar() = default;
  explicit PluginRegistrar(const CRef& ref) : SIObject(ref) {}
  CStatus PutAuthor(const CString& author);
  CStatus PutVersion(LONG major, LONG minor);
  PluginItem RegisterICENode(const ICENodeDef& definition);
  PluginItem RegisterCommand(const CString& name, const CString& scriptName);
};

}  // namespace XSI
