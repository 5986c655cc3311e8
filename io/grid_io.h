// GridIO: hands a grid on untouched, reads one grid from a .vdb file, or
// writes its input grid to one.
#pragma once

#include <cstdint>
#include <string>

#include <xsi_pluginregistrar.h>
#include <xsi_string.h>

#include "core/node_cache.h"
#include "io/vdb_file.h"

namespace tessarine {

// The values of the last change test of a file mode.
struct GridIOCache : NodeGridCache {
  XSI::CString path;      // empty again after a failed read
  XSI::CString gridName;  // read mode: the expanded "GridName"; write mode: always empty
  std::int32_t mode = 0;  // 1 read, 2 write
  std::int32_t upstreamStamp = static_cast<std::int32_t>(kNoStamp);  // write mode: stamp written; read mode: -1
  bool overrideName = false;

  // Read mode: the file's state when the grid held was read; a changed state
  // makes unchanged inputs read the file again. Default (no file) without a
  // read grid.
  FileState readFile;

  // The last read that failed: its path, its expanded grid name and the
  // file's state then. A failed read costs memory inside OpenVDB, so the same
  // read is tried again only once the file or the inputs changed.
  bool lastReadFailed = false;
  XSI::CString failedPath;
  XSI::CString failedGridName;
  FileState failedFile;
};

// True when any value differs from the stored one; then all are stored first.
bool VDB_GridIO_InputsChanged(GridIOCache& record, const XSI::CString& path, const XSI::CString& gridName,
                              std::int32_t mode, std::int32_t upstreamStamp, bool overrideName);

// The name with its first "$F" token taken out and the frame number put at
// its end: "$F" and a digit d pad the number with '0' to d characters. The
// name is UTF-8: its ASCII bytes never occur inside a longer character.
std::string ExpandFrameToken(const std::string& name, std::int32_t frame);

// Reads the grid of that name from the file into the record and stamps it,
// and gives true. A failed read (no such file, not a regular file, a file
// that is damaged or ends early, no grid of that name) logs a warning, leaves
// the record without a grid and with an empty stored path and grid name, and
// gives false. Only the named grid is read, through the reader of
// io/vdb_file.h, which stops with a failure at the end of the file.
bool ReadGridFromFile(GridIOCache& record, const XSI::CString& path, const std::string& gridName,
                      std::uint32_t startTicks);

// Writes the upstream grid alone to the file, under `overrideName` when
// `useOverride` is set. The upstream grid itself is never changed. The grid
// goes to a new file beside the target, which replaces the target only once
// it is complete and closed; a failed write logs a warning, removes the new
// file and leaves any file at the target as it was.
void WriteGridToFile(const NodeGridCache& upstream, const XSI::CString& path, const std::string& overrideName,
                     bool useOverride, std::uint32_t startTicks);

}  // namespace tessarine

XSI::CStatus VDB_GridIO_Register(XSI::PluginRegistrar& registrar);
