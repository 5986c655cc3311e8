#include "io/grid_io.h"

#include <filesystem>
#include <fstream>
#include <iomanip>
#include <optional>
#include <random>
#include <sstream>

#include <xsi_string.h>
#include <xsi_time.h>
#include <xsi_utils.h>

#include "core/grid_name.h"
#include "core/grid_types.h"
#include "core/node_frame.h"
#include "core/port_values.h"
#include "core/text_encoding.h"

namespace tessarine {

namespace {

enum Port : ULONG {
  kInGrid = 0,
  kMode = 1,
  kFilePath = 2,
  kFileName = 4,
  kFrame = 5,
  kGridName = 8,
  kOverrideName = 9,
  kOutGrid = 200,
};

enum Mode : std::int32_t { kPassThrough = 0, kRead = 1, kWrite = 2 };

// Caught library errors are warnings in this node.
const CatchStyle kWarning{XSI::siWarningMsg};

// The parameter ports share one context constraint group.
PortSpec Parameter(ULONG id, const wchar_t* scriptName, const wchar_t* displayName, ULONG dataType,
                   const XSI::CValue& defaultValue) {
  return WithConstraints(Input(id, scriptName, displayName, dataType, defaultValue), kNoConstraint, kNoConstraint,
                         kContextConstraint);
}

const NodeSpec kNode{
    L"VDB_GridIO", L"VDB Grid IO", L"GRIDIO",
    {
        GridInput(kInGrid, L"inVDBGrid", L"In VDB Grid"),
        Parameter(kFilePath, L"FilePath", L"FilePath", XSI::siICENodeDataString,
                  XSI::CValue(L"[Project Path]/VDB_Grids/[Scene]")),
        Parameter(kFileName, L"FileName", L"FileName", XSI::siICENodeDataString, XSI::CValue(L"VDBGrids$F4")),
        Parameter(kGridName, L"GridName", L"ReadingGridName", XSI::siICENodeDataString, XSI::CValue(L"density")),
        Parameter(kOverrideName, L"OverrideNameOnWriting", L"OverrideNameOnWriting", XSI::siICENodeDataBool,
                  XSI::CValue(true)),
        Parameter(kFrame, L"Frame", L"Frame", XSI::siICENodeDataLong, XSI::CValue()),
        Parameter(kMode, L"Mode", L"Mode", XSI::siICENodeDataLong, XSI::CValue(LONG(0))),
        GridOutput(kOutGrid, L"outVDBGrid", L"Out VDB Grid"),
    }};

std::int32_t ClampMode(LONG mode) { return mode < kPassThrough ? kPassThrough : mode > kWrite ? kWrite : mode; }

constexpr const wchar_t* kUnresolvedPath = L"Unable to resolve the folder of the file path, no file is read or written";

// The folder with the host's tokens resolved, the host's separator, the file
// name with its frame token expanded, and ".vdb". No folder is created. An
// empty "FilePath", a folder whose tokens the host cannot resolve, an empty
// file name, or a path that has no UTF-8 form is
// refused with a warning: the file would land at the root of the file
// system, be a hidden ".vdb", or be another file than the one named.
std::optional<XSI::CString> FilePathOf(XSI::ICENodeContext& context) {
  const XSI::CString folderText = ReadString(context, kFilePath);
  if (folderText.IsEmpty()) {
    LogTagged(kNode.tag, L"FilePath is empty, no file is read or written", XSI::siWarningMsg);
    return std::nullopt;
  }
  // The host gives an empty folder for tokens it cannot resolve.
  const XSI::CString folder =
      XSI::CUtils::ResolveTokenString(folderText, XSI::CTime(), false, XSI::CStringArray(), XSI::CStringArray());
  if (folder.IsEmpty()) {
    LogTagged(kNode.tag, kUnresolvedPath, XSI::siWarningMsg);
    return std::nullopt;
  }
  std::string fileName;
  const bool convertible = ToUtf8(ReadString(context, kFileName), fileName);
  fileName = ExpandFrameToken(fileName, ReadLong(context, kFrame));
  if (convertible && fileName.empty()) {
    LogTagged(kNode.tag, L"FileName is empty, no file is read or written", XSI::siWarningMsg);
    return std::nullopt;
  }
  XSI::CString name;
  std::string folderUtf8;
  if (!convertible || !FromUtf8(fileName, name) || !ToUtf8(folder, folderUtf8)) {
    LogTagged(kNode.tag, L"The file path holds characters that have no UTF-8 form, no file is read or written",
              XSI::siWarningMsg);
    return std::nullopt;
  }
  return folder + XSI::CUtils::Slash() + name + L".vdb";
}

// Read mode: the change test compares the expanded grid name, while the grid
// looked up in the file is the one named as typed. With unchanged inputs the
// file is read again only when its size or modification time differ from
// those of the last read; a read that failed is tried again once the file or
// an input changed.
void EvaluateRead(XSI::ICENodeContext& context, GridIOCache& record) {
  const std::uint32_t startTicks = ReadClock();
  const std::optional<XSI::CString> path = FilePathOf(context);
  const std::optional<std::string> gridName =
      path ? GridNameOf(kNode.tag, ReadString(context, kGridName), L"no grid is read") : std::nullopt;
  if (!path || !gridName) {
    // Refused like a failed read: consumers find no grid.
    record.grid.reset();
    record.path.Clear();
    record.gridName.Clear();
    record.readFile = FileState();
    return;
  }
  const XSI::CString expandedName = HostText(ExpandFrameToken(*gridName, ReadLong(context, kFrame)));
  const bool inputsChanged =
      VDB_GridIO_InputsChanged(record, *path, expandedName, kRead, -1, ReadBool(context, kOverrideName));
  std::string utf8Path;
  ToUtf8(*path, utf8Path);
  // The file's entry alone; the file is not opened.
  const FileState file = FileStateOf(utf8Path);
  if (!inputsChanged) {
    // Unchanged inputs follow a read that succeeded: every other outcome
    // clears the stored path.
    if (file == record.readFile) return;
  } else if (record.lastReadFailed && record.failedPath == *path && record.failedGridName == expandedName &&
             record.failedFile == file) {
    record.path.Clear();
    record.gridName.Clear();
    return;
  }
  record.lastReadFailed = !ReadGridFromFile(record, *path, *gridName, startTicks);
  record.readFile = record.lastReadFailed ? FileState() : file;
  record.failedPath = *path;
  record.failedGridName = expandedName;
  record.failedFile = file;
}

// Write mode; false when the input has no grid, so nothing is handed on.
bool EvaluateWrite(XSI::ICENodeContext& context, GridIOCache& record) {
  const std::uint32_t startTicks = ReadClock();
  const std::optional<XSI::CString> path = FilePathOf(context);
  const NodeGridCache* upstream = ResolveGridInput(context, kInGrid, record, kNode);
  if (!upstream) return false;
  if (!path) return true;
  const bool overrideName = ReadBool(context, kOverrideName);
  if (!VDB_GridIO_InputsChanged(record, *path, XSI::CString(), kWrite, static_cast<std::int32_t>(upstream->stamp),
                                overrideName))
    return true;
  std::string writtenName;
  if (overrideName) {
    const std::optional<std::string> name =
        GridNameOf(kNode.tag, ReadString(context, kGridName), L"no file is written");
    if (!name) {
      // The name is no part of the change test: a cleared path makes the
      // next evaluation write once the name can be written.
      record.path.Clear();
      return true;
    }
    writtenName = *name;
  }
  WriteGridToFile(*upstream, *path, writtenName, overrideName, startTicks);
  return true;
}

// A path for the standard library from UTF-8 bytes.
std::filesystem::path FileSystemPath(const std::string& utf8) { return std::filesystem::u8path(utf8); }

std::string Utf8Of(const XSI::CString& path) {
  std::string utf8;
  ToUtf8(path, utf8);
  return utf8;
}

// A name for the new file beside `target` that no file has.
std::filesystem::path NewFileBeside(const std::filesystem::path& target) {
  thread_local std::mt19937_64 numbers{std::random_device{}()};
  for (;;) {
    std::ostringstream suffix;
    suffix << "." << std::hex << numbers() << ".tmp";
    std::filesystem::path candidate = target;
    candidate += suffix.str();
    std::error_code error;
    if (!std::filesystem::exists(candidate, error) && !error) return candidate;
  }
}

// Writes the grids to a new file beside the target and renames it over the
// target once the write and the close succeeded.
void WriteWholeFile(const std::string& utf8Path, const openvdb::GridCPtrVec& grids) {
  const std::filesystem::path target = FileSystemPath(utf8Path);
  const FileState state = FileStateOf(utf8Path);
  if (state.exists && !state.regular)
    OPENVDB_THROW(openvdb::IoError, utf8Path << " is not a regular file, it is not replaced");
  const std::filesystem::path written = NewFileBeside(target);
  try {
    std::ofstream out(written, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!out) OPENVDB_THROW(openvdb::IoError, "could not open file " << utf8Path << " for writing");
    out.exceptions(std::ios::failbit | std::ios::badbit);
    // With the grid offsets in the descriptors, as OpenVDB's file writer
    // stores them: readers can go to one grid, or load it lazily.
    WriteGridsWithOffsets(out, grids);
    out.close();
    std::filesystem::rename(written, target);
  } catch (...) {
    std::error_code ignored;
    std::filesystem::remove(written, ignored);
    try {
      throw;
    } catch (const std::ios_base::failure&) {
      OPENVDB_THROW(openvdb::IoError, "could not write " << utf8Path << " (is the disk full?), the file there was "
                                                            "left as it was");
    } catch (const std::filesystem::filesystem_error& error) {
      OPENVDB_THROW(openvdb::IoError, "could not replace " << utf8Path << ": " << error.code().message());
    }
  }
}

}  // namespace

bool VDB_GridIO_InputsChanged(GridIOCache& record, const XSI::CString& path, const XSI::CString& gridName,
                              std::int32_t mode, std::int32_t upstreamStamp, bool overrideName) {
  return StoreIfChanged(std::tie(record.path, record.gridName, record.mode, record.upstreamStamp, record.overrideName),
                        std::make_tuple(path, gridName, mode, upstreamStamp, overrideName));
}

std::string ExpandFrameToken(const std::string& name, std::int32_t frame) {
  const std::size_t token = name.find("$F");
  if (token == std::string::npos) return name;
  std::ostringstream number;
  std::size_t tokenLength = 2;
  const std::size_t widthAt = token + 2;
  if (widthAt < name.size() && name[widthAt] >= '0' && name[widthAt] <= '9') {
    number << std::right << std::setfill('0') << std::setw(name[widthAt] - '0');
    tokenLength = 3;
  }
  number << frame;
  std::string rest = name;
  rest.erase(token, tokenLength);
  // The number goes to the end of the name, not where the token stood.
  return rest + number.str();
}

bool ReadGridFromFile(GridIOCache& record, const XSI::CString& path, const std::string& gridName,
                      std::uint32_t startTicks) {
  bool read = false;
  try {
    read = RunGuarded(
        kNode,
        [&] {
          const std::string utf8Path = Utf8Of(path);
          record.grid = ReadGridOfFile(utf8Path, gridName);
          record.stamp = NextStamp();
          LogTagged(kNode.tag, XSI::CString(L"Readed at=") + StampText(record.stamp), XSI::siInfoMsg);
          LogDuration(kNode, startTicks);
        },
        kWarning);
  } catch (const std::exception& error) {
    // A damaged file can also fail outside the library's own exceptions
    // (an allocation of a size read from it); that is a failed read too.
    LogTagged(kNode.tag, HostText(error.what()), XSI::siWarningMsg);
  }
  if (read) return true;
  record.grid.reset();
  record.path.Clear();
  record.gridName.Clear();
  return false;
}

void WriteGridToFile(const NodeGridCache& upstream, const XSI::CString& path, const std::string& overrideName,
                     bool useOverride, std::uint32_t startTicks) {
  if (upstream.grid->isType<StringGrid>()) {
    // The library writes string grids but cannot read them back.
    LogTagged(kNode.tag, L"String grids are not written to files, they can't be read back", XSI::siWarningMsg);
    return;
  }
  try {
    RunGuarded(
        kNode,
        [&] {
          openvdb::GridBase::ConstPtr written = upstream.grid;
          if (useOverride) {
            // A shallow copy (shared tree, own metadata) carries the name to be
            // written, so the upstream grid, which other nodes share, keeps its own.
            openvdb::GridBase::Ptr renamed = upstream.grid->copyGrid();
            renamed->setName(overrideName);
            written = renamed;
          }
          WriteWholeFile(Utf8Of(path), openvdb::GridCPtrVec{written});
          // The stamp under which the written grid was made upstream.
          LogTagged(kNode.tag, XSI::CString(L"Writed at=") + StampText(upstream.stamp), XSI::siInfoMsg);
          LogDuration(kNode, startTicks);
        },
        kWarning);
  } catch (const std::exception& error) {
    // An allocation or another standard error while writing is a failed
    // write like the library's own errors: a warning, and the input is
    // handed on all the same.
    LogTagged(kNode.tag, HostText(error.what()), XSI::siWarningMsg);
  }
}

}  // namespace tessarine

