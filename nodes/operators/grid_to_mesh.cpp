#include "nodes/operators/grid_to_mesh.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

#include <openvdb/tools/VolumeToMesh.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/node_frame.h"
#include "core/port_values.h"

namespace tessarine {

namespace {

enum Port : ULONG {
  kVDBGrid = 0,
  kPartitionsNb = 1,
  kActivePartitionID = 2,
  kIsoVal = 3,
  kAdaptivity = 4,
  kInvertPolygons = 6,  // id 5 is not used
  kPointPosition = 200,
  kPolygonalDesc = 201,
};

const NodeSpec kNode{
    L"VDB_GridToMesh", L"VDB Grid To Mesh", L"MESHER",
    {
        GridInput(kVDBGrid, L"VDBGrid", L"VDBGrid"),
        Input(kIsoVal, L"IsoVal", L"IsoValue", XSI::siICENodeDataFloat, XSI::CValue(0.5)),
        Input(kAdaptivity, L"Adaptivity", L"Adaptivity", XSI::siICENodeDataFloat, XSI::CValue(0.0)),
        Input(kInvertPolygons, L"InvertPolygons", L"InvertPolygons", XSI::siICENodeDataBool, XSI::CValue(false)),
        Input(kPartitionsNb, L"PartitionsNb", L"PartitionsCount", XSI::siICENodeDataLong, XSI::CValue(LONG(1))),
        Input(kActivePartitionID, L"ActivePartitionID", L"ActivePartitionID", XSI::siICENodeDataLong,
              XSI::CValue(LONG(0))),
        Output(kPointPosition, L"PointPosition", L"PointPosition", XSI::siICENodeDataVector3,
               XSI::siICENodeStructureArray),
        Output(kPolygonalDesc, L"PolygonalDesc", L"PolygonalDescription", XSI::siICENodeDataLong,
               XSI::siICENodeStructureArray),
    }};

// Closes a polygon in the flat description: a triangle followed by a quad reads 0, 1, 2, -2, 3, 4,
// 5, 6, -2. Point indices are never negative, so the marker cannot be mistaken for one.
constexpr std::int32_t kPolygonEnd = -2;

static_assert(sizeof(XSI::MATH::CVector3f) == sizeof(openvdb::Vec3s), "points are copied in one block");
static_assert(sizeof(LONG) == sizeof(std::int32_t), "indices are copied in one block");

// The region of one partition: the input's leaf nodes, in the tree's own
// order, cut into `count` contiguous runs of nearly equal size; the mask is
// the `active` run's leaves, fully on, in the input's transform.
openvdb::BoolGrid::Ptr PartitionMask(const openvdb::FloatGrid& grid, std::uint32_t count, std::uint32_t active) {
  const std::uint64_t leafCount = grid.tree().leafCount();
  // With 10 leaves and 3 partitions the runs are 0..3, 3..6 and 6..10, the end not included. A
  // run's end is computed just as the next one's start, so no leaf is lost or taken twice. With
  // more partitions than leaves some runs are empty and so are their masks. The products are
  // formed in 64 bits.
  const std::uint64_t first = leafCount * active / count;
  const std::uint64_t end = leafCount * (active + std::uint64_t(1)) / count;
  openvdb::BoolGrid::Ptr mask = openvdb::BoolGrid::create(false);
  mask->setTransform(grid.transform().copy());
  std::uint64_t index = 0;
  // Leaves before the run are stepped over and counted, since the iterator offers no direct jump,
  // and the loop stops at the run's end.
  for (auto leaf = grid.tree().cbeginLeaf(); leaf && index < end; ++leaf, ++index) {
    // Float and bool trees share the same node layout, so the same origin names the same block of
    // voxels. The whole leaf is switched on, whatever the input's own active voxels are.
    if (index >= first) mask->tree().touchLeaf(leaf->origin())->setValuesOn();
  }
  return mask;
}

// Copies `bytes` bytes; large blocks in parallel chunks.
void CopyBlock(void* target, const void* source, std::size_t bytes) {
  constexpr std::size_t kChunk = std::size_t(1) << 20;
  if (bytes <= kChunk) {
    if (bytes > 0) std::memcpy(target, source, bytes);
    return;
  }
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, (bytes + kChunk - 1) / kChunk),
                    [&](const tbb::blocked_range<std::size_t>& chunks) {
                      for (std::size_t c = chunks.begin(); c != chunks.end(); ++c) {
                        const std::size_t begin = c * kChunk, size = std::min(kChunk, bytes - begin);
                        std::memcpy(static_cast<char*>(target) + begin, static_cast<const char*>(source) + begin,
                                    size);
                      }
                    });
}

