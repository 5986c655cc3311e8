// A node's definition as data: its names, its log tag and its port table.
// Every node is defined to the host the same way (colour, threading model,
// the VDBGridRef custom type, one port group holding every port).
#pragma once

#include <vector>

#include <xsi_pluginregistrar.h>
#include <xsi_status.h>
#include <xsi_value.h>

namespace tessarine {

enum class PortKind {
  Input,           // a value input
  InputWithRange,  // a value input made with the call that takes a minimum and a maximum (both empty)
  GridInput,       // a VDBGridRef input
  Output,          // a value output
  GridOutput,      // a VDBGridRef output
};

constexpr ULONG kNoConstraint = ULONG(-1);
// The constraint groups of ports that must share a value type, a structure or a context.
constexpr ULONG kValueTypeConstraint = 400;
constexpr ULONG kStructureConstraint = 401;
constexpr ULONG kContextConstraint = 402;
constexpr ULONG kPortGroup = 100;

struct PortSpec {
  PortKind kind = PortKind::Input;
  ULONG id = 0;
  const wchar_t* scriptName = L"";
  const wchar_t* displayName = L"";
  ULONG dataType = 0;
  ULONG structure = XSI::siICENodeStructureSingle;
  ULONG context = XSI::siICENodeContextSingleton;
  XSI::CValue defaultValue;  // empty: no default
  ULONG typeConstraint = kNoConstraint;
  ULONG structureConstraint = kNoConstraint;
  ULONG contextConstraint = kNoConstraint;
};

// Port table rows.
PortSpec GridInput(ULONG id, const wchar_t* scriptName, const wchar_t* displayName);
PortSpec GridOutput(ULONG id, const wchar_t* scriptName, const wchar_t* displayName);
PortSpec Input(ULONG id, const wchar_t* scriptName, const wchar_t* displayName, ULONG dataType,
               const XSI::CValue& defaultValue = XSI::CValue());
PortSpec Output(ULONG id, const wchar_t* scriptName, const wchar_t* displayName, ULONG dataType,
                ULONG structure = XSI::siICENodeStructureSingle);

// Modifiers of a row, for the ports that differ from single and singleton.
PortSpec WithRange(PortSpec port);
PortSpec WithStructure(PortSpec port, ULONG structure);
PortSpec WithContext(PortSpec port, ULONG context);
PortSpec WithConstraints(PortSpec port, ULONG type, ULONG structure, ULONG context);

struct NodeSpec {
  const wchar_t* name;         // script name, "VDB_" and the node's name
  const wchar_t* displayName;
  const wchar_t* tag;          // log tag
  std::vector<PortSpec> ports;  // in registration order
};

// Defines the node to the host and registers it in the category "Open VDB".
// Every definition status goes to AssertSucceeded; the result is always success.
XSI::CStatus RegisterNode(XSI::PluginRegistrar& registrar, const NodeSpec& node);

}  // namespace tessarine
