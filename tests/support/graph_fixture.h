// Graph tests: a graph of node instances over a loaded plug-in, its log
// captured, and ways to look at what the nodes produced.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openvdb/openvdb.h>

#include "host_error.h"
#include "plugin_host.h"
#include "port_values.h"

namespace tessarine::testing {

// The built plug-in, loaded once for the test program.
host::Plugin& TessarinePlugin();
// The host's test plug-in.
host::Plugin& ProbePlugin();

// Log lines with this severity and exactly this text.
int CountLines(const std::vector<host::LogLine>& lines, int severity, const std::string& text);
// Log lines with this severity whose text begins with `prefix`.
int CountLinesStartingWith(const std::vector<host::LogLine>& lines, int severity, const std::string& prefix);
// The log as text, one "<severity> <text>" line each, for failure messages.
std::string LogText(const std::vector<host::LogLine>& lines);

// Custom-type data of one element holding these bytes, as no graph file can give it.
XSIHost::PortData CustomElement(const std::vector<unsigned char>& bytes);
// A single string value, which may hold what no graph file can (a lone surrogate).
XSIHost::PortData StringElement(const std::wstring& text);

// A fresh graph for each test; the graph's Term calls happen before the log goes.
class GraphTest : public ::testing::Test {
 protected:
  explicit GraphTest(host::Plugin& plugin = TessarinePlugin());

  void Add(const std::string& id, const std::string& type) { graph_->AddNode(id, type); }
  // A node made of an exported callback and the ports listed as a graph file lists them.
  void AddCallback(const std::string& id, const std::string& callback, const host::Json& ports) {
    graph_->AddNode(id, host::CallbackDefinition(callback, ports));
  }
  void Set(const std::string& id, const std::string& port, const host::Json& value) {
    graph_->SetValue(id, port, value, TESSARINE_SOURCE_DIR);
  }
  void Wire(const std::string& id, const std::string& port, const std::string& from) {
    const size_t dot = from.rfind('.');
    graph_->Wire(id, port, from.substr(0, dot), from.substr(dot + 1));
  }
  // One evaluation of the graph that pulls these outputs ("node.port"), in order.
  void Evaluate(const std::vector<std::string>& outputs);
  // An output as the host shows it in a result.
  host::Json Shown(const std::string& output) const;
  // The record a grid output's element refers to, or null.
  const host::GridRecordView* Record(const std::string& output) const;
  // The grid behind a grid output, or null.
  openvdb::GridBase::Ptr Grid(const std::string& output) const;
  // The lines logged since the last call.
  std::vector<host::LogLine> TakeLog() { return log_.Take(); }

  host::Graph& graph() { return *graph_; }

 private:
  host::Log log_{false};
  std::unique_ptr<host::Graph> graph_;
};

}  // namespace tessarine::testing