// Triangles before quads within each pool, every polygon closed by -2. With
// `invert`, the polygons in reverse order, each with its indices reversed and
// still closed by -2: the forward description without its last separator,
// reversed, then -2. Sized once and filled by index, the pools in parallel.
std::vector<std::int32_t> DescribePolygons(const openvdb::tools::VolumeToMesh& mesher, bool invert) {
  const std::size_t poolCount = mesher.polygonPoolListSize();
  const openvdb::tools::PolygonPoolList& pools = mesher.polygonPoolList();
  std::vector<std::size_t> offsets(poolCount + 1, 0);  // where each pool's polygons begin
  for (std::size_t p = 0; p < poolCount; ++p)
    offsets[p + 1] = offsets[p] + 4 * pools[p].numTriangles() + 5 * pools[p].numQuads();
  const std::size_t size = offsets[poolCount];
  std::vector<std::int32_t> description(size);
  if (size == 0) return description;

  std::int32_t* const out = description.data();
  const std::size_t last = size - 1;
  // Forward position p holds its value at p, or inverted at last - 1 - p; the
  // final separator stays where it is.
  auto place = [&](std::size_t p) { return !invert || p == last ? p : last - 1 - p; };
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, poolCount), [&](const tbb::blocked_range<std::size_t>& range) {
    for (std::size_t p = range.begin(); p != range.end(); ++p) {
      const openvdb::tools::PolygonPool& pool = pools[p];
      std::size_t at = offsets[p];
      for (std::size_t t = 0; t < pool.numTriangles(); ++t) {
        const openvdb::Vec3I& triangle = pool.triangle(t);
        for (int corner = 0; corner < 3; ++corner) out[place(at++)] = std::int32_t(triangle[corner]);
        out[place(at++)] = kPolygonEnd;
      }
      for (std::size_t q = 0; q < pool.numQuads(); ++q) {
        const openvdb::Vec4I& quad = pool.quad(q);
        for (int corner = 0; corner < 4; ++corner) out[place(at++)] = std::int32_t(quad[corner]);
        out[place(at++)] = kPolygonEnd;
      }
    }
  });
  return description;
}

// The mesher's points, sized once and copied in one block.
std::vector<openvdb::Vec3s> CopyPoints(const openvdb::tools::VolumeToMesh& mesher) {
  std::vector<openvdb::Vec3s> points(mesher.pointListSize());
  CopyBlock(points.data(), mesher.pointList().get(), points.size() * sizeof(openvdb::Vec3s));
  return points;
}

}  // namespace

void GridToMeshCache::WritePointPositions(XSI::CDataArray2DVector3f& output) const {
  auto subArray = output.Resize(0, static_cast<ULONG>(points.size()));
  if (subArray.GetCount() > 0)
    CopyBlock(static_cast<void*>(&subArray[0]), points.data(), points.size() * sizeof(openvdb::Vec3s));
}

void GridToMeshCache::WritePolygonDescription(XSI::CDataArray2DLong& output) const {
  // An empty description also gives 0 elements, as the points do, so the two outputs agree.
  auto subArray = output.Resize(0, static_cast<ULONG>(polygonDescription.size()));
  if (subArray.GetCount() > 0)
    CopyBlock(&subArray[0], polygonDescription.data(), polygonDescription.size() * sizeof(std::int32_t));
}

// Four partitions with ID 9 give count 4 and active 3, and a negative ID gives 0. A count of 0
// with ID 2 gives count 1 and active -1.
MeshPartition ClampPartition(std::int32_t partitionsNb, std::int32_t activePartitionId) {
  MeshPartition partition;
  partition.count = partitionsNb >= 1 ? partitionsNb : 1;
  // With no partition asked for, a non-negative ID becomes -1; the mesher reads it as partition 0.
  partition.active = activePartitionId < 0 ? 0 : std::min(activePartitionId, std::max(partitionsNb, 0) - 1);
  return partition;
}

// Expects the partition values already clamped, so that IDs beyond the last partition compare
// equal and do not mesh again.
bool VDB_GridToMesh_InputsChanged(GridToMeshCache& record, float isoValue, float adaptivity, bool invert,
                                  const std::uint32_t& inputStamp, std::int32_t partitionCount,
                                  std::int32_t activePartition) {
  return StoreIfChanged(std::tie(record.inputStamp, record.isoValue, record.adaptivity, record.invert,
                                 record.partitionCount, record.activePartition),
                        std::make_tuple(inputStamp, isoValue, adaptivity, invert, partitionCount, activePartition));
}

