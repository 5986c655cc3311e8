// Registration: the registrar, plug-in items and node definitions.
#include <memory>
#include <vector>

#include "xsi_application.h"
#include "xsi_factory.h"
#include "xsi_host.h"
#include "xsi_icenodedef.h"
#include "xsi_pluginregistrar.h"

namespace XSIHost {

namespace {

// Definitions made by the factory and not yet registered live here until the
// host goes away; registered ones are shared with the registration.
std::vector<std::shared_ptr<NodeDefinition>>& DefinitionPool() {
  static std::vector<std::shared_ptr<NodeDefinition>> pool;
  return pool;
}

std::shared_ptr<NodeDefinition> SharedDefinition(const NodeDefinition* definition) {
  for (const auto& entry : DefinitionPool())
    if (entry.get() == definition) return entry;
  return nullptr;
}

}  // namespace

const PortDefinition* NodeDefinition::FindPort(ULONG id, bool input) const {
  for (const auto& port : ports)
    if (port.id == id && port.input == input) return &port;
  return nullptr;
}

const PortDefinition* NodeDefinition::FindPortByName(const CString& scriptName, bool input) const {
  for (const auto& port : ports)
    if (port.scriptName == scriptName && port.input == input) return &port;
  return nullptr;
}

}  // namespace XSIHost

