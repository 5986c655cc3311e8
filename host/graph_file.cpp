/*
 * Runs a graph described in JSON against a plug-in and returns its outputs and log lines as JSON.
 * A run has two phases: a GraphPlan first checks the graph's nodes, port values, wires, pulls,
 * mesh outputs and frames, then RunGraph builds a live graph from the same JSON and evaluates it
 * frame by frame. The second phase leans on the first: it looks up nodes and splits references
 * without testing them again, so a new kind of entry needs its check in the plan. Errors are
 * thrown as HostError and name the place in the file, while a node that gives no data only yields
 * a null output or a warning.
 */
#include "graph_file.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "geometry_input.h"
#include "host_error.h"
#include "mesh_output.h"
#include "plugin_host.h"
#include "port_values.h"

namespace tessarine::host {

namespace {

// A port of a node: "<id>.<port>".
struct PortRef {
  std::string id;
  std::string port;
};

// The path is kept as the graph gives it and is resolved against the output folder only when the
// mesh is written.
struct MeshOutput {
  PortRef points;
  PortRef polygons;
  std::string path;
};

// The deepest nesting of values a graph file may hold.
constexpr std::size_t kMostNesting = 64;

// Errors name the place in the file they are about.
[[noreturn]] void Fail(const std::string& label, const std::string& place, const std::string& message) {
  throw HostError(label + ": " + place + ": " + message);
}

// Splits at the last dot and leaves `ref` untouched when either side would be empty. "a.b.c" gives
// node "a.b" and port "c"; as node names hold no dot, such a reference is later refused as an
// unknown node.
bool ParsePortRef(const std::string& text, PortRef& ref) {
  const size_t dot = text.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == text.size()) return false;
  ref.id = text.substr(0, dot);
  ref.port = text.substr(dot + 1);
  return true;
}

// Only the first character decides, so a lone "@" counts as a wire too and is refused later, when
// the text after it does not parse as a reference. A literal text that starts with "@" is
// therefore read as a wire.
bool IsWire(const Json& value) { return value.is_string() && !value.get<std::string>().empty() && value.get<std::string>()[0] == '@'; }

Json LogJson(const std::vector<LogLine>& lines) {
  Json log = Json::array();
  for (const LogLine& line : lines) log.push_back(Json::array({line.severity, line.text}));
  return log;
}

// Everything a graph asks for, checked against the plug-in's registration
// before any node is made.
class GraphPlan {
 public:
  GraphPlan(const Plugin& plugin, const Json& graph, const std::string& label, const std::string& baseFolder)
      : plugin_(plugin), label_(label), baseFolder_(baseFolder) {
    CheckNesting(graph);
    if (!graph.is_object()) Fail(label_, "top level", "a graph file is a JSON object");
    for (const auto& [key, value] : graph.items()) {
      static const std::set<std::string> kKeys = {"nodes", "pull", "frames", "obj", "project", "scene"};
      if (!kKeys.count(key)) Fail(label_, key, "unknown entry");
    }
    if (!graph.contains("nodes") || !graph["nodes"].is_object()) Fail(label_, "nodes", "missing or not an object");
    // All nodes are read before any port, so a wire may name a node that comes later in the
    // object.
    for (const auto& [id, node] : graph["nodes"].items()) ReadNode(id, node);
    for (const auto& [id, node] : graph["nodes"].items())
      if (node.contains("ports"))
        for (const auto& [port, value] : node["ports"].items())
          CheckSetting("nodes." + id + ".ports." + port, id, port, value, wires_);
    CheckCycles(wires_, "nodes");

    if (graph.contains("pull")) {
      if (!graph["pull"].is_array()) Fail(label_, "pull", "must be an array of \"<node>.<output port>\"");
      for (size_t i = 0; i < graph["pull"].size(); ++i)
        pulls_.push_back(OutputRef("pull[" + std::to_string(i) + "]", graph["pull"][i]));
    }
    if (graph.contains("obj")) ReadMeshOutputs(graph["obj"]);
    if (graph.contains("frames")) {
      if (!graph["frames"].is_array()) Fail(label_, "frames", "must be an array of objects");
      // A working copy that runs through all frames, because a setting stays in force until a
      // later frame changes it. If frame 0 clears a wire from a to b, frame 1 may wire b to a
      // without making a cycle.
      std::map<std::pair<std::string, std::string>, std::string> wires = wires_;
      for (size_t f = 0; f < graph["frames"].size(); ++f) {
        const std::string place = "frames[" + std::to_string(f) + "]";
        const Json& frame = graph["frames"][f];
        if (!frame.is_object()) Fail(label_, place, "a frame is an object of \"<node>.<port>\": value");
        for (const auto& [key, value] : frame.items()) {
          PortRef ref;
          if (!ParsePortRef(key, ref)) Fail(label_, place + "." + key, "expected \"<node>.<input port>\"");
          if (!nodes_.count(ref.id)) Fail(label_, place + "." + key, "no node \"" + ref.id + "\"");
          CheckSetting(place + "." + key, ref.id, ref.port, value, wires);
        }
        // Checked once the whole frame is read, so only the wiring left at its end counts: a frame
        // may turn a wire round whatever the order of its keys.
        CheckCycles(wires, place);
        frames_.push_back(frame);
      }
    }
    // RunGraph reads both entries as strings without testing them, which holds because of this
    // check.
    for (const char* key : {"project", "scene"})
      if (graph.contains(key) && !graph[key].is_string()) Fail(label_, key, "must be a string");
  }