using namespace tessarine;

XSI::CStatus VDB_GridIO_Register(XSI::PluginRegistrar& registrar) { return RegisterNode(registrar, kNode); }

XSIPLUGINCALLBACK XSI::CStatus VDB_GridIO_Init(XSI::CRef& context) {
  return InitNode<GridIOCache>(context, kNode, {/*initializeLibrary=*/true, {}});
}

// Unlike the other nodes, the output carries this node's record only in read
// mode; in the other modes it is a copy of the input's element, so consumers
// reach the grid of the node upstream.
XSIPLUGINCALLBACK XSI::CStatus VDB_GridIO_Evaluate(XSI::ICENodeContext& context) {
  return GuardCallback(kNode, [&]() -> XSI::CStatus {
    if (context.GetEvaluatedOutputPortID() != kOutGrid) return XSI::CStatus::OK;
    GridIOCache* record = RecordForEvaluate<GridIOCache>(context, kNode);
    if (!record) return XSI::CStatus::Fail;
    XSI::CDataArrayCustomType output(context);
    switch (ClampMode(ReadLong(context, kMode))) {
      case kPassThrough:
        output.CopyFrom(kInGrid);
        break;
      case kRead:
        EvaluateRead(context, *record);
        PublishRecord(output, *record);
        break;
      case kWrite:
        if (EvaluateWrite(context, *record)) output.CopyFrom(kInGrid);
        break;
    }
    return XSI::CStatus::OK;
  });
}

XSIPLUGINCALLBACK XSI::CStatus VDB_GridIO_Term(XSI::CRef& context) { return TermNode<GridIOCache>(context, kNode); }
