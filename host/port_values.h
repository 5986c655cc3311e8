// Port data from graph-file values and port defaults, and port data shown as JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <openvdb/openvdb.h>

#include "json.h"
#include "xsi_host.h"

namespace tessarine::host {

// The data a value of a graph file delivers at an input port. Throws
// HostError with a message that says what is wrong with the value.
XSIHost::PortData DataFromJson(const XSIHost::PortDefinition& port, const Json& value, const std::string& baseFolder);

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

// Text for JSON and messages.
std::string Narrow(const XSI::CString& text);
XSI::CString Wide(const std::string& text);

}  // namespace tessarine::host
