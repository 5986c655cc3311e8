// GridIO: hands a grid on untouched, reads one grid from a .vdb file, or
// writes its input grid to one.
#pragma once

#include <cstdint>
#include <string>

#include <xsi_pluginregistrar.h>
#include <xsi_string.h>

#include "core/node_cache.h"

namespace tessarine {

// The values of the last change test of a file mode.
struct GridIOCache : NodeGridCache {
  XSI::CString path;      // empty again after a failed read
  XSI::CString gridName;  // read mode: the expanded "GridName"; write mode: always empty
  std::int32_t mode = 0;  // 1 read, 2 write
  std::int32_t upstreamStamp = static_cast<std::int32_t>(kNoStamp);  // write mode: stamp written; read mode: -1
  bool overrideName = false;
};

// True when any value differs from the stored one; then all are stored first.
bool VDB_GridIO_InputsChanged(GridIOCache& record, const XSI::CString& path, const XSI::CString& gridName,
                              std::int32_t mode, std::int32_t upstreamStamp, bool overrideName);

// The name with its first "$F" token taken out and the frame number put at
// its end: "$F" and a digit d pad the number with '0' to d characters.
std::string ExpandFrameToken(const std::string& name, std::int32_t frame);

// Reads the grid of that name from the file into the record and stamps it. A
// failed read logs a warning and leaves the record without a grid and with
// an empty stored path and grid name, so that the next evaluation reads again.
void ReadGridFromFile(GridIOCache& record, const XSI::CString& path, const std::string& gridName,
                      std::uint32_t startTicks);

// Writes the upstream grid alone to the file, under `overrideName` when
// `useOverride` is set. The upstream grid itself is never changed.
void WriteGridToFile(const NodeGridCache& upstream, const XSI::CString& path, const std::string& overrideName,
                     bool useOverride, std::uint32_t startTicks);

}  // namespace tessarine

XSI::CStatus VDB_GridIO_Register(XSI::PluginRegistrar& registrar);
