// AdvectLevelSet, Morpher and MorphologicalFilter on a sphere level set of
// about a million active voxels, each against plain OpenVDB code that makes
// the same calls with the same settings on the same grid. Prints the ratio
// node time / plain time for each node.
#include <cstdio>
#include <map>
#include <string>

#include <benchmark/benchmark.h>
#include <openvdb/openvdb.h>
#include <openvdb/tools/Interpolation.h>
#include <openvdb/tools/LevelSetAdvect.h>
#include <openvdb/tools/LevelSetFilter.h>
#include <openvdb/tools/LevelSetMorph.h>
#include <openvdb/tools/LevelSetSphere.h>
#include <openvdb/tools/VelocityFields.h>

#include "nodes/operators/advect_level_set.h"
#include "nodes/operators/morpher.h"
#include "nodes/operators/morphological_filter.h"
#include "xsi_host.h"

namespace {

using namespace tessarine;

// Radius 11.6 at voxel size 0.1 with bands of 3 voxels: about a million
// active voxels.
openvdb::FloatGrid::Ptr MakeSphere(float centerX) {
  auto sphere = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(11.6f, openvdb::Vec3f(centerX, 0, 0), 0.1f, 3.0f);
  sphere->setName("sphere");
  return sphere;
}
const openvdb::FloatGrid::Ptr& Sphere() {
  static const openvdb::FloatGrid::Ptr grid = MakeSphere(0.0f);
  return grid;
}
const openvdb::FloatGrid::Ptr& DisplacedSphere() {
  static const openvdb::FloatGrid::Ptr grid = MakeSphere(0.3f);
  return grid;
}
// A constant velocity of one unit along x: an empty grid of that background.
const openvdb::Vec3SGrid::Ptr& Wind() {
  static const openvdb::Vec3SGrid::Ptr grid = [] {
    auto wind = openvdb::Vec3SGrid::create(openvdb::Vec3s(1, 0, 0));
    wind->setTransform(openvdb::math::Transform::createLinearTransform(0.1));
    return wind;
  }();
  return grid;
}

// The settings both sides use: first-order advection and morphing with
// TVD_RK2, renormalisation SECOND_BIAS with TVD_RK1, three iterations.
constexpr float kTimeStep = 0.1f;
constexpr float kBlendTime = 0.05f;
const LevelSetSchemePorts kSchemes{0, 1, 3, 1, 0};
constexpr std::int32_t kFilterOperation = 2;  // Gaussian on a level set
constexpr float kFilterRadius = 1.0f;

NodeGridCache Upstream(openvdb::GridBase::Ptr grid, std::uint32_t stamp) {
  NodeGridCache upstream;
  upstream.grid = std::move(grid);
  upstream.stamp = stamp;
  return upstream;
}

template <class Motion>
void PlainSchemes(Motion& motion) {
  motion.setSpatialScheme(openvdb::math::FIRST_BIAS);
  motion.setTemporalScheme(openvdb::math::TVD_RK2);
  motion.setTrackerSpatialScheme(openvdb::math::SECOND_BIAS);
  motion.setTrackerTemporalScheme(openvdb::math::TVD_RK1);
  motion.setNormCount(3);
}

// ---------------------------------------------------------------- the nodes' workers

openvdb::GridBase::Ptr AdvectNode() {
  AdvectLevelSetCache record;
  record.timeStep = kTimeStep;
  record.multithreaded = true;
  record.schemes = kSchemes;
  const NodeGridCache levelSet = Upstream(Sphere(), 1);
  const NodeGridCache velocity = Upstream(Wind(), 2);
  VDB_AdvectLevelSet_Compute(record, levelSet, &velocity);
  return record.grid;
}

openvdb::GridBase::Ptr MorphNode() {
  MorpherCache record;
  record.blendTime = kBlendTime;
  record.multithreaded = true;
  record.schemes = kSchemes;
  VDB_Morpher_Compute(record, Upstream(Sphere(), 1), Upstream(DisplacedSphere(), 2));
  return record.grid;
}

openvdb::GridBase::Ptr FilterNode() {
  MorphologicalFilterCache record;
  record.isLevelSet = 1;
  record.iterations = 3;
  record.operation = kFilterOperation;
  record.radius = kFilterRadius;
  VDB_MorphologicalFilter_Compute(record, Upstream(Sphere(), 1));
  return record.grid;
}

// ---------------------------------------------------------------- plain OpenVDB

openvdb::GridBase::Ptr AdvectPlain() {
  using Field = openvdb::tools::DiscreteField<openvdb::Vec3SGrid, openvdb::tools::BoxSampler>;
  openvdb::FloatGrid::Ptr copy = Sphere()->deepCopy();
  const Field field(*Wind());
  openvdb::tools::LevelSetAdvection<openvdb::FloatGrid, Field> advection(*copy, field);
  PlainSchemes(advection);
  advection.advect(0.0f, kTimeStep);
  return copy;
}

openvdb::GridBase::Ptr MorphPlain() {
  openvdb::FloatGrid::Ptr copy = Sphere()->deepCopy();
  openvdb::tools::LevelSetMorphing<openvdb::FloatGrid> morphing(*copy, *DisplacedSphere());
  PlainSchemes(morphing);
  morphing.advect(0.0f, kBlendTime);
  return copy;
}

openvdb::GridBase::Ptr FilterPlain() {
  openvdb::FloatGrid::Ptr copy = Sphere()->deepCopy();
  openvdb::tools::LevelSetFilter<openvdb::FloatGrid> filter(*copy);
  filter.gaussian(1);
  return copy;
}

using Work = openvdb::GridBase::Ptr (*)();
const struct Case {
  const char* name;
  Work node;
  Work plain;
} kCases[] = {
    {"advect", AdvectNode, AdvectPlain},
    {"morph", MorphNode, MorphPlain},
    {"filter", FilterNode, FilterPlain},
};

void Node(benchmark::State& state) {
  const Case& entry = kCases[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(entry.node().get());
}
void Plain(benchmark::State& state) {
  const Case& entry = kCases[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(entry.plain().get());
}

// Same active voxels and the same value at each.
bool SameResults(const Case& entry) {
  const auto node = openvdb::gridPtrCast<openvdb::FloatGrid>(entry.node());
  const auto plain = openvdb::gridPtrCast<openvdb::FloatGrid>(entry.plain());
  if (!node || !plain || node->activeVoxelCount() != plain->activeVoxelCount()) return false;
  const auto accessor = node->getConstAccessor();
  for (auto value = plain->tree().cbeginValueOn(); value; ++value)
    if (!accessor.isValueOn(value.getCoord()) || accessor.getValue(value.getCoord()) != *value) return false;
  return true;
}

// Each node run sits next to its plain run, so that both see the same load
// on the machine; the ratio compares medians of five repetitions.
BENCHMARK(Node)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);
BENCHMARK(Plain)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);
BENCHMARK(Node)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);
BENCHMARK(Plain)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);
BENCHMARK(Node)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);
BENCHMARK(Plain)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);