  // Throws std::out_of_range for an unknown id; RunGraph passes only ids from the "nodes" object
  // that the plan was made from.
  std::shared_ptr<const XSIHost::NodeDefinition> Definition(const std::string& id) const { return nodes_.at(id); }
  const std::vector<PortRef>& Pulls() const { return pulls_; }
  const std::vector<Json>& Frames() const { return frames_; }
  const std::vector<MeshOutput>& Meshes() const { return meshes_; }

 private:
  void ReadNode(const std::string& id, const Json& node) {
    const std::string place = "nodes." + id;
    // References split at their last dot, so a node with a dot in its name would make them
    // ambiguous to read.
    if (id.find('.') != std::string::npos) Fail(label_, place, "a node name cannot hold a '.'");
    // "callback" is looked for first: a node that has both entries is read as a callback node,
    // where "type" is then refused as unknown.
    if (node.is_object() && node.contains("callback")) return ReadCallbackNode(id, node);
    if (!node.is_object() || !node.contains("type") || !node["type"].is_string())
      Fail(label_, place, "a node is an object with a \"type\" (or a \"callback\")");
    for (const auto& [key, value] : node.items())
      if (key != "type" && key != "ports") Fail(label_, place + "." + key, "unknown entry");
    auto definition = plugin_.FindNode(node["type"].get<std::string>());
    if (!definition) Fail(label_, place + ".type", "unknown node type \"" + node["type"].get<std::string>() + "\"");
    if (node.contains("ports") && !node["ports"].is_object()) Fail(label_, place + ".ports", "must be an object");
    nodes_[id] = definition;
  }

  // An exported callback that no registered definition names, with the
  // ports the graph lists for it.
  void ReadCallbackNode(const std::string& id, const Json& node) {
    const std::string place = "nodes." + id;
    for (const auto& [key, value] : node.items()) {
      static const std::set<std::string> kKeys = {"callback", "inputs", "outputs", "ports"};
      if (!kKeys.count(key)) Fail(label_, place + "." + key, "unknown entry");
    }
    if (!node["callback"].is_string())
      Fail(label_, place + ".callback", "must name an exported callback, without \"_Evaluate\"");
    const std::string callback = node["callback"].get<std::string>();
    if (!plugin_.Symbol(callback + "_Evaluate"))
      Fail(label_, place + ".callback", "the plug-in exports no \"" + callback + "_Evaluate\"");
    if (node.contains("ports") && !node["ports"].is_object()) Fail(label_, place + ".ports", "must be an object");
    // The ports listed for a callback are checked while its definition is made; the error is
    // thrown again with the node's place in front.
    try {
      nodes_[id] = CallbackDefinition(callback, node);
    } catch (const HostError& error) {
      Fail(label_, place, error.what());
    }
  }

