/*
 * Turns the port tables of the nodes into host definitions. A node builds its rows with the row
 * functions, adjusts them with the With functions and puts them in a NodeSpec; RegisterNode then
 * creates the definition, adds every row through AddPort and hands the result to the registrar.
 * The row's kind decides which host call is made and which of its fields count.
 */
#include "node_definition.h"

#include <xsi_application.h>
#include <xsi_factory.h>
#include <xsi_icenodedef.h>
#include <xsi_string.h>

namespace tessarine {

namespace {

// Port lists and the type definition in RegisterNode share this name; grid ports connect by it.
constexpr const wchar_t* kGridRefType = L"VDBGridRef";

XSI::CStringArray GridRefTypeList() {
  XSI::CStringArray list;
  list.Add(kGridRefType);
  return list;
}

// Fields not set here keep the PortSpec defaults: single structure, singleton context and no
// constraints.
PortSpec Row(PortKind kind, ULONG id, const wchar_t* scriptName, const wchar_t* displayName) {
  PortSpec port;
  port.kind = kind;
  port.id = id;
  port.scriptName = scriptName;
  port.displayName = displayName;
  return port;
}

// Grid ports are added with fixed structure, context and constraints, so a With function that
// changes those fields has no effect on a grid row.
XSI::CStatus AddPort(XSI::ICENodeDef& definition, const PortSpec& port) {
  switch (port.kind) {
    case PortKind::Input:
      return definition.AddInputPort(port.id, kPortGroup, port.dataType, port.structure, port.context,
                                     port.displayName, port.scriptName, port.defaultValue, port.typeConstraint,
                                     port.structureConstraint, port.contextConstraint);
    case PortKind::InputWithRange:
      // The two empty values after the default are the minimum and the maximum; they pick the
      // longer overload without setting a limit.
      return definition.AddInputPort(port.id, kPortGroup, port.dataType, port.structure, port.context,
                                     port.displayName, port.scriptName, port.defaultValue, XSI::CValue(),
                                     XSI::CValue(), port.typeConstraint, port.structureConstraint,
                                     port.contextConstraint);
    case PortKind::GridInput:
      return definition.AddInputPort(port.id, kPortGroup, GridRefTypeList(), XSI::siICENodeStructureSingle,
                                     XSI::siICENodeContextSingleton, port.displayName, port.scriptName,
                                     kNoConstraint, kNoConstraint, kNoConstraint);
    case PortKind::Output:
      return definition.AddOutputPort(port.id, port.dataType, port.structure, port.context, port.displayName,
                                      port.scriptName, port.typeConstraint, port.structureConstraint,
                                      port.contextConstraint);
    case PortKind::GridOutput:
      return definition.AddOutputPort(port.id, GridRefTypeList(), XSI::siICENodeStructureSingle,
                                      XSI::siICENodeContextSingleton, port.displayName, port.scriptName,
                                      kNoConstraint, kNoConstraint, kNoConstraint);
  }
  // Every enumerator returns above, so only a kind outside the enumeration gets here.
  return XSI::CStatus::Fail;
}

}  // namespace

PortSpec GridInput(ULONG id, const wchar_t* scriptName, const wchar_t* displayName) {
  PortSpec port = Row(PortKind::GridInput, id, scriptName, displayName);
  // Describes the row only: AddPort passes the list of type names for a grid port and does not
  // read this field.
  port.dataType = XSI::siICENodeDataCustomType;
  return port;
}

PortSpec GridOutput(ULONG id, const wchar_t* scriptName, const wchar_t* displayName) {
  PortSpec port = Row(PortKind::GridOutput, id, scriptName, displayName);
  port.dataType = XSI::siICENodeDataCustomType;
  return port;
}

PortSpec Input(ULONG id, const wchar_t* scriptName, const wchar_t* displayName, ULONG dataType,
               const XSI::CValue& defaultValue) {
  PortSpec port = Row(PortKind::Input, id, scriptName, displayName);
  port.dataType = dataType;
  port.defaultValue = defaultValue;
  return port;
}

PortSpec Output(ULONG id, const wchar_t* scriptName, const wchar_t* displayName, ULONG dataType,
                ULONG structure) {
  PortSpec port = Row(PortKind::Output, id, scriptName, displayName);
  port.dataType = dataType;
  port.structure = structure;
  return port;
}

// Replaces the kind whatever it was, so it belongs on rows made by Input; a grid or output row
// would be registered as a value input.
PortSpec WithRange(PortSpec port) {
  port.kind = PortKind::InputWithRange;
  return port;
}

// The With functions take a row by value and return the changed copy, so they nest:
// WithContext(WithStructure(Input(...), s), c).
PortSpec WithStructure(PortSpec port, ULONG structure) {
  port.structure = structure;
  return port;
}

PortSpec WithContext(PortSpec port, ULONG context) {
  port.context = context;
  return port;
}

// Sets all three groups at once; pass kNoConstraint for one that should stay free, since an
// earlier setting is overwritten.
PortSpec WithConstraints(PortSpec port, ULONG type, ULONG structure, ULONG context) {
  port.typeConstraint = type;
  port.structureConstraint = structure;
  port.contextConstraint = context;
  return port;
}

XSI::CStatus RegisterNode(XSI::PluginRegistrar& registrar, const NodeSpec& node) {
  XSI::ICENodeDef definition;
  definition = XSI::Application().GetFactory().CreateICENodeDef(node.name, node.displayName);

  const XSI::CString noMessage;
  definition.PutColor(200, 200, 200).AssertSucceeded(noMessage);
  // NodeGridCache carries no lock for its grid and stamp, so another threading model would need
  // one there.
  definition.PutThreadingModel(XSI::siICENodeSingleThreading).AssertSucceeded(noMessage);
  // The custom type and the port group are set up before the ports, which refer to both.
  definition.DefineCustomType(kGridRefType, kGridRefType, L"VDBGrid reference", 190, 40, 40)
      .AssertSucceeded(noMessage);
  definition.AddPortGroup(kPortGroup, 1, 1, XSI::CString()).AssertSucceeded(noMessage);
  // Rows are added in table order, so reordering a node's table changes the order in which its
  // ports are registered.
  for (const PortSpec& port : node.ports) AddPort(definition, port).AssertSucceeded(noMessage);

  XSI::PluginItem item = registrar.RegisterICENode(definition);
  item.PutCategories(L"Open VDB");
  return XSI::CStatus::OK;
}

}  // namespace tessarine
