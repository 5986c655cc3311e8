// The main road's two workers against plain OpenVDB code doing the same work
// in the same run: MeshToGrid against tools::meshToVolume with the same index
// space points, triangles, transform and widths; GridToMesh against
// tools::VolumeToMesh and the plain copies into flat arrays. Prints the ratio
// of medians node / plain for each.
//
// The mesh is a torus of 100k triangles at a voxel size that gives about a
// million active voxels; --large takes one of 1M triangles and about nine
// million voxels. --threads N limits TBB to N threads.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <openvdb/openvdb.h>
#include <openvdb/tools/MeshToVolume.h>
#include <openvdb/tools/VolumeToMesh.h>

#include "bench/ratio_reporter.h"
#include "bench/torus.h"
#include "nodes/operators/grid_to_mesh.h"
#include "nodes/sources/mesh_to_grid.h"
#include "xsi_host.h"

namespace {

using namespace tessarine;
using tessarine::bench::FlatMesh;

bool large = false;
constexpr float kWidthInVoxels = 2.0f;  // both bands, as the node's defaults

const FlatMesh& Mesh() {
  static const FlatMesh mesh = large ? bench::MakeTorus(1000, 500) : bench::MakeTorus(250, 200);
  return mesh;
}
float VoxelSize() { return large ? 0.0025f : 0.0075f; }

// ---------------------------------------------------------------- MeshToGrid

// A record holding the mesh and the settings, stored through the node's own
// change test: a level set (no fog), both bands two voxels wide.
void StoreMesh(MeshToGridCache& record) {
  const FlatMesh& mesh = Mesh();
  XSI::CDoubleArray points(static_cast<LONG>(mesh.points.size()));
  for (std::size_t i = 0; i < mesh.points.size(); ++i) points[static_cast<LONG>(i)] = mesh.points[i];
  XSI::CLongArray triangles(static_cast<LONG>(mesh.triangles.size()));
  for (std::size_t i = 0; i < mesh.triangles.size(); ++i) triangles[static_cast<LONG>(i)] = mesh.triangles[i];
  XSI::MATH::CMatrix4f identity;
  identity.SetIdentity();
  const float width = kWidthInVoxels * VoxelSize();
  VDB_MeshToGrid_InputsChanged(record, points, triangles, identity, width, width, VoxelSize(), XSI::CString(), false,
                               false);
}

// The plain program: points mapped into index space, triangles closed by
// INVALID_IDX, the converter with the same widths in voxels.
openvdb::FloatGrid::Ptr PlainMeshToVolume() {
  const FlatMesh& mesh = Mesh();
  const openvdb::math::Transform::Ptr transform = openvdb::math::Transform::createLinearTransform(VoxelSize());
  std::vector<openvdb::Vec3s> points(mesh.points.size() / 3);
  for (std::size_t i = 0; i < points.size(); ++i) {
    // The host's coordinates at single precision, as the node takes them.
    const float x = bench::SinglePrecision(mesh.points[3 * i]), y = bench::SinglePrecision(mesh.points[3 * i + 1]),
                z = bench::SinglePrecision(mesh.points[3 * i + 2]);
    points[i] = openvdb::Vec3s(transform->worldToIndex(openvdb::Vec3d(x, y, z)));
  }
  std::vector<openvdb::Vec4I> polygons(mesh.triangles.size() / 3);
  for (std::size_t t = 0; t < polygons.size(); ++t)
    polygons[t] = openvdb::Vec4I(mesh.triangles[3 * t], mesh.triangles[3 * t + 1], mesh.triangles[3 * t + 2],
                                 openvdb::util::INVALID_IDX);
  const openvdb::tools::QuadAndTriangleDataAdapter<openvdb::Vec3s, openvdb::Vec4I> adapter(points, polygons);
  const float width = kWidthInVoxels * VoxelSize();
  return openvdb::tools::meshToVolume<openvdb::FloatGrid>(adapter, *transform, width / VoxelSize(),
                                                          width / VoxelSize(), 0);
}

// Argument 0: a first frame (no previous grid: it is released outside the
// timing); 1: a later frame, whose result replaces the previous grid.
void MeshToGridNode(benchmark::State& state) {
  const bool later = state.range(0) != 0;
  MeshToGridCache record;
  StoreMesh(record);
  VDB_MeshToGrid_Compute(record);
  for (auto _ : state) {
    if (!later) {
      state.PauseTiming();
      record.grid.reset();
      state.ResumeTiming();
    }
    VDB_MeshToGrid_Compute(record);
    benchmark::DoNotOptimize(record.grid.get());
  }
  state.counters["voxels"] = static_cast<double>(record.grid->activeVoxelCount());
}

void PlainMeshToVolume(benchmark::State& state) {
  const bool later = state.range(0) != 0;
  openvdb::FloatGrid::Ptr grid = PlainMeshToVolume();
  for (auto _ : state) {
    if (!later) {
      state.PauseTiming();
      grid.reset();
      state.ResumeTiming();
    }
    grid = PlainMeshToVolume();
    benchmark::DoNotOptimize(grid.get());
  }
}

// ---------------------------------------------------------------- GridToMesh

const openvdb::FloatGrid::Ptr& LevelSet() {
  static const openvdb::FloatGrid::Ptr grid = PlainMeshToVolume();
  return grid;
}

NodeGridCache Upstream() {
  NodeGridCache upstream;
  upstream.grid = LevelSet();
  upstream.stamp = 1;
  return upstream;
}

// Iso value 0 on the level set, no adaptivity, one partition.
void StoreMesherSettings(GridToMeshCache& record, bool invert) {
  VDB_GridToMesh_InputsChanged(record, 0.0f, 0.0f, invert, 1u, 1, 0);
}

struct FlatPolygons {
  std::vector<openvdb::Vec3s> points;
  std::vector<std::int32_t> description;  // indices of each polygon, then -2
};

// The plain program: the mesher, then its points and polygons copied into
// flat arrays sized once, triangles before quads in each pool.
FlatPolygons PlainVolumeToMesh() {
  openvdb::tools::VolumeToMesh mesher(0.0, 0.0);
  mesher(*LevelSet());
  FlatPolygons mesh;
  mesh.points.assign(mesher.pointList().get(), mesher.pointList().get() + mesher.pointListSize());
  std::size_t size = 0;
  for (std::size_t p = 0; p < mesher.polygonPoolListSize(); ++p)
    size += 4 * mesher.polygonPoolList()[p].numTriangles() + 5 * mesher.polygonPoolList()[p].numQuads();
  mesh.description.resize(size);
  std::size_t at = 0;
  for (std::size_t p = 0; p < mesher.polygonPoolListSize(); ++p) {
    const openvdb::tools::PolygonPool& pool = mesher.polygonPoolList()[p];
    for (std::size_t t = 0; t < pool.numTriangles(); ++t) {
      for (int corner = 0; corner < 3; ++corner) mesh.description[at++] = std::int32_t(pool.triangle(t)[corner]);
      mesh.description[at++] = -2;
    }
    for (std::size_t q = 0; q < pool.numQuads(); ++q) {
      for (int corner = 0; corner < 4; ++corner) mesh.description[at++] = std::int32_t(pool.quad(q)[corner]);
      mesh.description[at++] = -2;
    }
  }
  return mesh;
}

void GridToMeshNode(benchmark::State& state) {
  GridToMeshCache record;
  StoreMesherSettings(record, false);
  const NodeGridCache upstream = Upstream();
  for (auto _ : state) {
    VDB_GridToMesh_Compute(record, upstream);
    benchmark::DoNotOptimize(record.points.data());
  }
  state.counters["points"] = static_cast<double>(record.points.size());
}

void PlainVolumeToMesh(benchmark::State& state) {
  FlatPolygons mesh;
  for (auto _ : state) {
    mesh = PlainVolumeToMesh();
    benchmark::DoNotOptimize(mesh.points.data());
  }
}

// What releasing a level set of that size costs: the part of a later frame
// that a first frame does not have.
void ReleaseLevelSet(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    openvdb::FloatGrid::Ptr copy = LevelSet()->deepCopy();
    state.ResumeTiming();
    copy.reset();
  }
}

