// PluginItem: an item a plug-in registered (a node, a command).
#pragma once

#include "xsi_siobject.h"

namespace XSI {

class SICPPSDKDECL PluginItem : public SIObject {
 public:
  PluginItem();
  PluginItem(const CRef& ref);  // NOLINT: implicit, as in the SDK
  PluginItem(const PluginItem& other);
  ~PluginItem();
  PluginItem& operator=(const PluginItem& other);
  PluginItem& operator=(const CRef& ref);
  bool IsA(siClassID id) const;
  siClassID GetClassID() const;

  CStatus PutCategories(const CString& categories);
  CStatus PutHelp(const CString& help);

 private:
  PluginItem* operator&();
  const PluginItem* operator&() const;
};

}  // namespace XSI
