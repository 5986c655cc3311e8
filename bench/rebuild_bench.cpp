// The RebuildLevelSet and ResampleGrid nodes on a level set of about a
// million active voxels, against the plain OpenVDB rebuild of the same grid.
// Prints the ratio node time / plain-call time for each.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <openvdb/openvdb.h>
#include <openvdb/tools/LevelSetRebuild.h>
#include <openvdb/tools/LevelSetSphere.h>

#include "nodes/operators/rebuild_level_set.h"
#include "nodes/operators/resample_grid.h"
#include "xsi_host.h"

namespace {

using namespace tessarine;

// The rebuild: bands of 3 voxels on each side around the zero surface.
constexpr float kRebuildWidth = 3.0f;
// The resampling: to voxel size 0.08 with the node's default bands of 2.
constexpr float kResampleVoxelSize = 0.08f;
constexpr float kResampleWidth = 2.0f;

// A sphere of radius 115 voxels with bands of 3 voxels on each side: about a
// million active voxels.
const openvdb::FloatGrid::Ptr& LevelSet() {
  static const openvdb::FloatGrid::Ptr grid = [] {
    auto sphere = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(11.5f, openvdb::Vec3f(0.0f), 0.1f, 3.0f);
    sphere->setName("sphere");
    return sphere;
  }();
  return grid;
}

NodeGridCache Upstream() {
  NodeGridCache upstream;
  upstream.grid = LevelSet();
  upstream.stamp = 1;
  return upstream;
}

RebuildLevelSetCache RebuildRecord() {
  RebuildLevelSetCache record;
  record.isovalue = 0.0f;
  record.exteriorWidth = record.interiorWidth = kRebuildWidth;
  return record;
}

ResampleGridCache ResampleRecord() {
  ResampleGridCache record;
  record.voxelSize = kResampleVoxelSize;
  record.pruneTolerance = 0.0f;
  record.exteriorWidth = record.interiorWidth = kResampleWidth;
  return record;
}

openvdb::FloatGrid::Ptr PlainRebuild(const openvdb::FloatGrid& input) {
  return openvdb::tools::levelSetRebuild(input, 0.0f, kRebuildWidth, kRebuildWidth);
}

openvdb::FloatGrid::Ptr PlainResample(const openvdb::FloatGrid& input) {
  const auto target = openvdb::math::Transform::createLinearTransform(kResampleVoxelSize);
  return openvdb::tools::levelSetRebuild(input, 0.0f, kResampleWidth, kResampleWidth, target.get());
}

void RebuildNode(benchmark::State& state) {
  RebuildLevelSetCache record = RebuildRecord();
  const NodeGridCache upstream = Upstream();
  for (auto _ : state) {
    VDB_RebuildLevelSet_Compute(record, upstream);
    benchmark::DoNotOptimize(record.grid.get());
  }
}

void RebuildPlain(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(PlainRebuild(*LevelSet()).get());
}

void ResampleNode(benchmark::State& state) {
  ResampleGridCache record = ResampleRecord();
  const NodeGridCache upstream = Upstream();
  for (auto _ : state) {
    VDB_ResampleGrid_Compute(record, upstream);
    benchmark::DoNotOptimize(record.grid.get());
  }
}

void ResamplePlain(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(PlainResample(*LevelSet()).get());
}

// Same topology, the same value everywhere, the same transform.
bool SameGrid(const openvdb::GridBase::Ptr& nodeGrid, const openvdb::FloatGrid& plain) {
  const auto node = openvdb::gridPtrCast<openvdb::FloatGrid>(nodeGrid);
  if (!node || node->transform() != plain.transform() || !node->tree().hasSameTopology(plain.tree())) return false;
  for (auto value = plain.tree().cbeginValueAll(); value; ++value)
    if (node->tree().getValue(value.getCoord()) != *value) return false;
  return true;
}

bool SameResults() {
  RebuildLevelSetCache rebuild = RebuildRecord();
  VDB_RebuildLevelSet_Compute(rebuild, Upstream());
  if (!SameGrid(rebuild.grid, *PlainRebuild(*LevelSet()))) return false;
  ResampleGridCache resample = ResampleRecord();
  VDB_ResampleGrid_Compute(resample, Upstream());
  return SameGrid(resample.grid, *PlainResample(*LevelSet()));
}

// A rebuild takes about a second and uses every core, so a change in the
// machine's load shows at once: the repetitions of the four benchmarks run
// interleaved in random order (see main), so that both sides of a ratio see
// the same loads, and the ratio compares medians of nine repetitions.
BENCHMARK(RebuildNode)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(9);
BENCHMARK(RebuildPlain)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(9);
BENCHMARK(ResampleNode)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(9);
BENCHMARK(ResamplePlain)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(9);

// Keeps the median real time per iteration of each benchmark, by name.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        times[run.run_name.function_name] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  openvdb::initialize();
  XSIHost::SetLogSink([](const XSI::CString&, int) {});
  // Random interleaving unless the command line says otherwise.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  std::printf("level set: %llu active voxels\n", static_cast<unsigned long long>(LevelSet()->activeVoxelCount()));
  if (!SameResults()) {
    std::fprintf(stderr, "the nodes and the plain calls disagree\n");
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* name : {"Rebuild", "Resample"}) {
    const auto node = reporter.times.find(std::string(name) + "Node");
    const auto plain = reporter.times.find(std::string(name) + "Plain");
    if (node != reporter.times.end() && plain != reporter.times.end() && plain->second > 0.0)
      std::printf("%s: node / plain call = %.3f\n", name, node->second / plain->second);
  }
  benchmark::Shutdown();
  return 0;
}
