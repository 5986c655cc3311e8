// Graph files: node instances with port values and wires, the outputs to
// pull, optional frames that change ports between evaluations, and meshes to
// write as OBJ files after each frame.
#pragma once

#include <optional>
#include <string>

#include "json.h"

namespace tessarine::host {

class Plugin;

struct RunOptions {
  std::string outFolder;                // relative output paths; empty: the graph file's folder
  std::optional<std::string> project;   // "[Project Path]"; default: the graph's setting, else the current folder
  std::optional<std::string> scene;     // "[Scene]"; default: the graph's setting, else "Scene"
  bool echoLog = true;                  // every log line also to standard error
};

// Runs a graph file and gives the result: {"init": log, "frames": [{"outputs":
// {...}, "log": [...]}, ...], "term": log}. A graph that cannot run throws
// HostError naming the place in the file, before any node is made.
Json RunGraphFile(Plugin& plugin, const std::string& path, const RunOptions& options);

// The same for a graph given as JSON; `label` names it in messages and
// `baseFolder` anchors its relative paths.
Json RunGraph(Plugin& plugin, const Json& graph, const std::string& label, const std::string& baseFolder,
              const RunOptions& options);

}  // namespace tessarine::host