namespace XSI {

using XSIHost::HostObject;
using XSIHost::NodeDefinition;
using XSIHost::PluginRegistration;

namespace {

NodeDefinition* DefinitionOf(const CRef& ref) { return dynamic_cast<NodeDefinition*>(HostObject::From(ref)); }
PluginRegistration* RegistrationOf(const CRef& ref) {
  return dynamic_cast<PluginRegistration*>(HostObject::From(ref));
}

// A definition call failed: remember it for the host's report.
CStatus Failed(NodeDefinition* definition, const wchar_t* call) {
  if (definition) definition->failedCalls.push_back(CString(call));
  return CStatus::Fail;
}

bool ValidStructure(ULONG structure) {
  return structure == siICENodeStructureSingle || structure == siICENodeStructureArray ||
         structure == siICENodeStructureAny;
}

bool ValidContext(ULONG context) { return context >= siICENodeContextSingleton && context <= siICENodeContextAny; }

}  // namespace

CRef Factory::CreateICENodeDef(const CString& name, const CString& description, CStatus* status) {
  auto definition = std::make_shared<NodeDefinition>();
  definition->name = name;
  definition->displayName = description.IsEmpty() ? name : description;
  XSIHost::DefinitionPool().push_back(definition);
  if (status) *status = name.IsEmpty() ? CStatus::Fail : CStatus::OK;
  return definition->Ref();
}

CStatus PluginRegistrar::PutAuthor(const CString& author) {
  PluginRegistration* registration = RegistrationOf(GetRef());
  if (!registration) return CStatus::Fail;
  registration->author = author;
  return CStatus::OK;
}

CString PluginRegistrar::GetAuthor() const {
  PluginRegistration* registration = RegistrationOf(GetRef());
  return registration ? registration->author : CString();
}

CStatus PluginRegistrar::GetVersion(LONG& major, LONG& minor) const {
  PluginRegistration* registration = RegistrationOf(GetRef());
  if (!registration) return CStatus::Fail;
  major = registration->versionMajor;
  minor = registration->versionMinor;
  return CStatus::OK;
}

CStatus PluginRegistrar::PutVersion(LONG major, LONG minor) {
  PluginRegistration* registration = RegistrationOf(GetRef());
  if (!registration) return CStatus::Fail;
  registration->versionMajor = major;
  registration->versionMinor = minor;
  return CStatus::OK;
}

PluginItem PluginRegistrar::RegisterICENode(const ICENodeDef& definition) {
  PluginRegistration* registration = RegistrationOf(GetRef());
  NodeDefinition* node = DefinitionOf(definition.GetRef());
  if (!registration || !node) return PluginItem();
  for (const auto& known : registration->nodes)
    if (known->name == node->name) return PluginItem();
  registration->nodes.push_back(XSIHost::SharedDefinition(node));
  return PluginItem(node->Ref());
}

PluginItem PluginRegistrar::RegisterCommand(const CString& name, const CString& scriptName) {
  PluginRegistration* registration = RegistrationOf(GetRef());
  if (!registration || name.IsEmpty() || scriptName.IsEmpty()) return PluginItem();
  for (const auto& known : registration->commands)
    if (known->name == name || known->scriptName == scriptName) return PluginItem();
  auto command = std::make_shared<XSIHost::CommandDefinition>();
  command->name = name;
  command->scriptName = scriptName;
  registration->commands.push_back(command);
  return PluginItem(command->Ref());
}

PluginItem PluginRegistrar::RegisterCommand(const CString& scriptName) { return RegisterCommand(scriptName, scriptName); }

CStatus ICENodeDef::PutColor(unsigned char red, unsigned char green, unsigned char blue) {
  NodeDefinition* definition = DefinitionOf(GetRef());
  if (!definition) return CStatus::Fail;
  definition->color[0] = red;
  definition->color[1] = green;
  definition->color[2] = blue;
  return CStatus::OK;
}

siICENodeThreadingModel ICENodeDef::GetThreadingModel() const {
  NodeDefinition* definition = DefinitionOf(GetRef());
  return definition ? static_cast<siICENodeThreadingModel>(definition->threadingModel) : siICENodeUnknownThreading;
}

CStatus ICENodeDef::PutThreadingModel(siICENodeThreadingModel model) {
  NodeDefinition* definition = DefinitionOf(GetRef());
  if (!definition) return CStatus::Fail;
  definition->threadingModel = model;
  return CStatus::OK;
}

CStatus ICENodeDef::DefineCustomType(const CString& name, const CString& displayName, const CString& description,
                                     unsigned char red, unsigned char green, unsigned char blue) {
  NodeDefinition* definition = DefinitionOf(GetRef());
  if (!definition) return CStatus::Fail;
  if (name.IsEmpty()) return Failed(definition, L"DefineCustomType");
  for (const auto& type : definition->customTypes)
    if (type.name == name) return Failed(definition, L"DefineCustomType");
  definition->customTypes.push_back({name, displayName, description, red, green, blue});
  return CStatus::OK;
}

CStatus ICENodeDef::AddPortGroup(ULONG groupID, ULONG minInstances, ULONG maxInstances, const CString name) {
  NodeDefinition* definition = DefinitionOf(GetRef());
  if (!definition) return CStatus::Fail;
  for (const auto& group : definition->portGroups)
    if (group.id == groupID) return Failed(definition, L"AddPortGroup");
  if (minInstances > maxInstances) return Failed(definition, L"AddPortGroup");
  definition->portGroups.push_back({groupID, minInstances, maxInstances, name});
  return CStatus::OK;
}

namespace {

// Checks what every port call shares and adds the port.
CStatus AddPort(NodeDefinition* definition, XSIHost::PortDefinition port, const wchar_t* call) {
  if (!definition) return CStatus::Fail;
  if (definition->FindPort(port.id, port.input) || definition->FindPortByName(port.scriptName, port.input) ||
      port.scriptName.IsEmpty() || !ValidStructure(port.structure) || !ValidContext(port.context))
    return Failed(definition, call);
  if (port.input) {
    bool groupKnown = false;
    for (const auto& group : definition->portGroups) groupKnown = groupKnown || group.id == port.group;
    if (!groupKnown) return Failed(definition, call);
  }
  for (const auto& typeName : port.customTypes) {
    bool typeKnown = false;
    for (const auto& type : definition->customTypes) typeKnown = typeKnown || type.name == typeName;
    if (!typeKnown) return Failed(definition, call);
  }
  definition->ports.push_back(std::move(port));
  return CStatus::OK;
}

std::vector<CString> Names(const CStringArray& list) {
  std::vector<CString> names;
  for (LONG i = 0; i < list.GetCount(); ++i) names.push_back(list[i]);
  return names;
}

}  // namespace

namespace {

// What every port call gives.
XSIHost::PortDefinition BasePort(bool input, ULONG portID, ULONG structure, ULONG context, const CString& displayName,
                                 const CString& scriptName, ULONG typeConstraint, ULONG structureConstraint,
                                 ULONG contextConstraint) {
  XSIHost::PortDefinition port;
  port.input = input;
  port.id = portID;
  port.structure = structure;
  port.context = context;
  port.displayName = displayName;
  port.scriptName = scriptName;
  port.typeConstraint = typeConstraint;
  port.structureConstraint = structureConstraint;
  port.contextConstraint = contextConstraint;
  return port;
}

}  // namespace

CStatus ICENodeDef::AddInputPort(ULONG portID, ULONG groupID, ULONG dataType, ULONG structure, ULONG context,
                                 const CString& displayName, const CString& scriptName, const CValue& defaultValue,
                                 ULONG typeConstraint, ULONG structureConstraint, ULONG contextConstraint) {
  XSIHost::PortDefinition port = BasePort(true, portID, structure, context, displayName, scriptName, typeConstraint,
                                          structureConstraint, contextConstraint);
  port.group = groupID;
  port.dataType = dataType;
  port.defaultValue = defaultValue;
  return AddPort(DefinitionOf(GetRef()), std::move(port), L"AddInputPort");
}

CStatus ICENodeDef::AddInputPort(ULONG portID, ULONG groupID, ULONG dataType, ULONG structure, ULONG context,
                                 const CString& displayName, const CString& scriptName, const CValue& defaultValue,
                                 const CValue& minimum, const CValue& maximum, ULONG typeConstraint,
                                 ULONG structureConstraint, ULONG contextConstraint) {
  XSIHost::PortDefinition port = BasePort(true, portID, structure, context, displayName, scriptName, typeConstraint,
                                          structureConstraint, contextConstraint);
  port.group = groupID;
  port.dataType = dataType;
  port.defaultValue = defaultValue;
  port.declaresRange = true;
  port.minimum = minimum;
  port.maximum = maximum;
  return AddPort(DefinitionOf(GetRef()), std::move(port), L"AddInputPort");
}

CStatus ICENodeDef::AddInputPort(ULONG portID, ULONG groupID, const CStringArray& customTypes, ULONG structure,
                                 ULONG context, const CString& displayName, const CString& scriptName,
                                 ULONG typeConstraint, ULONG structureConstraint, ULONG contextConstraint) {
  XSIHost::PortDefinition port = BasePort(true, portID, structure, context, displayName, scriptName, typeConstraint,
                                          structureConstraint, contextConstraint);
  port.group = groupID;
  port.dataType = siICENodeDataCustomType;
  port.customTypes = Names(customTypes);
  if (port.customTypes.empty()) return Failed(DefinitionOf(GetRef()), L"AddInputPort");
  return AddPort(DefinitionOf(GetRef()), std::move(port), L"AddInputPort");
}

CStatus ICENodeDef::AddOutputPort(ULONG portID, ULONG dataType, ULONG structure, ULONG context,
                                  const CString& displayName, const CString& scriptName, ULONG typeConstraint,
                                  ULONG structureConstraint, ULONG contextConstraint) {
  XSIHost::PortDefinition port = BasePort(false, portID, structure, context, displayName, scriptName, typeConstraint,
                                          structureConstraint, contextConstraint);
  port.dataType = dataType;
  return AddPort(DefinitionOf(GetRef()), std::move(port), L"AddOutputPort");
}

CStatus ICENodeDef::AddOutputPort(ULONG portID, ULONG, ULONG dataType, ULONG structure, ULONG context,
                                  const CString& displayName, const CString& scriptName, ULONG typeConstraint,
                                  ULONG structureConstraint, ULONG contextConstraint) {
  return AddOutputPort(portID, dataType, structure, context, displayName, scriptName, typeConstraint,
                       structureConstraint, contextConstraint);
}

CStatus ICENodeDef::AddOutputPort(ULONG portID, const CStringArray& customTypes, ULONG structure, ULONG context,
                                  const CString& displayName, const CString& scriptName, ULONG typeConstraint,
                                  ULONG structureConstraint, ULONG contextConstraint) {
  XSIHost::PortDefinition port = BasePort(false, portID, structure, context, displayName, scriptName, typeConstraint,
                                          structureConstraint, contextConstraint);
  port.dataType = siICENodeDataCustomType;
  port.customTypes = Names(customTypes);
  if (port.customTypes.empty()) return Failed(DefinitionOf(GetRef()), L"AddOutputPort");
  return AddPort(DefinitionOf(GetRef()), std::move(port), L"AddOutputPort");
}

}  // namespace XSI