// Keeps the median real time per iteration of each benchmark, by name.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        const std::string name = run.run_name.function_name + "/" + run.run_name.args;
        times[name] = run.GetAdjustedRealTime();
        cpuTimes[name] = run.GetAdjustedCPUTime();
      }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
  std::map<std::string, double> cpuTimes;  // summed over OpenVDB's threads
};

}  // namespace

int main(int argc, char** argv) {
  openvdb::initialize();
  XSIHost::SetLogSink([](const XSI::CString&, int) {});
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("level set: %llu active voxels\n", static_cast<unsigned long long>(Sphere()->activeVoxelCount()));
  for (const Case& entry : kCases) {
    if (!SameResults(entry)) {
      std::fprintf(stderr, "the node and plain OpenVDB disagree for %s\n", entry.name);
      return 1;
    }
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [](const std::map<std::string, double>& times, int i) {
    const auto node = times.find("Node/" + std::to_string(i));
    const auto plain = times.find("Plain/" + std::to_string(i));
    if (node == times.end() || plain == times.end() || plain->second <= 0.0) return -1.0;
    return node->second / plain->second;
  };
  for (int i = 0; i < 3; ++i)
    std::printf("%s: node / plain OpenVDB = %.3f (cpu time %.3f)\n", kCases[i].name, ratio(reporter.times, i),
                ratio(reporter.cpuTimes, i));
  benchmark::Shutdown();
  return 0;
}
