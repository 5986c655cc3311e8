// tessarine-host: the stand-in host's command line.
//
//   tessarine-host nodes [--plugin PATH]
//   tessarine-host run GRAPH.json [--plugin PATH] [--out RESULT.json] [--out-dir DIR]
//                                 [--project DIR] [--scene NAME]
//   tessarine-host command NAME [ARG...] [--plugin PATH]
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "graph_file.h"
#include "host_error.h"
#include "plugin_host.h"
#include "port_values.h"

#ifndef TESSARINE_PLUGIN_FILE
// A build may define another name; DefaultPlugin joins it to the program's own folder.
#define TESSARINE_PLUGIN_FILE "Tessarine.so"
#endif

namespace {

using tessarine::host::HostError;
using tessarine::host::Json;

constexpr const char* kUsage =
    "usage:\n"
    "  tessarine-host nodes [--plugin PATH]\n"
    "  tessarine-host run GRAPH.json [--plugin PATH] [--out RESULT.json] [--out-dir DIR] [--project DIR] [--scene NAME]\n"
    "  tessarine-host command NAME [ARG...] [--plugin PATH]\n";

// Empty `plugin` is filled in by Parse; empty `out` means standard output.
struct Arguments {
  std::string verb;
  std::vector<std::string> positional;
  std::string plugin;
  std::string out;
  tessarine::host::RunOptions run;
};

// The plug-in built beside this program.
std::string DefaultPlugin(const char* argv0) {
  // On Linux this link names the running program even when the shell found it through PATH and
  // argv[0] holds no folder. If it cannot be read, argv[0] is taken relative to the current
  // folder.
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) self = std::filesystem::absolute(argv0);
  return (self.parent_path() / TESSARINE_PLUGIN_FILE).string();
}

// False means the usage text should be shown. The verb is not checked here, and all verbs accept
// the same options.
bool Parse(int argc, char** argv, Arguments& arguments) {
  if (argc < 2) return false;
  arguments.verb = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string word = argv[i];
    // Moves `i` past the value so the loop does not read it as a word of its own. A value that
    // starts with "--" is taken as it stands; a missing one gives false.
    auto value = [&](std::string& target) {
      if (i + 1 >= argc) return false;
      target = argv[++i];
      return true;
    };
    std::string text;
    if (word == "--plugin") {
      if (!value(arguments.plugin)) return false;
    } else if (word == "--out") {
      if (!value(arguments.out)) return false;
    } else if (word == "--out-dir") {
      if (!value(arguments.run.outFolder)) return false;
    } else if (word == "--project") {
      if (!value(text)) return false;
      // Even an empty value sets the option, and so overrides the graph's own entry.
      arguments.run.project = text;
    } else if (word == "--scene") {
      if (!value(text)) return false;
      arguments.run.scene = text;
    } else if (word.rfind("--", 0) == 0) {
      // A misspelt option ends in the usage text instead of becoming a positional argument.
      return false;
    } else {
      arguments.positional.push_back(word);
    }
  }
  if (arguments.plugin.empty()) arguments.plugin = DefaultPlugin(argv[0]);
  return true;
}

// The unload lines of a plug-in going away, as the graph result's last log.
Json Unload(std::unique_ptr<tessarine::host::Plugin>& plugin, bool echo) {
  // Created before the reset so that it receives the lines logged during the unload. The caller's
  // pointer is empty afterwards.
  tessarine::host::Log log(echo);
  plugin.reset();
  Json lines = Json::array();
  for (const auto& line : log.Take()) lines.push_back(Json::array({line.severity, line.text}));
  return lines;
}

int Nodes(const Arguments& arguments) {
  auto plugin = std::make_unique<tessarine::host::Plugin>(arguments.plugin);
  // Turned into JSON while the plug-in is still loaded, since the registration is reached through
  // it.
  const Json registration = tessarine::host::RegistrationJson(plugin->Registration());
  Unload(plugin, true);
  std::cout << registration.dump(2) << "\n";
  return 0;
}

int Run(const Arguments& arguments) {
  if (arguments.positional.size() != 1) throw HostError("run takes one graph file");
  if (!arguments.run.outFolder.empty()) std::filesystem::create_directories(arguments.run.outFolder);
  auto plugin = std::make_unique<tessarine::host::Plugin>(arguments.plugin);
  Json result;
  try {
    result = tessarine::host::RunGraphFile(*plugin, arguments.positional[0], arguments.run);
  } catch (const HostError&) {
    // A graph that cannot run reports one line: the plug-in goes away quietly.
    XSIHost::SetLogSink([](const XSI::CString&, int) {});
    // Done by hand while the empty sink is in place. Left to the unwinding, it would happen after
    // the sink was taken away again.
    plugin.reset();
    XSIHost::SetLogSink(nullptr);
    throw;
  }
  // RunGraph filled "term" with the lines of the nodes going away; those of the plug-in follow
  // them.
  for (const Json& line : Unload(plugin, true)) result["term"].push_back(line);
  const std::string text = result.dump(2) + "\n";
  if (arguments.out.empty()) {
    std::cout << text;
  } else {
    std::ofstream file(arguments.out);
    // One test also covers a file that did not open, since writing to such a stream fails.
    if (!(file << text)) throw HostError("cannot write " + arguments.out);
  }
  return 0;
}

// Runs a command with the log printed as for graphs; exits 0 when the
// command returned success.
int Command(const Arguments& arguments) {
  if (arguments.positional.empty()) throw HostError("command needs the name of a registered command");
  const std::string& name = arguments.positional[0];
  // "command Foo 1 2" runs Foo with the arguments "1" and "2".
  const std::vector<std::string> commandArguments(arguments.positional.begin() + 1, arguments.positional.end());
  // Declared before the plug-in, so it is there for the lines of loading, running and unloading.
  tessarine::host::Log log(true);
  auto plugin = std::make_unique<tessarine::host::Plugin>(arguments.plugin);
  XSI::CStatus status;
  try {
    status = plugin->RunCommand(name, commandArguments);
  } catch (const HostError&) {
    // An unknown command reports one line: the plug-in goes away quietly.
    XSIHost::SetLogSink([](const XSI::CString&, int) {});
    plugin.reset();
    XSIHost::SetLogSink(nullptr);
    throw;
  }
  plugin.reset();
  return status.Succeeded() ? 0 : 1;
}

}  // namespace

// Exits with 2 for wrong usage and 1 for an error or a failed command.
int main(int argc, char** argv) {
  Arguments arguments;
  if (!Parse(argc, argv, arguments)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    if (arguments.verb == "nodes") return Nodes(arguments);
    if (arguments.verb == "run") return Run(arguments);
    if (arguments.verb == "command") return Command(arguments);
    // Parse accepts any verb, so an unknown one is first noticed here.
    std::fputs(kUsage, stderr);
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "error: %s\n", error.what());
    return 1;
  }
}
