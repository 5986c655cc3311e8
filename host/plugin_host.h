// The stand-in host: loads a plug-in, records what it registers, keeps node
// instances and wires, evaluates pulled outputs and collects the log.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "json.h"
#include "plugin_library.h"
#include "xsi_host.h"

namespace tessarine::host {

struct LogLine {
  int severity = 0;
  std::string text;
};

// The host log: every line the plug-in logs, in order.
class Log {
 public:
  // Installs itself as the log sink; `echo` also prints each line to
  // standard error as "<severity> <text>".
  explicit Log(bool echo);
  ~Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  // The lines logged since the last call, and forgets them.
  std::vector<LogLine> Take();

 private:
  std::vector<LogLine> lines_;
  bool echo_;
};

// A loaded plug-in: XSILoadPlugin is called when it is made, XSIUnloadPlugin
// when it goes away.
class Plugin {
 public:
  explicit Plugin(const std::string& path);
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  const XSIHost::PluginRegistration& Registration() const { return registration_; }
  std::shared_ptr<const XSIHost::NodeDefinition> FindNode(const std::string& name) const;
  std::shared_ptr<const XSIHost::CommandDefinition> FindCommand(const std::string& name) const;
  // Runs a registered command's Execute. The "Arguments" it gets hold one
  // value per declared argument, the given text or else the argument's
  // default, followed by any further given texts. Gives the status Execute
  // returned.
  XSI::CStatus RunCommand(const std::string& name, const std::vector<std::string>& arguments);
  // The exported entry point of that exact name, or null.
  void* Symbol(const std::string& name) const { return library_.Symbol(name); }

 private:
  PluginLibrary library_;
  XSIHost::PluginRegistration registration_;
};

// Node instances of one plug-in and the wires between them.
class Graph {
 public:
  explicit Graph(Plugin& plugin);
  // Term for every instance, in the order they were made.
  ~Graph();
  Graph(const Graph&) = delete;
  Graph& operator=(const Graph&) = delete;

  // Makes an instance of a registered node and calls its Init.
  void AddNode(const std::string& id, const std::string& type);
  // Makes an instance of a node of this definition, whose callbacks are the
  // plug-in's exports named after it ("<name>_Evaluate", and "_Init" and
  // "_Term" when exported), and calls its Init: the way to evaluate an
  // exported callback that no registered definition names.
  void AddNode(const std::string& id, std::shared_ptr<const XSIHost::NodeDefinition> definition);
  bool HasNode(const std::string& id) const { return nodes_.count(id) != 0; }
  const XSIHost::NodeDefinition& DefinitionOf(const std::string& id) const;

  // An input's value from graph-file JSON; null puts the port back to its default.
  void SetValue(const std::string& id, const std::string& port, const Json& value, const std::string& baseFolder);
  // An input's data as given (tests: data no graph file can write).
  void SetData(const std::string& id, const std::string& port, XSIHost::PortData data);
  // Wires an output into an input; refuses a wire that makes a cycle, unless
  // the caller checked the wires already (a graph file's plan does: the check
  // walks the upstream nodes, so wiring a long chain one wire at a time would
  // cost the square of its length). An evaluation refuses a cycle in any case.
  void Wire(const std::string& id, const std::string& port, const std::string& fromId, const std::string& fromPort,
            bool refuseCycles = true);
  // Back to the port's default.
  void Unwire(const std::string& id, const std::string& port);

  // A new evaluation of the graph: every output may be evaluated once again.
  void BeginEvaluation();
  // Evaluates an output (its upstream outputs first, each once per
  // evaluation), without recursion: a chain of any length fits the stack.
  void Pull(const std::string& id, const std::string& port);
  // The data an output produced last; null before its first evaluation and
  // after an evaluation that could not run the node.
  const XSIHost::PortData* Output(const std::string& id, const std::string& port) const;
  // The status of the output's last Evaluate call.
  XSI::CStatus LastStatus(const std::string& id, const std::string& port) const;

  // Calls Evaluate with a port id the node may not declare (tests).
  XSI::CStatus EvaluatePortId(const std::string& id, ULONG portID);

  // Calls Init again on an instance (tests: the second Init of one instance).
  XSI::CStatus CallInit(const std::string& id);
  // Calls Term on an instance now (tests); the instance stays in the graph.
  XSI::CStatus CallTerm(const std::string& id);

 private:
  using InitCallback = XSI::CStatus (*)(XSI::CRef&);
  using EvaluateCallback = XSI::CStatus (*)(XSI::ICENodeContext&);

  struct Input {
    std::string fromId;  // wired when not empty
    ULONG fromPort = 0;
    XSIHost::PortData value;  // what an unwired port delivers
  };

  struct Node {
    std::string id;
    std::shared_ptr<const XSIHost::NodeDefinition> definition;
    std::unique_ptr<XSIHost::NodeInstance> instance;
    InitCallback init = nullptr;
    EvaluateCallback evaluate = nullptr;
    InitCallback term = nullptr;
    std::map<ULONG, Input> inputs;
    std::map<ULONG, XSIHost::PortData> outputs;
    std::map<ULONG, XSI::CStatus> statuses;
  };

  Node& Find(const std::string& id);
  const Node& Find(const std::string& id) const;
  const XSIHost::PortDefinition& InputPort(const Node& node, const std::string& port) const;
  const XSIHost::PortDefinition& OutputPort(const Node& node, const std::string& port) const;
  bool Reaches(const std::string& fromId, const std::string& toId) const;
  // One output, its upstream outputs evaluated already.
  void Evaluate(Node& node, ULONG port);

  Plugin& plugin_;
  std::map<std::string, Node> nodes_;
  std::vector<std::string> order_;
  std::set<std::pair<std::string, ULONG>> evaluated_;
  std::set<std::pair<std::string, ULONG>> evaluating_;
};

// The plug-in's registration as JSON, for `tessarine-host nodes`.
Json RegistrationJson(const XSIHost::PluginRegistration& registration);

}  // namespace tessarine::host
