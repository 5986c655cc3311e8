// Port data from graph-file values and port defaults, and port data shown as JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <openvdb/openvdb.h>

#include "json.h"
#include "xsi_host.h"

namespace tessarine::host {

// The data a value of a graph file delivers at an input port. Throws
// HostError with a message that says what is wrong with the value.
XSIHost::PortData DataFromJson(const XSIHost::PortDefinition& port, const Json& value, const std::string& baseFolder);

// True for a port whose data type or structure only the data wired to it or
// set on it resolves: a port of structure "single or array", or one that
// takes several data types.
bool ResolvedByData(const XSIHost::PortDefinition& port);

// The definition of a node made of an exported callback and the ports a
// graph file lists for it: {"inputs": [port, ...], "outputs": [port, ...]},
// each port {"id", "name", "type", "structure", "context", "constraints"}.
// Throws HostError saying what is wrong.
std::shared_ptr<XSIHost::NodeDefinition> CallbackDefinition(const std::string& callback, const Json& node);

// One zero value of a plain data type (false, 0, the zero vector, the empty
// text): what an unset port of that type holds when it has no default.
XSIHost::PortData ZeroValue(ULONG type);

// The data an unset input port delivers: its default, or no data.
XSIHost::PortData DataFromDefault(const XSIHost::PortDefinition& port);

// The most values one output shows in a result.
constexpr std::size_t kMostValuesWritten = 10000000;

// An output's data as JSON: a grid element as the grid it resolves to, single
// values as values, 2D arrays as one array per sub-array. An output of more
// than kMostValuesWritten values is an object {"omitted": "<n> values, ..."}.
Json JsonFromData(const XSIHost::PortData& data);

// The host's view of the head of a plug-in's grid record, whose address a
// VDBGridRef element holds: the record's grid and its stamp.
struct GridRecordView {
  openvdb::GridBase::Ptr grid;
  std::uint32_t stamp;
};

// The record a VDBGridRef element refers to, or null for an element of fewer
// than 8 bytes or address 0. The host relies on the plug-in's records living
// while their outputs are read.
const GridRecordView* RecordOfElement(const XSIHost::Cell& element);

// The grid a VDBGridRef element's record holds, or null.
Json DescribeGridElement(const XSIHost::Cell& element);

// The name a graph file gives a data type ("long", "float", ...), or
// "type <number>" for one it has no name for.
std::string DataTypeName(ULONG type);

// Text for JSON and messages.
std::string Narrow(const XSI::CString& text);
XSI::CString Wide(const std::string& text);

}  // namespace tessarine::host