  // A port value, a wire ("@node.port") or null (back to the default).
  void CheckSetting(const std::string& place, const std::string& id, const std::string& port, const Json& value,
                    std::map<std::pair<std::string, std::string>, std::string>& wires) {
    // The flag picks the side: true looks among the input ports, false among the output ports.
    // Callers have made sure that `id` is in nodes_, so at() finds it.
    const XSIHost::PortDefinition* input = nodes_.at(id)->FindPortByName(Wide(port), true);
    if (!input) Fail(label_, place, Narrow(nodes_.at(id)->name) + " has no input port \"" + port + "\"");
    const auto key = std::make_pair(id, port);
    if (value.is_null()) {
      wires.erase(key);
      return;
    }
    if (IsWire(value)) {
      // Without its "@" a wire is an ordinary output reference, so it gets the same checks as a
      // pull.
      PortRef from = OutputRef(place, Json(value.get<std::string>().substr(1)));
      const XSIHost::PortDefinition* output = nodes_.at(from.id)->FindPortByName(Wide(from.port), false);
      // Data types are bit masks, and one shared bit is enough: an input of 0x20017 takes an
      // output of 0x4, as the two share that bit, but not one of 0x8, where the result is 0. The
      // custom type is stricter: if one side is exactly that type, the other must be too.
      const bool grids = input->dataType == XSI::siICENodeDataCustomType;
      if ((input->dataType & output->dataType) == 0 || grids != (output->dataType == XSI::siICENodeDataCustomType))
        Fail(label_, place, "output \"" + from.port + "\" of " + from.id + " does not fit this port");
      // The source port is dropped, since a cycle depends only on which nodes are joined. The key
      // is the input port, so a new wire replaces the one before.
      wires[key] = from.id;
      return;
    }
    // A literal value takes the place of a wire, so the wire must no longer count in the cycle
    // check.
    wires.erase(key);
    try {
      // The converted data is thrown away; the call is made for its errors, so that a bad value
      // stops the run before any node exists.
      DataFromJson(*input, value, baseFolder_);
    } catch (const HostError& error) {
      Fail(label_, place, error.what());
    } catch (const Json::exception& error) {
      // A value of the wrong JSON type deep inside (a triangle of strings).
      Fail(label_, place, error.what());
    }
  }

  // A reference returned from here names a known node and one of its output ports, which lets
  // later code use at() and pull it without further tests.
  PortRef OutputRef(const std::string& place, const Json& value) {
    PortRef ref;
    if (!value.is_string() || !ParsePortRef(value.get<std::string>(), ref))
      Fail(label_, place, "expected \"<node>.<output port>\"");
    if (!nodes_.count(ref.id)) Fail(label_, place, "no node \"" + ref.id + "\"");
    if (!nodes_.at(ref.id)->FindPortByName(Wide(ref.port), false))
      Fail(label_, place, Narrow(nodes_.at(ref.id)->name) + " has no output port \"" + ref.port + "\"");
    return ref;
  }

  // Checks the shape of each entry and that both references exist. Whether the data makes a mesh
  // that can be written shows only when a frame writes it.
  void ReadMeshOutputs(const Json& list) {
    if (!list.is_array()) Fail(label_, "obj", "must be an array of {\"points\", \"polygons\", \"path\"}");
    for (size_t i = 0; i < list.size(); ++i) {
      const std::string place = "obj[" + std::to_string(i) + "]";
      const Json& entry = list[i];
      if (!entry.is_object() || !entry.contains("points") || !entry.contains("polygons") || !entry.contains("path") ||
          !entry["path"].is_string())
        Fail(label_, place, "expected {\"points\": \"<node>.<port>\", \"polygons\": \"<node>.<port>\", \"path\": \"file.obj\"}");
      MeshOutput mesh{OutputRef(place + ".points", entry["points"]), OutputRef(place + ".polygons", entry["polygons"]),
                      entry["path"].get<std::string>()};
      meshes_.push_back(mesh);
    }
  }

