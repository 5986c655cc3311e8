/*
 * Turns a plug-in library into nodes that can be wired and evaluated on demand. Plugin loads the
 * library and fills a registration; Graph makes instances from it and resolves their callbacks by
 * export name. Pull puts the needed upstream outputs in order and hands them one by one to
 * Evaluate, which binds the inputs, calls the plug-in and keeps data and status on the node. The
 * marks in evaluated_ hold until BeginEvaluation, so a value or wire changed after a pull shows
 * only in the next evaluation. A Graph keeps a reference to its Plugin and calls Term when
 * destroyed, so the Plugin must outlive it.
 */
#include "plugin_host.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>

#include <xsi_vector3f.h>

#include "host_error.h"
#include "port_values.h"

namespace tessarine::host {

using XSIHost::NodeDefinition;
using XSIHost::PortData;
using XSIHost::PortDefinition;

// ---------------------------------------------------------------- log

Log::Log(bool echo) : echo_(echo) {
  // The sink keeps a pointer to this object, which must therefore stay at one address while
  // installed; the deleted copy operations see to that.
  XSIHost::SetLogSink([this](const XSI::CString& text, int severity) {
    lines_.push_back({severity, Narrow(text)});
    if (echo_) std::fprintf(stderr, "%d %s\n", severity, lines_.back().text.c_str());
  });
}

// Without this the sink would go on writing to a destroyed object. Lines logged while a Graph or
// Plugin is destroyed are collected only if the Log outlives them.
Log::~Log() { XSIHost::SetLogSink(nullptr); }

// The swap hands over the stored lines without copying them and leaves lines_ empty for the next
// call.
std::vector<LogLine> Log::Take() {
  std::vector<LogLine> taken;
  taken.swap(lines_);
  return taken;
}

// ---------------------------------------------------------------- plug-in

namespace {

using LoadCallback = XSI::CStatus (*)(XSI::PluginRegistrar&);
using UnloadCallback = XSI::CStatus (*)(const XSI::PluginRegistrar&);
using CommandCallback = XSI::CStatus (*)(XSI::CRef&);

}  // namespace

// library_ is declared before registration_, so symbols can be looked up here and the records are
// destroyed before the library object. If this constructor throws, the destructor does not run and
// XSIUnloadPlugin is not called.
Plugin::Plugin(const std::string& path) : library_(path) {
  auto load = reinterpret_cast<LoadCallback>(library_.Symbol("XSILoadPlugin"));
  if (!load) throw HostError(path + " is not a plug-in: it exports no XSILoadPlugin");
  XSI::PluginRegistrar registrar = XSIHost::MakeRegistrar(registration_);
  load(registrar);
  // Each command's definition is built by its Init, with the command as the
  // context's source.
  for (const auto& command : registration_.commands) {
    // The export name is the command's own name plus a suffix. Init is optional: a command without
    // it keeps its definition as registration left it.
    auto init = reinterpret_cast<CommandCallback>(library_.Symbol(Narrow(command->name) + "_Init"));
    if (!init) continue;
    XSIHost::CommandContext context(*command);
    // The callback takes a non-const reference, so the CRef needs a name of its own; a temporary
    // would not bind.
    XSI::CRef reference = context.Ref();
    init(reference);
  }
}

// The members are destroyed only after this body, so the library and the registration are both
// still there for the unload call.
Plugin::~Plugin() {
  if (auto unload = reinterpret_cast<UnloadCallback>(library_.Symbol("XSIUnloadPlugin"))) {
    const XSI::PluginRegistrar registrar = XSIHost::MakeRegistrar(registration_);
    unload(registrar);
  }
}

// The match is exact and case-sensitive, and the first registration of a name wins. An unknown
// name gives null, which AddNode turns into a HostError.
std::shared_ptr<const NodeDefinition> Plugin::FindNode(const std::string& name) const {
  for (const auto& node : registration_.nodes)
    if (Narrow(node->name) == name) return node;
  return nullptr;
}

std::shared_ptr<const XSIHost::CommandDefinition> Plugin::FindCommand(const std::string& name) const {
  for (const auto& command : registration_.commands)
    if (Narrow(command->name) == name) return command;
  return nullptr;
}

XSI::CStatus Plugin::RunCommand(const std::string& name, const std::vector<std::string>& arguments) {
  const std::shared_ptr<const XSIHost::CommandDefinition> command = FindCommand(name);
  if (!command) throw HostError("unknown command \"" + name + "\"");
  auto execute = reinterpret_cast<CommandCallback>(library_.Symbol(name + "_Execute"));
  if (!execute) throw HostError("command \"" + name + "\" exports no " + name + "_Execute");
  XSI::CValueArray values;
  const size_t declared = command->arguments.size();
  // With three declared arguments and one given text, value 0 is the text and values 1 and 2 are
  // defaults; with one declared and three given, the texts fill all three. An index past the given
  // texts is below the declared count, so the lookup of the default stays in range. Given texts
  // are passed as strings, whatever type the default has.
  for (size_t i = 0; i < std::max(declared, arguments.size()); ++i)
    values.Add(i < arguments.size() ? XSI::CValue(Wide(arguments[i])) : command->arguments[i]->defaultValue);
  XSIHost::CommandContext context(*command);
  context.PutAttribute(L"Arguments", XSI::CValue(values));
  XSI::CRef reference = context.Ref();
  return execute(reference);
}

// ---------------------------------------------------------------- graph

Graph::Graph(Plugin& plugin) : plugin_(plugin) {}

// nodes_ is sorted by id, so the order in which nodes were made comes from order_. The instances
// themselves are destroyed only after the last Term call.
Graph::~Graph() {
  for (const std::string& id : order_) {
    Node& node = nodes_.at(id);
    if (node.term) {
      XSI::CRef reference = node.instance->Ref();
      node.term(reference);
    }
  }
}

void Graph::AddNode(const std::string& id, const std::string& type) {
  std::shared_ptr<const NodeDefinition> definition = plugin_.FindNode(type);
  if (!definition) throw HostError("unknown node type \"" + type + "\"");
  AddNode(id, std::move(definition));
}

void Graph::AddNode(const std::string& id, std::shared_ptr<const NodeDefinition> definition) {
  // Checked before anything is made, so a duplicate id leaves the graph unchanged and calls no
  // Init.
  if (nodes_.count(id)) throw HostError("a node named \"" + id + "\" exists already");
  const std::string type = Narrow(definition->name);
  Node node;
  node.id = id;
  node.definition = definition;
  node.instance = std::make_unique<XSIHost::NodeInstance>(definition);
  node.init = reinterpret_cast<InitCallback>(plugin_.Symbol(type + "_Init"));
  node.evaluate = reinterpret_cast<EvaluateCallback>(plugin_.Symbol(type + "_Evaluate"));
  node.term = reinterpret_cast<InitCallback>(plugin_.Symbol(type + "_Term"));
  // Every declared input gets an entry at once, so Evaluate finds the defaults of ports nobody has
  // set.
  for (const PortDefinition& port : definition->ports)
    if (port.input) node.inputs[port.id].value = DataFromDefault(port);
  // The node is entered in nodes_ and order_ before Init runs, so the destructor calls its Term
  // whatever status Init gives. Map elements keep their addresses, so this reference and the
  // pointers in Pull stay valid when more nodes are added.
  Node& added = nodes_.emplace(id, std::move(node)).first->second;
  order_.push_back(id);
  if (added.init) {
    XSI::CRef reference = added.instance->Ref();
    added.init(reference);
  }
}

Graph::Node& Graph::Find(const std::string& id) {
  auto found = nodes_.find(id);
  if (found == nodes_.end()) throw HostError("no node named \"" + id + "\"");
  return found->second;
}

const Graph::Node& Graph::Find(const std::string& id) const {
  auto found = nodes_.find(id);
  if (found == nodes_.end()) throw HostError("no node named \"" + id + "\"");
  return found->second;
}

const NodeDefinition& Graph::DefinitionOf(const std::string& id) const { return *Find(id).definition; }

// The returned reference points into the definition, which the node's shared pointer keeps alive.
// The flag picks the direction, so an input and an output are looked up apart.
const PortDefinition& Graph::InputPort(const Node& node, const std::string& port) const {
  const PortDefinition* found = node.definition->FindPortByName(Wide(port), true);
  if (!found) throw HostError(Narrow(node.definition->name) + " has no input port \"" + port + "\"");
  return *found;
}

const PortDefinition& Graph::OutputPort(const Node& node, const std::string& port) const {
  const PortDefinition* found = node.definition->FindPortByName(Wide(port), false);
  if (!found) throw HostError(Narrow(node.definition->name) + " has no output port \"" + port + "\"");
  return *found;
}

void Graph::SetValue(const std::string& id, const std::string& port, const Json& value,
                     const std::string& baseFolder) {
  Node& node = Find(id);
  const PortDefinition& definition = InputPort(node, port);
  Input& input = node.inputs[definition.id];
  // Null drops a wire as well as a set value, since Unwire does both.
  if (value.is_null()) {
    Unwire(id, port);
    return;
  }
  // Converted before the input is touched: if the conversion throws, the port keeps its old wire
  // and value.
  PortData data = DataFromJson(definition, value, baseFolder);
  input.fromId.clear();
  input.value = std::move(data);
}

// The data is taken without conversion and replaces a wire, as SetValue does.
void Graph::SetData(const std::string& id, const std::string& port, PortData data) {
  Node& node = Find(id);
  Input& input = node.inputs[InputPort(node, port).id];
  input.fromId.clear();
  input.value = std::move(data);
}

// Tells whether toId is fromId itself or lies upstream of it. If c takes its input from b and b
// from a, Reaches(c, a) is true and Reaches(a, c) is false.
bool Graph::Reaches(const std::string& fromId, const std::string& toId) const {
  // A walk upstream with its own stack, each node visited once: long chains
  // and many paths through one node cost no more than the nodes and wires.
  std::vector<const std::string*> pending{&fromId};
  // Ids are marked when pushed, not when popped, so a node reached over several wires enters the
  // stack once.
  std::set<std::string> visited{fromId};
  while (!pending.empty()) {
    const std::string& id = *pending.back();
    pending.pop_back();
    if (id == toId) return true;
    for (const auto& [port, input] : Find(id).inputs)
      if (!input.fromId.empty() && visited.insert(input.fromId).second) pending.push_back(&input.fromId);
  }
  return false;
}

void Graph::Wire(const std::string& id, const std::string& port, const std::string& fromId,
                 const std::string& fromPort, bool refuseCycles) {
  Node& node = Find(id);
  const PortDefinition& to = InputPort(node, port);
  const Node& from = Find(fromId);
  const PortDefinition& out = OutputPort(from, fromPort);
  // Data types are bit masks, and one shared bit is enough: masks 6 and 4 fit, 6 and 1 do not. The
  // second condition lets a custom type meet only a custom type. Structure is not compared here.
  const bool typesFit = (to.dataType & out.dataType) != 0 &&
                        (to.dataType != XSI::siICENodeDataCustomType) == (out.dataType != XSI::siICENodeDataCustomType);
  if (!typesFit) throw HostError("output \"" + fromPort + "\" of " + fromId + " does not fit input \"" + port + "\"");
  // The new wire closes a cycle exactly when fromId already depends on id; wiring a node into
  // itself counts too. All checks come before the input is changed, so a refused wire leaves the
  // old connection in place.
  if (refuseCycles && Reaches(fromId, id)) throw HostError("wiring " + fromId + "." + fromPort + " into " + id + "." + port +
                                           " would make a cycle");
  Input& input = node.inputs[to.id];
  input.fromId = fromId;
  input.fromPort = out.id;
}

// A value set before the port was wired does not come back: wiring leaves it stored but
// undelivered, and here the default overwrites it.
void Graph::Unwire(const std::string& id, const std::string& port) {
  Node& node = Find(id);
  const PortDefinition& definition = InputPort(node, port);
  Input& input = node.inputs[definition.id];
  input.fromId.clear();
  input.value = DataFromDefault(definition);
}

// Only the marks are cleared. Data from the previous evaluation stays readable through Output
// until its output is evaluated again.
void Graph::BeginEvaluation() { evaluated_.clear(); }

void Graph::Pull(const std::string& id, const std::string& port) {
  Node& node = Find(id);
  // Upstream outputs first, in input port order, each once per evaluation.
  // The walk keeps its own stack, so a long chain of nodes needs no deep
  // recursion; an output met again while its own upstream is being
  // evaluated is a cycle.
  struct Pending {
    Node* node;
    ULONG port;
    bool upstreamQueued;
  };
  // An entry that gets evaluated is met twice: first to queue its upstream, then to run. If C
  // takes A and B, the stack goes from C to C, B, A; A runs, then B, and then C is on top again
  // with upstreamQueued set.
  std::vector<Pending> pending{{&node, OutputPort(node, port).id, false}};
  try {
    while (!pending.empty()) {
      Pending& top = pending.back();
      const auto key = std::make_pair(top.node->id, top.port);
      // One output can be on the stack more than once, for example when two inputs of a node are
      // wired to it. The later copies are dropped here.
      if (evaluated_.count(key)) {
        pending.pop_back();
        continue;
      }
      if (top.upstreamQueued) {
        // The fields are copied out first because pop_back destroys the entry that `top` refers
        // to.
        Node& evaluated = *top.node;
        const ULONG evaluatedPort = top.port;
        pending.pop_back();
        Evaluate(evaluated, evaluatedPort);
        evaluating_.erase(key);
        // An output is marked even when Evaluate refused to run the node, so its error line is
        // logged once per evaluation and not once per consumer.
        evaluated_.insert(key);
        continue;
      }
      top.upstreamQueued = true;
      // evaluating_ holds the outputs on the path from the pulled one down to this one. The mark
      // is set before the inputs are looked at, so a node output wired back into its own node is
      // found as well.
      evaluating_.insert(key);
      Node& current = *top.node;  // `top` does not outlive the pushes below
      std::vector<Pending> upstream;
      for (auto& [inputPort, input] : current.inputs) {
        if (input.fromId.empty()) continue;
        const auto from = std::make_pair(input.fromId, input.fromPort);
        if (evaluated_.count(from)) continue;
        if (evaluating_.count(from)) throw HostError("cycle through " + input.fromId);
        upstream.push_back({&Find(input.fromId), input.fromPort, false});
      }
      // The first input's upstream on top, so that it is evaluated first.
      pending.insert(pending.end(), upstream.rbegin(), upstream.rend());
    }
  } catch (...) {
    // Marks left by an abandoned walk would make the next Pull report a cycle that is not there.
    // evaluated_ is kept, since those outputs are finished.
    evaluating_.clear();
    throw;
  }
}

// Evaluates one output; its upstream outputs are evaluated already.
void Graph::Evaluate(Node& node, ULONG port) {
  // What each input delivers.
  std::map<ULONG, const PortData*> delivered;
  // `delivered` holds pointers into the nodes, so no data is copied here.
  for (auto& [inputPort, input] : node.inputs) {
    if (input.fromId.empty()) {
      delivered[inputPort] = &input.value;
    } else {
      const Node& upstream = Find(input.fromId);
      // An upstream node that could not be evaluated delivers no data.
      static const PortData kNoData;
      const auto produced = upstream.outputs.find(input.fromPort);
      delivered[inputPort] = produced != upstream.outputs.end() ? &produced->second : &kNoData;
    }
  }

  // Per-element inputs set the number of evaluated elements; they must agree.
  ULONG elements = 1;
  // Tells a count set by an input from the initial 1. Per-element inputs of 5 and 5 with a
  // constant give 5, while 5 and 3 throw. Without per-element input the node runs for one element,
  // and an input of 0 elements gives 0.
  bool perElement = false;
  for (const auto& [inputPort, data] : delivered) {
    if (!data->present || data->constant || data->context == XSI::siICENodeContextSingleton) continue;
    if (perElement && data->elementCount != elements)
      throw HostError("the per-element inputs of " + node.id + " differ in element count");
    elements = data->elementCount;
    perElement = true;
  }

  // Ports of structure "single or array", or of several types, take the
  // structure and type of the data wired to them or set on them; ports that
  // share a structure group take one structure, ports that share a type group
  // one type. A single-structure port of several types that nothing sets
  // takes the type of its group and holds that type's zero value, as an unset
  // port of that type does. Otherwise, without such data, the node cannot be
  // evaluated, as in the host application.
  // Two ports of one type group given data of different types cannot be
  // wired in the host application either: the node is not evaluated, and the
  // line names both ports.
  std::map<ULONG, ULONG> groupStructures;
  std::map<ULONG, std::pair<ULONG, const PortDefinition*>> groupTypes;  // the first port's type, and that port
  std::string problem;
  const PortDefinition* problemPort = nullptr;
  // Types are gathered in a pass of their own, so an unset port can take its type from a port
  // declared after it. emplace keeps the type of the first port with data.
  for (const PortDefinition& input : node.definition->ports) {
    if (!input.input || input.typeConstraint == ULONG(-1) || !delivered.count(input.id)) continue;
    const PortData* data = delivered.at(input.id);
    if (data->present) groupTypes.emplace(input.typeConstraint, std::make_pair(data->type, &input));
  }
  // `delivered` keeps pointers to these elements. A deque leaves them valid as it grows at the
  // end, which a vector would not.
  std::deque<PortData> zeroValues;
  for (const PortDefinition& input : node.definition->ports) {
    if (problemPort) break;
    if (!input.input) continue;
    const PortData* data = delivered.count(input.id) ? delivered.at(input.id) : nullptr;
    // Ports without a type group carry -1, which the first pass never enters, so the lookup finds
    // nothing for them.
    const auto groupType = groupTypes.find(input.typeConstraint);
    if ((!data || !data->present) && ResolvedByData(input) && input.structure == XSI::siICENodeStructureSingle &&
        groupType != groupTypes.end()) {
      zeroValues.push_back(ZeroValue(groupType->second.first));
      // Both the map and the local pointer change, so that the checks below and the later binding
      // use the zero value.
      delivered[input.id] = data = &zeroValues.back();
    }
    if (!data || !data->present) {
      if (ResolvedByData(input)) problem = "nothing wired or set resolves the data type and structure of this port";
    } else if (groupType != groupTypes.end() && data->type != groupType->second.first) {
      problem = "its data type " + DataTypeName(data->type) + " differs from the type " +
                DataTypeName(groupType->second.first) + " of " + node.id + "." +
                Narrow(groupType->second.second->scriptName) + ", another port of type group " +
                std::to_string(input.typeConstraint);
    } else if (input.structureConstraint != ULONG(-1)) {
      // The first port with data sets the structure of its group, and later ports are compared
      // with it.
      const auto [group, added] = groupStructures.emplace(input.structureConstraint, data->structure);
      if (!added && group->second != data->structure)
        problem = "its structure differs from that of another port of structure group " +
                  std::to_string(input.structureConstraint);
    }
    if (!problem.empty()) problemPort = &input;
  }
  if (problemPort) {
    XSIHost::Log(Wide("[host] " + node.id + "." + Narrow(problemPort->scriptName) + ": " + problem +
                      "; the node is not evaluated"),
                 XSI::siErrorMsg);
    // Data from an earlier evaluation must not pass for this one's result: without the entry,
    // downstream nodes get no data and Output gives null. The problem is logged, not thrown, so
    // the rest of the graph still runs.
    node.outputs.erase(port);
    return;
  }

  // An output of structure "single or array" follows its structure group.
  PortDefinition outputDefinition = *node.definition->FindPort(port, false);
  // Only the local copy is changed, because the definition is shared and the next evaluation may
  // resolve to another structure. A group without data falls back to single.
  if (outputDefinition.structure == XSI::siICENodeStructureAny) {
    const auto group = groupStructures.find(outputDefinition.structureConstraint);
    outputDefinition.structure =
        group != groupStructures.end() ? group->second : static_cast<ULONG>(XSI::siICENodeStructureSingle);
  }
  // The output starts fresh on each evaluation, so nothing from the last one remains. A singleton
  // output has one element even when the inputs have 0 or 5.
  PortData& output = node.outputs[port] = PortData::FreshOutput(
      outputDefinition, outputDefinition.context == XSI::siICENodeContextSingleton ? 1 : elements);
  XSIHost::Evaluation evaluation(*node.instance, port, output, elements);

  // One value stands for every element: such data is handed on as constant
  // data of the evaluated element count. A port declared singleton keeps its
  // value also when no element is evaluated.
  std::deque<PortData> broadcast;
  for (const auto& [inputPort, data] : delivered) {
    const bool oneValue = data->constant || data->context == XSI::siICENodeContextSingleton;
    const PortDefinition* declared = node.definition->FindPort(inputPort, true);
    const bool keepsItsValue = elements == 0 && declared && declared->context == XSI::siICENodeContextSingleton;
    // With 5 evaluated elements, a constant counted as 1 is bound as a copy counted as 5. Data
    // that already has the right count, or holds more than one item, is bound as it is.
    if (data->present && oneValue && !keepsItsValue && data->elementCount != elements && data->ItemCount() <= 1) {
      // A copy is needed because the original may be an upstream output that other nodes read too.
      broadcast.push_back(*data);
      broadcast.back().constant = true;
      broadcast.back().elementCount = elements;
      evaluation.BindInput(inputPort, &broadcast.back());
    } else {
      evaluation.BindInput(inputPort, data);
    }
  }

  XSI::ICENodeContext context = evaluation.Context();
  // A node that exports no Evaluate counts as OK and leaves its fresh output. A failing status is
  // only recorded: the output stays and the pull goes on.
  node.statuses[port] = node.evaluate ? node.evaluate(context) : XSI::CStatus(XSI::CStatus::OK);
}

// An unknown node or port throws, while null means there is no data. The pointer leads into the
// node, so use it before this output is evaluated again.
const PortData* Graph::Output(const std::string& id, const std::string& port) const {
  const Node& node = Find(id);
  auto found = node.outputs.find(OutputPort(node, port).id);
  return found == node.outputs.end() ? nullptr : &found->second;
}

// OK is also the answer before the first call, so it does not prove that the node ran.
XSI::CStatus Graph::LastStatus(const std::string& id, const std::string& port) const {
  const Node& node = Find(id);
  auto found = node.statuses.find(OutputPort(node, port).id);
  return found == node.statuses.end() ? XSI::CStatus(XSI::CStatus::OK) : found->second;
}

// Works apart from Pull: the output is a made-up singleton long that is discarded afterwards, and
// the stored outputs, statuses and marks stay as they are. Wired inputs are left unbound because
// nothing upstream is evaluated here.
XSI::CStatus Graph::EvaluatePortId(const std::string& id, ULONG portID) {
  Node& node = Find(id);
  if (!node.evaluate) return XSI::CStatus::OK;
  XSIHost::PortDefinition undeclared;
  undeclared.input = false;
  undeclared.id = portID;
  undeclared.dataType = XSI::siICENodeDataLong;
  undeclared.structure = XSI::siICENodeStructureSingle;
  undeclared.context = XSI::siICENodeContextSingleton;
  PortData output = PortData::FreshOutput(undeclared, 1);
  XSIHost::Evaluation evaluation(*node.instance, portID, output, 1);
  for (auto& [inputPort, input] : node.inputs)
    if (input.fromId.empty()) evaluation.BindInput(inputPort, &input.value);
  XSI::ICENodeContext context = evaluation.Context();
  return node.evaluate(context);
}

XSI::CStatus Graph::CallInit(const std::string& id) {
  Node& node = Find(id);
  if (!node.init) return XSI::CStatus::OK;
  XSI::CRef reference = node.instance->Ref();
  return node.init(reference);
}

// The node keeps its callback, so the destructor calls Term on this instance once more.
XSI::CStatus Graph::CallTerm(const std::string& id) {
  Node& node = Find(id);
  if (!node.term) return XSI::CStatus::OK;
  XSI::CRef reference = node.instance->Ref();
  return node.term(reference);
}

// ---------------------------------------------------------------- registration JSON

namespace {

// The type stands beside the value because a JSON number alone would not tell a long 1 from a
// ulong 1. An empty value becomes plain null, without a type.
Json TypedValue(const XSI::CValue& value) {
  using XSI::CValue;
  switch (value.m_t) {
    case CValue::siEmpty: return nullptr;
    case CValue::siBool: return {{"type", "bool"}, {"value", static_cast<bool>(value)}};
    case CValue::siInt4: return {{"type", "long"}, {"value", static_cast<LONG>(value)}};
    case CValue::siUInt4: return {{"type", "ulong"}, {"value", static_cast<ULONG>(value)}};
    case CValue::siInt8: return {{"type", "int64"}, {"value", static_cast<LLONG>(value)}};
    case CValue::siUInt8: return {{"type", "uint64"}, {"value", static_cast<ULLONG>(value)}};
    case CValue::siFloat: return {{"type", "float"}, {"value", static_cast<float>(value)}};
    case CValue::siDouble: return {{"type", "double"}, {"value", static_cast<double>(value)}};
    case CValue::siString: return {{"type", "string"}, {"value", Narrow(static_cast<XSI::CString>(value))}};
    case CValue::siVector3f: {
      const XSI::MATH::CVector3f v = value;
      // The inner list of three numbers becomes a JSON array; the outer lists, pairs that start
      // with a string, become an object.
      return {{"type", "vector3"}, {"value", {v.GetX(), v.GetY(), v.GetZ()}}};
    }
    case CValue::siPtr: return {{"type", "pointer"}, {"value", Narrow(value.GetAsText())}};
    default: return {{"type", "other"}, {"value", Narrow(value.GetAsText())}};
  }
  return nullptr;
}

// ULONG(-1) marks a port without a group. It is written as -1, since the unsigned value would read
// as a huge group number.
std::int64_t Constraint(ULONG value) { return value == ULONG(-1) ? -1 : static_cast<std::int64_t>(value); }

Json PortJson(const PortDefinition& port) {
  Json json;
  json["id"] = port.id;
  json["direction"] = port.input ? "input" : "output";
  // Outputs have no group, default or range keys at all, so a reader has to look at the direction
  // first.
  if (port.input) json["group"] = port.group;
  json["scriptName"] = Narrow(port.scriptName);
  json["displayName"] = Narrow(port.displayName);
  json["dataType"] = port.dataType;
  if (!port.customTypes.empty()) {
    json["customTypes"] = Json::array();
    for (const auto& type : port.customTypes) json["customTypes"].push_back(Narrow(type));
  }
  json["structure"] = port.structure;
  json["context"] = port.context;
  if (port.input) {
    json["default"] = TypedValue(port.defaultValue);
    json["declaresRange"] = port.declaresRange;
    json["minimum"] = TypedValue(port.minimum);
    json["maximum"] = TypedValue(port.maximum);
  }
  json["constraints"] = {{"type", Constraint(port.typeConstraint)},
                         {"structure", Constraint(port.structureConstraint)},
                         {"context", Constraint(port.contextConstraint)}};
  return json;
}

}  // namespace

// Keys appear in the order they are assigned, as Json is an ordered type. Each list is made before
// its loop, so an empty one is written as [] and not left out.
Json RegistrationJson(const XSIHost::PluginRegistration& registration) {
  Json json;
  json["author"] = Narrow(registration.author);
  json["name"] = Narrow(registration.name);
  json["version"] = {{"major", registration.versionMajor}, {"minor", registration.versionMinor}};
  json["nodes"] = Json::array();
  for (const auto& node : registration.nodes) {
    Json entry;
    entry["name"] = Narrow(node->name);
    entry["displayName"] = Narrow(node->displayName);
    entry["category"] = Narrow(node->categories);
    entry["color"] = {node->color[0], node->color[1], node->color[2]};
    entry["threadingModel"] = node->threadingModel;
    entry["customTypes"] = Json::array();
    for (const auto& type : node->customTypes)
      entry["customTypes"].push_back({{"name", Narrow(type.name)},
                                      {"displayName", Narrow(type.displayName)},
                                      {"description", Narrow(type.description)},
                                      {"color", {type.red, type.green, type.blue}}});
    entry["portGroups"] = Json::array();
    for (const auto& group : node->portGroups)
      entry["portGroups"].push_back({{"id", group.id},
                                     {"minInstances", group.minInstances},
                                     {"maxInstances", group.maxInstances},
                                     {"name", Narrow(group.name)}});
    entry["ports"] = Json::array();
    for (const auto& port : node->ports) entry["ports"].push_back(PortJson(port));
    entry["failedCalls"] = Json::array();
    for (const auto& call : node->failedCalls) entry["failedCalls"].push_back(Narrow(call));
    json["nodes"].push_back(entry);
  }
  json["commands"] = Json::array();
  for (const auto& command : registration.commands) {
    Json entry = {{"name", Narrow(command->name)},
                  {"scriptName", Narrow(command->scriptName)},
                  {"category", Narrow(command->categories)},
                  {"description", Narrow(command->description)},
                  {"returnsValue", command->returnsValue}};
    entry["flags"] = Json::object();
    // JSON keys are strings, so a flag is listed under its number as text: flag 4 appears as "4".
    for (const auto& [flag, on] : command->flags) entry["flags"][std::to_string(flag)] = on;
    entry["arguments"] = Json::array();
    for (const auto& argument : command->arguments)
      entry["arguments"].push_back({{"name", Narrow(argument->name)}, {"default", TypedValue(argument->defaultValue)}});
    json["commands"].push_back(entry);
  }
  return json;
}

}  // namespace tessarine::host
