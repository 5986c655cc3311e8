/*
 * Gives tests function-local static plug-ins, counts over captured log lines, hand-built port data
 * and the longer GraphTest methods. A test adds and wires nodes, calls Evaluate to pull outputs,
 * then reads them back through Shown, Record or Grid. These look up what the graph holds and start
 * no evaluation of their own, and Grid builds on Record.
 */
#include "graph_fixture.h"

#include <sstream>

namespace tessarine::testing {

host::Plugin& TessarinePlugin() {
  // Constructed on the first call and kept until the program ends, so every test that calls this
  // shares one plug-in object.
  static host::Plugin plugin(TESSARINE_PLUGIN_PATH);
  return plugin;
}

host::Plugin& ProbePlugin() {
  static host::Plugin plugin(TESSARINE_PROBE_PLUGIN_PATH);
  return plugin;
}

int CountLines(const std::vector<host::LogLine>& lines, int severity, const std::string& text) {
  int count = 0;
  for (const auto& line : lines) count += (line.severity == severity && line.text == text) ? 1 : 0;
  return count;
}

int CountLinesStartingWith(const std::vector<host::LogLine>& lines, int severity, const std::string& prefix) {
  int count = 0;
  // rfind with position 0 can match only at the start of the text; an empty prefix therefore
  // counts every line of that severity.
  for (const auto& line : lines) count += (line.severity == severity && line.text.rfind(prefix, 0) == 0) ? 1 : 0;
  return count;
}

std::string LogText(const std::vector<host::LogLine>& lines) {
  std::ostringstream text;
  for (const auto& line : lines) text << line.severity << ' ' << line.text << '\n';
  return text.str();
}

XSIHost::PortData CustomElement(const std::vector<unsigned char>& bytes) {
  XSIHost::PortData data;
  data.present = true;
  data.type = XSI::siICENodeDataCustomType;
  data.constant = true;
  data.elementCount = 1;
  XSIHost::Cell cell;
  cell.bytes = bytes;
  // An empty vector still gives one element with one cell, whose count is 0.
  cell.count = static_cast<ULONG>(bytes.size());
  data.cells.push_back(cell);
  return data;
}

XSIHost::PortData StringElement(const std::wstring& text) {
  XSIHost::PortData data;
  data.present = true;
  data.type = XSI::siICENodeDataString;
  data.constant = true;
  data.elementCount = 1;
  data.strings.push_back(text);
  return data;
}

GraphTest::GraphTest(host::Plugin& plugin) : graph_(std::make_unique<host::Graph>(plugin)) {}

void GraphTest::Evaluate(const std::vector<std::string>& outputs) {
  // Called once before the loop, so all the pulls belong to the same evaluation.
  graph_->BeginEvaluation();
  for (const std::string& output : outputs) {
    const size_t dot = output.rfind('.');
    graph_->Pull(output.substr(0, dot), output.substr(dot + 1));
  }
}

namespace {

// Cuts at the last dot, so "a.b.Out" gives node "a.b" and port "Out". The name needs a dot:
// without one, both halves are the whole string.
std::pair<std::string, std::string> Split(const std::string& output) {
  const size_t dot = output.rfind('.');
  return {output.substr(0, dot), output.substr(dot + 1)};
}

}  // namespace

host::Json GraphTest::Shown(const std::string& output) const {
  const auto [id, port] = Split(output);
  const XSIHost::PortData* data = graph_->Output(id, port);
  // An output the graph has no data for gives a default-constructed Json.
  return data ? host::JsonFromData(*data) : host::Json();
}

const host::GridRecordView* GraphTest::Record(const std::string& output) const {
  const auto [id, port] = Split(output);
  const XSIHost::PortData* data = graph_->Output(id, port);
  // The check for empty cells must come before front(), which is undefined on an empty container.
  if (!data || !data->present || data->cells.empty()) return nullptr;
  return host::RecordOfElement(data->cells.front());
}

openvdb::GridBase::Ptr GraphTest::Grid(const std::string& output) const {
  const host::GridRecordView* record = Record(output);
  return record ? record->grid : nullptr;
}

}  // namespace tessarine::testing