  // Values nested deeper than any port value or geometry needs are refused
  // before anything walks them: the walks recurse. The check itself keeps
  // its own stack.
  void CheckNesting(const Json& graph) const {
    // One array or object found on the walk. The parent is an index, not a pointer, because the
    // vector moves its entries as it grows; entries are never removed, so an index stays valid.
    // `key` is the step from the parent, such as ".ports" or "[2]".
    struct Entry {
      const Json* value;
      std::size_t parent;  // index into the entries, or npos
      std::string key;
      std::size_t depth;
    };
    std::vector<Entry> entries{{&graph, std::string::npos, "", 0}};
    std::vector<std::size_t> pending{0};
    while (!pending.empty()) {
      const std::size_t at = pending.back();
      pending.pop_back();
      // This reference points into the graph, not into `entries`, and the depth is copied, so both
      // outlast the push_back calls below.
      const Json& value = *entries[at].value;
      const std::size_t depth = entries[at].depth;
      // The top level has depth 0, so an array or object at depth 64 still passes and one at 65 is
      // refused.
      if (depth > kMostNesting) {
        std::string place;
        // Goes from the offending value up to the top, putting each step in front: ".ports", then
        // ".a", then ".nodes" gives ".nodes.a.ports", whose leading dot is dropped. The message
        // keeps 200 characters at most, as keys can be long.
        for (std::size_t i = at; entries[i].parent != std::string::npos; i = entries[i].parent)
          place = entries[i].key + place;
        if (!place.empty() && place[0] == '.') place.erase(0, 1);
        Fail(label_, place.substr(0, 200), "values nested deeper than " + std::to_string(kMostNesting) + " levels");
      }
      // Numbers, texts and other plain values hold nothing deeper, so only arrays and objects are
      // queued.
      if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i)
          if (value[i].is_structured()) {
            entries.push_back({&value[i], at, "[" + std::to_string(i) + "]", depth + 1});
            pending.push_back(entries.size() - 1);
          }
      } else if (value.is_object()) {
        for (const auto& [key, item] : value.items())
          if (item.is_structured()) {
            entries.push_back({&item, at, "." + key, depth + 1});
            pending.push_back(entries.size() - 1);
          }
      }
    }
  }

  // A wire from a node into itself, directly or through others, is refused.
  // The walk keeps its own stack: a chain of any length fits.
  void CheckCycles(const std::map<std::pair<std::string, std::string>, std::string>& wires,
                   const std::string& place) {
    // For each node, the nodes it reads from. Several wires between the same two nodes become one
    // entry.
    std::map<std::string, std::set<std::string>> upstream;
    for (const auto& [to, from] : wires) upstream[to.first].insert(from);
    // `done` holds nodes whose whole upstream has been walked without meeting a cycle, `active`
    // those on the current path. Meeting an active node again is a cycle; meeting a done one is
    // just a shared source.
    std::set<std::string> done, active;
    // The pointer and iterators refer to keys and sets that do not change during the walk, so they
    // stay valid when `path` moves its elements.
    struct Visit {
      const std::string* id;
      std::set<std::string>::const_iterator next;  // the next upstream node to visit
      std::set<std::string>::const_iterator end;
    };
    // Stands in for nodes without wires. It must outlive the lambda call, since the path keeps
    // iterators into it.
    static const std::set<std::string> kNone;
    for (const auto& [start, definition] : nodes_) {
      if (done.count(start)) continue;
      std::vector<Visit> path;
      auto enter = [&](const std::string& id) {
        const auto found = upstream.find(id);
        const std::set<std::string>& from = found != upstream.end() ? found->second : kNone;
        active.insert(id);
        path.push_back({&id, from.begin(), from.end()});
      };
      enter(start);
      while (!path.empty()) {
        Visit& top = path.back();
        if (top.next == top.end) {
          active.erase(*top.id);
          done.insert(*top.id);
          path.pop_back();
          continue;
        }
        // The iterator moves on before enter() is called, because the push_back in there can leave
        // `top` dangling. `from` lies in one of the upstream sets and stays valid.
        const std::string& from = *top.next++;
        if (done.count(from)) continue;
        // With a reading from b and b from a, the walk enters a, then b, then finds a still active
        // and stops here, naming a.
        if (active.count(from)) Fail(label_, place, "the wires make a cycle through \"" + from + "\"");
        enter(from);
      }
    }
  }

  // Held by reference: the plug-in must outlive the plan.
  const Plugin& plugin_;
  std::string label_;
  std::string baseFolder_;
  std::map<std::string, std::shared_ptr<const XSIHost::NodeDefinition>> nodes_;
  // Node and input port to source node, as the graph starts; the changes that frames make are kept
  // only in the constructor's copy.
  std::map<std::pair<std::string, std::string>, std::string> wires_;
  std::vector<PortRef> pulls_;
  std::vector<Json> frames_;
  std::vector<MeshOutput> meshes_;
};

// The plan has checked the wires of the start and of every frame for cycles.
void Apply(Graph& graph, const std::string& id, const std::string& port, const Json& value,
           const std::string& baseFolder) {
  // Null and literal values both go to SetValue.
  PortRef from;
  if (IsWire(value) && ParsePortRef(value.get<std::string>().substr(1), from))
    graph.Wire(id, port, from.id, from.port, false);
  else
    graph.SetValue(id, port, value, baseFolder);
}

