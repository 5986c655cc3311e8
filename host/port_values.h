// Port data from graph-file values and port defaults, and port data shown as JSON.
#pragma once

#include <string>

#include "json.h"
#include "xsi_host.h"

namespace tessarine::host {

// The data a value of a graph file delivers at an input port. Throws
// HostError with a message that says what is wrong with the value.
XSIHost::PortData DataFromJson(const XSIHost::PortDefinition& port, const Json& value, const std::string& baseFolder);

// The data an unset input port delivers: its default, or no data.
XSIHost::PortData DataFromDefault(const XSIHost::PortDefinition& port);

// An output's data as JSON: a grid element as the grid it resolves to, single
// values as values, 2D arrays as one array per sub-array.
Json JsonFromData(const XSIHost::PortData& data);

// The grid a VDBGridRef element's record holds, or null.
Json DescribeGridElement(const XSIHost::Cell& element);

// Text for JSON and messages.
std::string Narrow(const XSI::CString& text);
XSI::CString Wide(const std::string& text);

}  // namespace tessarine::host
