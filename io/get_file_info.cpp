// The "VDBGetFileInfo" command: reads every grid of a .vdb file and reports,
// for each, its name, value type, active voxel count, memory use, class and
// the minimum and maximum of its active values in the host log.
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <string>

#include <openvdb/openvdb.h>
#include <openvdb/tools/Count.h>
#include <xsi_argument.h>
#include <xsi_command.h>
#include <xsi_context.h>
#include <xsi_status.h>
#include <xsi_string.h>
#include <xsi_utils.h>
#include <xsi_value.h>

#include "core/log.h"
#include "core/text_encoding.h"
#include "io/vdb_file.h"

namespace tessarine {

namespace {

constexpr const wchar_t* kTag = L"GETFILEINFO";
constexpr const wchar_t* kSeparator = L"############################################";

void Report(const XSI::CString& text) { LogTagged(kTag, text, XSI::siInfoMsg); }

XSI::CString Text(const XSI::CValue& value) { return value.GetAsText(); }

// A value of each reported type as the host shows it.
XSI::CString NumberText(bool value) { return Text(XSI::CValue(value)); }
XSI::CString NumberText(float value) { return Text(XSI::CValue(value)); }
XSI::CString NumberText(double value) { return Text(XSI::CValue(value)); }
XSI::CString NumberText(openvdb::Int32 value) { return Text(XSI::CValue(static_cast<LONG>(value))); }
XSI::CString NumberText(openvdb::Int64 value) { return Text(XSI::CValue(static_cast<LLONG>(value))); }

// Length of an integer vector, truncated toward zero. The squares and their
// sum are formed in unsigned 64 bits, where no 32-bit component overflows
// them; a length beyond the 32-bit range is shown as a 64-bit number.
XSI::CString LengthText(const openvdb::Vec3i& v) {
  auto square = [](openvdb::Int32 c) {
    const std::uint64_t magnitude = c < 0 ? std::uint64_t(0) - std::uint64_t(c) : std::uint64_t(c);
    return magnitude * magnitude;
  };
  const std::uint64_t sum = square(v.x()) + square(v.y()) + square(v.z());
  const double length = std::trunc(std::sqrt(static_cast<double>(sum)));
  if (length <= static_cast<double>(std::numeric_limits<openvdb::Int32>::max()))
    return NumberText(static_cast<openvdb::Int32>(length));
  return NumberText(static_cast<openvdb::Int64>(length));
}
XSI::CString LengthText(const openvdb::Vec3s& v) {
  return NumberText(std::sqrt(v.x() * v.x() + v.y() * v.y() + v.z() * v.z()));
}
XSI::CString LengthText(const openvdb::Vec3d& v) {
  return NumberText(std::sqrt(v.x() * v.x() + v.y() * v.y() + v.z() * v.z()));
}

template <class Vec>
XSI::CString ComponentsText(const Vec& v) {
  return NumberText(v.x()) + L" | " + NumberText(v.y()) + L" | " + NumberText(v.z());
}

// The minimum and maximum of the active values, tiles included, in the
// library's order (vectors compared x first, then y, then z); zero for a grid
// without active values.
template <class GridT>
bool ReportMinMax(const openvdb::GridBase& base) {
  if (!base.isType<GridT>()) return false;
  const auto range = openvdb::tools::minMax(static_cast<const GridT&>(base).tree());
  using Value = typename GridT::ValueType;
  if constexpr (openvdb::VecTraits<Value>::IsVec) {
    Report(L"MinVal(length)=" + LengthText(range.min()));
    Report(L"MaxVal(length)=" + LengthText(range.max()));
    Report(L"MinVal(xyz)=" + ComponentsText(range.min()));
    Report(L"MaxVal(xyz)=" + ComponentsText(range.max()));
  } else {
    Report(L"MinVal=" + NumberText(range.min()));
    Report(L"MaxVal=" + NumberText(range.max()));
  }
  return true;
}

void ReportGrid(const openvdb::GridBase& grid) {
  Report(L"Name=" + HostText(grid.getName()));
  Report(L"DataType=" + HostText(grid.valueType()));
  Report(L"NbActiveVoxels=" + Text(XSI::CValue(static_cast<ULLONG>(grid.activeVoxelCount()))));
  const LLONG bytes = static_cast<LLONG>(grid.memUsage());
  Report(L"NbAllocatedBytes=" + Text(XSI::CValue(bytes)) + L"| in MB=" + Text(XSI::CValue(LLONG(bytes / 1048576))) +
         L"| in GB=" + Text(XSI::CValue(LLONG(bytes / 1073741824))));
  Report(L"GridClass=" + HostText(openvdb::GridBase::gridClassToString(grid.getGridClass())));
  // The first type that matches decides; other grids (text) have no range.
  ReportMinMax<openvdb::BoolGrid>(grid) || ReportMinMax<openvdb::FloatGrid>(grid) ||
      ReportMinMax<openvdb::DoubleGrid>(grid) || ReportMinMax<openvdb::Int32Grid>(grid) ||
      ReportMinMax<openvdb::Int64Grid>(grid) || ReportMinMax<openvdb::Vec3IGrid>(grid) ||
      ReportMinMax<openvdb::Vec3SGrid>(grid) || ReportMinMax<openvdb::Vec3DGrid>(grid);
}

// Every grid of the file, read completely through the reader GridIO uses
// (a path that is not a regular file refused before it is opened, a damaged
// or cut file a failure); null after a failure, which is logged as the text
// of the failure, " : " and the path.
openvdb::GridPtrVecPtr ReadAllGrids(const XSI::CString& path) {
  XSI::CString failure;
  try {
    std::string utf8Path;
    if (!ToUtf8(path, utf8Path))
      OPENVDB_THROW(openvdb::IoError, "the path holds characters that have no UTF-8 form");
    return ReadGridsOfFile(utf8Path);
  } catch (const std::exception& error) {
    // The library's own errors, and those a damaged file causes beneath it
    // (an allocation of a size read from the file).
    failure = HostText(error.what());
  } catch (...) {
    failure = L"unknown error";
  }
  LogTagged(kTag, failure + L" : " + path, XSI::siWarningMsg);
  return nullptr;
}

void Execute(XSI::CRef& reference) {
  XSI::Context context(reference);
  XSI::CValueArray arguments = context.GetAttribute(L"Arguments");
  openvdb::initialize();
  if (arguments.GetCount() != 1) {
    LogTagged(kTag, L"Only path to the target vdb file as argument is allowed!", XSI::siWarningMsg);
    return;
  }
  const XSI::CString path = XSI::CUtils::ResolvePath(static_cast<XSI::CString>(arguments[0]));
  const openvdb::GridPtrVecPtr grids = ReadAllGrids(path);
  if (!grids) return;
  Report(L"Total nbGrids in file=" + Text(XSI::CValue(static_cast<ULLONG>(grids->size()))));
  LONG number = 0;
  for (const openvdb::GridBase::Ptr& grid : *grids) {
    Report(kSeparator);
    Report(L"VDBFile=" + path);
    Report(L"Grid number in file=" + Text(XSI::CValue(number++)));
    if (!grid) continue;
    ReportGrid(*grid);
    Report(kSeparator);
  }
}

}  // namespace

}  // namespace tessarine

using namespace tessarine;

XSIPLUGINCALLBACK XSI::CStatus VDBGetFileInfo_Init(XSI::CRef& reference) {
  try {
    XSI::Context context(reference);
    XSI::Command command(context.GetSource());
    command.PutDescription(L"Create an instance of VDBGetFileInfo command");
    XSI::ArgumentArray arguments = command.GetArguments();
    command.SetFlag(XSI::siNoLogging, true);
    arguments.Add(L"VDBFilePath", XSI::CValue(XSI::CString()));
  } catch (...) {
    // Nothing leaves the plug-in into the host.
  }
  return XSI::CStatus::OK;
}

XSIPLUGINCALLBACK XSI::CStatus VDBGetFileInfo_Execute(XSI::CRef& reference) {
  try {
    Execute(reference);
  } catch (const std::exception& error) {
    try {
      LogTagged(kTag, HostText(error.what()), XSI::siErrorMsg);
    } catch (...) {
    }
  } catch (...) {
  }
  return XSI::CStatus::OK;
}