// ---------------------------------------------------------------- checks

bool SameGrids(const openvdb::FloatGrid& a, const openvdb::FloatGrid& b) {
  if (a.activeVoxelCount() != b.activeVoxelCount() || !a.tree().hasSameTopology(b.tree()) ||
      a.background() != b.background() || a.getGridClass() != b.getGridClass())
    return false;
  for (auto value = a.tree().cbeginValueAll(); value; ++value)
    if (b.tree().getValue(value.getCoord()) != *value) return false;
  return true;
}

bool SameResults() {
  MeshToGridCache record;
  StoreMesh(record);
  VDB_MeshToGrid_Compute(record);
  const auto node = openvdb::gridPtrCast<openvdb::FloatGrid>(record.grid);
  if (!node || !SameGrids(*node, *PlainMeshToVolume())) {
    std::fprintf(stderr, "MeshToGrid and the plain converter disagree\n");
    return false;
  }
  const FlatPolygons plain = PlainVolumeToMesh();
  GridToMeshCache mesher;
  StoreMesherSettings(mesher, false);
  VDB_GridToMesh_Compute(mesher, Upstream());
  if (mesher.points != plain.points || mesher.polygonDescription != plain.description) {
    std::fprintf(stderr, "GridToMesh and the plain mesher disagree\n");
    return false;
  }
  return true;
}