// Works on the text of the path alone: "/a/b/../c" becomes "/a/c", whether or not the folders
// exist.
std::string Absolute(const std::string& path) {
  return std::filesystem::absolute(path).lexically_normal().string();
}

}  // namespace

Json RunGraph(Plugin& plugin, const Json& graphJson, const std::string& label, const std::string& baseFolder,
              const RunOptions& options) {
  // Checking the graph and building it read each geometry file once.
  const ObjFileCache objFiles;
  // Throws on a graph that does not pass, before the path settings below are touched.
  const GraphPlan plan(plugin, graphJson, label, baseFolder);

  XSIHost::PathSettings settings;
  // The option comes first and is relative to the current folder; then the graph's entry, relative
  // to `baseFolder` unless it is absolute; then the current folder itself.
  std::string project = options.project ? Absolute(*options.project)
                        : graphJson.contains("project")
                            ? Absolute((std::filesystem::path(baseFolder) / graphJson["project"].get<std::string>()).string())
                            : Absolute(".");
  // Normalizing "." leaves a slash at the end, as in "/work/"; it is dropped, except when the
  // whole path is "/".
  if (project.size() > 1 && project.back() == '/') project.pop_back();
  const std::string scene =
      options.scene ? *options.scene : graphJson.contains("scene") ? graphJson["scene"].get<std::string>() : "Scene";
  settings.projectPath = std::wstring(project.begin(), project.end());
  settings.sceneName = std::wstring(scene.begin(), scene.end());
  XSIHost::SetPathSettings(settings);

  const std::string outFolder = options.outFolder.empty() ? baseFolder : options.outFolder;
  Log log(options.echoLog);
  Json result;
  result["init"] = Json::array();
  result["frames"] = Json::array();
  {
    // The inner scope destroys the graph before the last Take, so lines logged while it goes away
    // land in "term". The log is declared outside and must outlive the graph.
    Graph graph(plugin);
    // Nodes are all added before any port is set, so a wire finds its source whatever the order in
    // the file.
    for (const auto& [id, node] : graphJson["nodes"].items()) graph.AddNode(id, plan.Definition(id));
    for (const auto& [id, node] : graphJson["nodes"].items())
      if (node.contains("ports"))
        for (const auto& [port, value] : node["ports"].items()) Apply(graph, id, port, value, baseFolder);
    result["init"] = LogJson(log.Take());

    std::vector<Json> frames = plan.Frames();
    // Without frames the graph is still evaluated once, with its starting values.
    if (frames.empty()) frames.push_back(Json::object());
    // A mesh output is written again only when its mesh changed.
    std::vector<MeshFileWriter> meshWriters(plan.Meshes().size());
    for (const Json& frame : frames) {
      // Settings go into the one live graph and are not undone afterwards, so each frame lists
      // only what changes. They must all be in place before the pulls below.
      for (const auto& [key, value] : frame.items()) {
        PortRef ref;
        // The result can be ignored: the plan has already parsed this key.
        ParsePortRef(key, ref);
        Apply(graph, ref.id, ref.port, value, baseFolder);
      }
      graph.BeginEvaluation();
      Json outputs = Json::object();
      for (const PortRef& pull : plan.Pulls()) {
        graph.Pull(pull.id, pull.port);
        const XSIHost::PortData* data = graph.Output(pull.id, pull.port);
        // An output without data becomes null rather than an error. A port pulled twice in the
        // list gives a single entry, since the name is the key.
        outputs[pull.id + "." + pull.port] = data ? JsonFromData(*data) : Json(nullptr);
      }
      // Writer m belongs to mesh m and lives through all frames, which is how it can tell that its
      // mesh has not changed.
      for (size_t m = 0; m < plan.Meshes().size(); ++m) {
        const MeshOutput& mesh = plan.Meshes()[m];
        graph.Pull(mesh.points.id, mesh.points.port);
        graph.Pull(mesh.polygons.id, mesh.polygons.port);
        const XSIHost::PortData* points = graph.Output(mesh.points.id, mesh.points.port);
        const XSIHost::PortData* polygons = graph.Output(mesh.polygons.id, mesh.polygons.port);
        // A node the host could not evaluate leaves its outputs without data:
        // the file stays as it was.
        if (!points || !polygons) {
          // When both outputs lack data, only the points are named.
          const PortRef& missing = points ? mesh.polygons : mesh.points;
          XSIHost::Log(Wide("[host] obj[" + std::to_string(m) + "]." + (points ? "polygons" : "points") + ": " +
                            missing.id + "." + missing.port +
                            " holds no data, its node was not evaluated; the mesh file is not written"),
                       XSI::siWarningMsg);
          // Only this mesh is skipped; the other meshes and later frames go on. The warning is in
          // this frame's log, which is taken after the loop.
          continue;
        }
        const std::filesystem::path path(mesh.path);
        // Unlike missing data, a failed write ends the run, with the mesh's place in the error.
        try {
          meshWriters[m].Write(path.is_absolute() ? mesh.path : (std::filesystem::path(outFolder) / path).string(),
                               *points, *polygons);
        } catch (const std::exception& error) {
          Fail(label, "obj[" + std::to_string(m) + "]", error.what());
        }
      }
      result["frames"].push_back({{"outputs", outputs}, {"log", LogJson(log.Take())}});
    }
  }
  result["term"] = LogJson(log.Take());
  return result;
}