void VDB_GridToMesh_Compute(GridToMeshCache& record, const NodeGridCache& upstream) {
  const std::uint32_t startTicks = ReadClock();
  openvdb::tools::VolumeToMesh mesher(record.isoValue, ClampFloat(record.adaptivity, 0.0f, FLT_MAX));

  if (upstream.grid->getGridClass() != openvdb::GRID_LEVEL_SET)
    LogTagged(kNode.tag, L"Grid is not level set, possible incorrect result, use positive isoValue if so",
              XSI::siInfoMsg);
  const openvdb::FloatGrid::ConstPtr grid = openvdb::gridConstPtrCast<openvdb::FloatGrid>(upstream.grid);
  if (!grid) {
    LogTagged(kNode.tag, L"Non-float grid on input, bypassed", XSI::siWarningMsg);
    record.lastFailed = false;
    record.points.clear();
    record.polygonDescription.clear();
    return;
  }

  // As the mesher's partitioning did: at least one partition, the active one at most the last.
  const std::uint32_t count = std::max(static_cast<std::uint32_t>(record.partitionCount), 1u);
  const std::uint32_t active = std::min(static_cast<std::uint32_t>(record.activePartition), count - 1);
  // Built aside and then moved in, so that the record never holds half a
  // mesh: when the mesher or a copy throws (a grid of non-finite values, no
  // memory), the record keeps its previous mesh for both outputs, and pulls
  // until the next change say that it is an old one.
  try {
    if (count > 1) mesher.setSurfaceMask(PartitionMask(*grid, count, active));
    mesher(*grid);
    std::vector<openvdb::Vec3s> points = CopyPoints(mesher);
    std::vector<std::int32_t> description = DescribePolygons(mesher, record.invert);
    record.points = std::move(points);
    record.polygonDescription = std::move(description);
  } catch (const std::exception& error) {
    record.lastFailed = true;
    LogTagged(kNode.tag, HostText(error.what()), XSI::siErrorMsg);
    return;
  }
  record.lastFailed = false;

  LogTagged(kNode.tag, XSI::CString(L"Stamped by=") + StampText(record.inputStamp), XSI::siInfoMsg);
  LogDuration(kNode, startTicks);
}

namespace {

// One output port: the empty-input case, the shared change test, and the copy
// of the cached array. Both ports run the same test, so the first pull after a
// change meshes and the other finds no change.
struct Notices {
  const wchar_t* unchanged;    // no change since a computation that succeeded
  const wchar_t* afterFailure;  // no change since one that failed
};

template <class Array>
XSI::CStatus ServeOutput(XSI::ICENodeContext& context, const Notices& notices,
                         void (GridToMeshCache::*write)(Array&) const) {
  Array output(context);
  GridToMeshCache* record = RecordForEvaluate<GridToMeshCache>(context, kNode);
  if (!record) return XSI::CStatus::Fail;
  const NodeGridCache* upstream = ResolveGridInput(context, kVDBGrid, *record, kNode);
  if (!upstream) {
    output.Resize(0, 0);
    return XSI::CStatus::OK;
  }
  const float isoValue = ReadFloat(context, kIsoVal);
  const float adaptivity = ReadFloat(context, kAdaptivity);
  const bool invert = ReadBool(context, kInvertPolygons);
  const LONG activePartitionId = ReadLong(context, kActivePartitionID);
  const LONG partitionsNb = ReadLong(context, kPartitionsNb);
  const MeshPartition partition = ClampPartition(partitionsNb, activePartitionId);

  if (VDB_GridToMesh_InputsChanged(*record, isoValue, adaptivity, invert, upstream->stamp, partition.count,
                                   partition.active))
    VDB_GridToMesh_Compute(*record, *upstream);
  else if (record->lastFailed)
    LogTagged(kNode.tag, notices.afterFailure, XSI::siWarningMsg);
  else
    LogTagged(kNode.tag, notices.unchanged, XSI::siInfoMsg);
  (record->*write)(output);
  return XSI::CStatus::OK;
}

}  // namespace

}  // namespace tessarine

using namespace tessarine;

XSI::CStatus VDB_GridToMesh_Register(XSI::PluginRegistrar& registrar) { return RegisterNode(registrar, kNode); }

XSIPLUGINCALLBACK XSI::CStatus VDB_GridToMesh_Init(XSI::CRef& context) {
  return InitNode<GridToMeshCache>(context, kNode);
}

XSIPLUGINCALLBACK XSI::CStatus VDB_GridToMesh_Evaluate(XSI::ICENodeContext& context) {
  return GuardCallback(kNode, [&]() -> XSI::CStatus {
    switch (context.GetEvaluatedOutputPortID()) {
      case kPointPosition:
        return ServeOutput(context,
                           {L"Data is not changed, used old positions",
                            L"The last computation failed, used old positions"},
                           &GridToMeshCache::WritePointPositions);
      case kPolygonalDesc:
        return ServeOutput(context,
                           {L"Data is not changed, used old indices", L"The last computation failed, used old indices"},
                           &GridToMeshCache::WritePolygonDescription);
      default:
        return XSI::CStatus::OK;
    }
  });
}

XSIPLUGINCALLBACK XSI::CStatus VDB_GridToMesh_Term(XSI::CRef& context) {
  return TermNode<GridToMeshCache>(context, kNode);
}
