// The Noise node on a fog volume of about a million active values, against a
// plain OpenVDB loop that makes the same copy and the same generator calls.
// Prints the ratio node time / plain-loop time for each noise type.
#include <cstdio>
#include <map>
#include <string>

#include <benchmark/benchmark.h>
#include <openvdb/openvdb.h>
#include <openvdb/tools/LevelSetSphere.h>
#include <openvdb/tools/LevelSetUtil.h>

#include "nodes/operators/noise.h"
#include "xsi_host.h"

namespace {

using namespace tessarine;

constexpr float kAmount = 0.5f;
constexpr float kScale = 2.0f;
constexpr float kTime = 0.25f;
constexpr std::int32_t kOctaves = 2;
constexpr float kLacunarity = 2.0f;
constexpr float kPersistence = 0.8f;

// A sphere of radius 62 voxels as a fog volume, its interior tiles made
// voxels: about a million active values.
const openvdb::FloatGrid::Ptr& FogVolume() {
  static const openvdb::FloatGrid::Ptr grid = [] {
    auto sphere = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(6.2f, openvdb::Vec3f(0.0f), 0.1f, 3.0f);
    openvdb::tools::sdfToFogVolume(*sphere);
    sphere->tree().voxelizeActiveTiles();
    sphere->setName("fog");
    return sphere;
  }();
  return grid;
}

// The node's worker with the benchmark's settings.
NoiseCache NodeRecord(std::int32_t noiseType) {
  NoiseCache record;
  record.noiseType = noiseType;
  record.seed = 12345;
  record.scaleX = record.scaleY = record.scaleZ = kScale;
  record.amount = kAmount;
  record.time = kTime;
  record.octaves = kOctaves;
  record.lacunarity = kLacunarity;
  record.persistence = kPersistence;
  return record;
}

NodeGridCache Upstream() {
  NodeGridCache upstream;
  upstream.grid = FogVolume();
  upstream.stamp = 1;
  return upstream;
}

void NoiseNode(benchmark::State& state) {
  NoiseCache record = NodeRecord(static_cast<std::int32_t>(state.range(0)));
  const NodeGridCache upstream = Upstream();
  for (auto _ : state) {
    VDB_Noise_Compute(record, upstream);
    benchmark::DoNotOptimize(record.grid.get());
  }
  state.counters["values"] = static_cast<double>(FogVolume()->activeVoxelCount());
}

// The same work as plain OpenVDB code: a deep copy and a loop over its
// active values calling the generator.
template <class Generator>
openvdb::FloatGrid::Ptr PlainNoise(const openvdb::FloatGrid& input, Generator& generator) {
  openvdb::FloatGrid::Ptr copy = input.deepCopy();
  const openvdb::math::MapBase& map = *copy->transform().baseMap();
  for (auto value = copy->tree().beginValueOn(); value; ++value) {
    const openvdb::Vec3d world = map.applyMap(value.getCoord().asVec3d());
    const float n = generator.EvalFbm(kTime, static_cast<float>(kScale * world.x()),
                                      static_cast<float>(kScale * world.y()), static_cast<float>(kScale * world.z()),
                                      kOctaves, kLacunarity, kPersistence);
    value.setValue(n * kAmount + *value);
  }
  return copy;
}

// Calls `body` with a fresh generator of the noise type, seeded as the node's.
template <class Body>
void WithPlainGenerator(std::int32_t noiseType, Body&& body) {
  if (noiseType != 0) {
    SimplexNoise simplex;
    body(simplex);
  } else {
    CellularNoise cellular;
    cellular.Init(12345);
    body(cellular);
  }
}

void PlainLoop(benchmark::State& state) {
  WithPlainGenerator(static_cast<std::int32_t>(state.range(0)), [&](auto& generator) {
    for (auto _ : state) benchmark::DoNotOptimize(PlainNoise(*FogVolume(), generator).get());
  });
}

// Both sides must compute the same grid for the comparison to mean anything.
bool SameResults(std::int32_t noiseType) {
  NoiseCache record = NodeRecord(noiseType);
  VDB_Noise_Compute(record, Upstream());
  const auto node = openvdb::gridPtrCast<openvdb::FloatGrid>(record.grid);
  bool same = node != nullptr;
  WithPlainGenerator(noiseType, [&](auto& generator) {
    const openvdb::FloatGrid::Ptr plain = PlainNoise(*FogVolume(), generator);
    for (auto value = plain->tree().cbeginValueOn(); same && value; ++value)
      same = node->tree().getValue(value.getCoord()) == *value;
  });
  return same;
}

// Argument: the noise type, 0 cellular, 1 simplex. Each node run sits next to
// its plain loop, so that both see the same load on the machine; the ratio
// compares medians of five repetitions.
BENCHMARK(NoiseNode)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);
BENCHMARK(PlainLoop)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);
BENCHMARK(NoiseNode)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);
BENCHMARK(PlainLoop)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);

// Keeps the median real time per iteration of each benchmark, by name.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        times[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  openvdb::initialize();
  XSIHost::SetLogSink([](const XSI::CString&, int) {});
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("fog volume: %llu active values\n", static_cast<unsigned long long>(FogVolume()->activeVoxelCount()));
  for (std::int32_t noiseType : {0, 1}) {
    if (!SameResults(noiseType)) {
      std::fprintf(stderr, "the node and the plain loop disagree for noise type %d\n", noiseType);
      return 1;
    }
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& [arg, name] : {std::pair{"0", "cellular"}, std::pair{"1", "simplex"}}) {
    const auto node = reporter.times.find(std::string("NoiseNode/") + arg);
    const auto plain = reporter.times.find(std::string("PlainLoop/") + arg);
    if (node != reporter.times.end() && plain != reporter.times.end() && plain->second > 0.0)
      std::printf("%s noise: node / plain loop = %.3f\n", name, node->second / plain->second);
  }
  benchmark::Shutdown();
  return 0;
}