// Ratios compare medians of 25 short repetitions, run in random order so
// that a change of load on the machine falls on both sides alike.
BENCHMARK(MeshToGridNode)->Arg(0)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(2)->Repetitions(25);
BENCHMARK(PlainMeshToVolume)->Arg(0)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(2)->Repetitions(25);
BENCHMARK(MeshToGridNode)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(2)->Repetitions(25);
BENCHMARK(PlainMeshToVolume)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(2)->Repetitions(25);
BENCHMARK(ReleaseLevelSet)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(10)->Repetitions(25);
BENCHMARK(GridToMeshNode)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(10)->Repetitions(25);
BENCHMARK(PlainVolumeToMesh)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(10)->Repetitions(25);

}  // namespace

int main(int argc, char** argv) {
  large = bench::TakeFlag(argc, argv, "--large");
  // --threads N: TBB's worker threads, all cores when not given.
  const int threads = bench::TakeNumber(argc, argv, "--threads", 0);
  std::unique_ptr<tbb::global_control> threadLimit;
  if (threads > 0)
    threadLimit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, threads);
  openvdb::initialize();
  XSIHost::SetLogSink([](const XSI::CString&, int) {});
  std::vector<char*> arguments = bench::InterleavedByDefault(argc, argv);
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
  std::printf("torus: %zu triangles, voxel size %g, %llu active voxels\n", Mesh().triangles.size() / 3,
              static_cast<double>(VoxelSize()), static_cast<unsigned long long>(LevelSet()->activeVoxelCount()));
  if (!SameResults()) return 1;
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("MeshToGrid, first frame", "MeshToGridNode/0", "PlainMeshToVolume/0");
  reporter.PrintRatio("MeshToGrid, later frame", "MeshToGridNode/1", "PlainMeshToVolume/1");
  reporter.PrintRatio("MeshToGrid, later / first frame", "MeshToGridNode/1", "MeshToGridNode/0");
  reporter.PrintRatio("MeshToGrid, releasing the previous grid / a first frame", "ReleaseLevelSet",
                      "MeshToGridNode/0");
  reporter.PrintRatio("GridToMesh", "GridToMeshNode", "PlainVolumeToMesh");
  benchmark::Shutdown();
  return 0;
}
