#include "io/grid_io.h"

#include <iomanip>
#include <sstream>

#include <openvdb/io/File.h>
#include <xsi_string.h>
#include <xsi_time.h>
#include <xsi_utils.h>

#include "core/grid_types.h"
#include "core/node_frame.h"
#include "core/port_values.h"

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
// name with its frame token expanded, and ".vdb". No folder is created. Empty
// when the folder's tokens cannot be resolved (the host then gives an empty
// folder), so that no file is made from the file name alone.
XSI::CString FilePathOf(XSI::ICENodeContext& context) {
  const XSI::CString folder = XSI::CUtils::ResolveTokenString(ReadString(context, kFilePath), XSI::CTime(), false,
                                                              XSI::CStringArray(), XSI::CStringArray());
  if (folder.IsEmpty()) return XSI::CString();
  const std::string fileName = ExpandFrameToken(ReadString(context, kFileName).GetAsciiString(),
                                                ReadLong(context, kFrame));
  return folder + XSI::CUtils::Slash() + HostText(fileName) + L".vdb";
}

// Read mode: the change test compares the expanded grid name, while the grid
// looked up in the file is the one named as typed.
void EvaluateRead(XSI::ICENodeContext& context, GridIOCache& record) {
  const std::uint32_t startTicks = ReadClock();
  const XSI::CString path = FilePathOf(context);
  if (path.IsEmpty()) {
    LogTagged(kNode.tag, kUnresolvedPath, XSI::siWarningMsg);
    record.grid.reset();
    record.path.Clear();
    return;
  }
  const std::string gridName = ReadString(context, kGridName).GetAsciiString();
  const XSI::CString expandedName = HostText(ExpandFrameToken(gridName, ReadLong(context, kFrame)));
  if (VDB_GridIO_InputsChanged(record, path, expandedName, kRead, -1, ReadBool(context, kOverrideName)))
    ReadGridFromFile(record, path, gridName, startTicks);
}

// Write mode; false when the input has no grid, so nothing is handed on.
bool EvaluateWrite(XSI::ICENodeContext& context, GridIOCache& record) {
  const std::uint32_t startTicks = ReadClock();
  const XSI::CString path = FilePathOf(context);
  const NodeGridCache* upstream = ResolveGridInput(context, kInGrid, record, kNode);
  if (!upstream) return false;
  if (path.IsEmpty()) {
    // Nothing is stored for the change test: the next evaluation tries again.
    LogTagged(kNode.tag, kUnresolvedPath, XSI::siWarningMsg);
    return true;
  }
  const bool overrideName = ReadBool(context, kOverrideName);
  if (VDB_GridIO_InputsChanged(record, path, XSI::CString(), kWrite, static_cast<std::int32_t>(upstream->stamp),
                               overrideName))
    WriteGridToFile(*upstream, path, ReadString(context, kGridName).GetAsciiString(), overrideName, startTicks);
  return true;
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

void ReadGridFromFile(GridIOCache& record, const XSI::CString& path, const std::string& gridName,
                      std::uint32_t startTicks) {
  bool read = false;
  try {
    read = RunGuarded(
        kNode,
        [&] {
          openvdb::io::File file(path.GetAsciiString());
          // Without delayed loading no grid stays backed by the mapped file,
          // which a later write to the same path would cut short.
          file.open(false);
          record.grid = file.readGrid(gridName);
          record.stamp = NextStamp();
          file.close();
          LogTagged(kNode.tag, XSI::CString(L"Readed at=") + StampText(record.stamp), XSI::siInfoMsg);
          LogDuration(kNode, startTicks);
        },
        kWarning);
  } catch (const std::exception& error) {
    // A damaged file can also fail outside the library's own exceptions
    // (an allocation of a size read from it); that is a failed read too.
    LogTagged(kNode.tag, HostText(error.what()), XSI::siWarningMsg);
  }
  if (read) return;
  record.grid.reset();
  record.path.Clear();
  record.gridName.Clear();
}

void WriteGridToFile(const NodeGridCache& upstream, const XSI::CString& path, const std::string& overrideName,
                     bool useOverride, std::uint32_t startTicks) {
  if (upstream.grid->isType<StringGrid>()) {
    // The library writes string grids but cannot read them back.
    LogTagged(kNode.tag, L"String grids are not written to files, they can't be read back", XSI::siWarningMsg);
    return;
  }
  RunGuarded(
      kNode,
      [&] {
        openvdb::io::File file(path.GetAsciiString());
        openvdb::GridBase::ConstPtr written = upstream.grid;
        if (useOverride) {
          // A shallow copy (shared tree, own metadata) carries the name to be
          // written, so the upstream grid, which other nodes share, keeps its own.
          openvdb::GridBase::Ptr renamed = upstream.grid->copyGrid();
          renamed->setName(overrideName);
          written = renamed;
        }
        file.write(openvdb::GridCPtrVec{written}, openvdb::MetaMap());
        file.close();
        // The stamp under which the written grid was made upstream.
        LogTagged(kNode.tag, XSI::CString(L"Writed at=") + StampText(upstream.stamp), XSI::siInfoMsg);
        LogDuration(kNode, startTicks);
      },
      kWarning);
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