namespace {

// The place of the value at which a parse of `text` stops ("nodes.a.ports.Radius"),
// found by parsing it again and following the keys and the positions in arrays.
std::string PlaceOfParseStop(const std::string& text) {
  // One array or object still open at the current point of the parse. In an array, `index` counts
  // the values already finished, which makes it the position of the one being read; in an object,
  // `key` is the last key read.
  struct Level {
    bool array;
    std::size_t index;
    std::string key;
  };
  std::vector<Level> levels;
  // Returns true throughout, so the parser drops nothing and goes on to the same stop as the first
  // parse.
  const Json::parser_callback_t follow = [&levels](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start: levels.push_back({false, 0, ""}); break;
      case Json::parse_event_t::array_start: levels.push_back({true, 0, ""}); break;
      case Json::parse_event_t::key: levels.back().key = parsed.get<std::string>(); break;
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        levels.pop_back();
        // A closed array or object is itself a finished value of the array around it, so that
        // array moves on by one.
        if (!levels.empty() && levels.back().array) ++levels.back().index;
        break;
      case Json::parse_event_t::value:
        if (!levels.empty() && levels.back().array) ++levels.back().index;
        break;
    }
    return true;
  };
  // The exception is expected and ignored: it leaves `levels` as they stood at the stop. For {"a":
  // [1, 1e400]} these are key "a" and, after the finished 1, index 1, which gives "a[1]".
  try {
    const Json ignored = Json::parse(text, follow);
    static_cast<void>(ignored);
  } catch (const Json::exception&) {
  }
  std::string place;
  for (const Level& level : levels)
    place += level.array ? "[" + std::to_string(level.index) + "]" : (place.empty() ? "" : ".") + level.key;
  // No level is open when the text is a single bare value, so there is no path to name.
  return place.empty() ? "top level" : place.substr(0, 200);
}

}  // namespace

Json RunGraphFile(Plugin& plugin, const std::string& path, const RunOptions& options) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw HostError(path + ": cannot read the file");
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // A read error partway looks like the end of the file to the iterators; this test keeps a
  // cut-off text from being parsed.
  if (file.bad()) throw HostError(path + ": cannot read the file");
  Json graph;
  try {
    // A syntax error already carries its position in its message. A number out of range does not,
    // so its place is found by a second parse, made only in that case.
    graph = Json::parse(text);
  } catch (const Json::parse_error& error) {
    throw HostError(path + ": not valid JSON: " + error.what());
  } catch (const Json::out_of_range& error) {
    // A number beyond the range of a double ("1e400"): named by its place, as
    // every other error of a graph file.
    std::string message = error.what();
    // The library puts a bracketed tag with its own error name in front of the message; it is cut
    // so that only the description follows the place.
    const std::size_t tag = message.find("] ");
    if (tag != std::string::npos) message.erase(0, tag + 2);
    Fail(path, PlaceOfParseStop(text), message);
  }
  // Relative paths in the graph start from the folder of the graph file, so they do not depend on
  // where the host is run.
  const std::string folder = std::filesystem::absolute(path).parent_path().string();
  return RunGraph(plugin, graph, path, folder, options);
}

}  // namespace tessarine::host
