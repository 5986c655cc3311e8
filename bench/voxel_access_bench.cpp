// GetValueAtCoordinate and SetValueAtCoordinate on about a million positions
// in a sphere level set's narrow band, against plain OpenVDB loops over the
// same positions. The nodes run through their Evaluate callbacks on host
// arrays, as the host calls them. Prints the ratios node time / plain time.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <openvdb/openvdb.h>
#include <openvdb/tools/Interpolation.h>
#include <openvdb/tools/LevelSetSphere.h>

#include "core/node_cache.h"
#include "nodes/access/get_value_at_coordinate.h"
#include "nodes/access/set_value_at_coordinate.h"
#include "xsi_host.h"

XSIPLUGINCALLBACK XSI::CStatus VDB_GetValueAtCoordinate_Evaluate(XSI::ICENodeContext& context);
XSIPLUGINCALLBACK XSI::CStatus VDB_SetValueAtCoordinate_Init(XSI::CRef& context);
XSIPLUGINCALLBACK XSI::CStatus VDB_SetValueAtCoordinate_Evaluate(XSI::ICENodeContext& context);
XSIPLUGINCALLBACK XSI::CStatus VDB_SetValueAtCoordinate_Term(XSI::CRef& context);

namespace {

using namespace tessarine;
using XSIHost::PortData;

constexpr ULONG kFloatData = 250, kSdfVector = 255, kOutGrid = 200;

// A sphere of radius 11.5 at voxel size 0.1 with a band of three voxels on
// either side: about a million active voxels.
const openvdb::FloatGrid::Ptr& Sphere() {
  static const openvdb::FloatGrid::Ptr grid =
      openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(11.5f, openvdb::Vec3f(0.0f), 0.1f, 3.0f);
  return grid;
}

// One position in every active voxel, moved off its centre by a fixed
// pattern of fractions of a voxel, so that every sample interpolates.
const std::vector<openvdb::Vec3s>& Positions() {
  static const std::vector<openvdb::Vec3s> positions = [] {
    std::vector<openvdb::Vec3s> result;
    const openvdb::math::Transform& transform = Sphere()->transform();
    unsigned n = 0;
    for (auto voxel = Sphere()->tree().cbeginValueOn(); voxel; ++voxel, ++n) {
      const openvdb::Vec3d offset(0.1 * (n % 7), 0.1 * (n % 5) - 0.2, 0.45 - 0.1 * (n % 9));
      result.push_back(openvdb::Vec3s(transform.indexToWorld(voxel.getCoord().asVec3d() + offset)));
    }
    return result;
  }();
  return positions;
}

// ---------------------------------------------------------------- the host's side

// The node definitions, as the plug-in registers them.
XSIHost::PluginRegistration& Registration() {
  static XSIHost::PluginRegistration registration;
  static const bool registered = [] {
    XSI::PluginRegistrar registrar = XSIHost::MakeRegistrar(registration);
    VDB_GetValueAtCoordinate_Register(registrar);
    VDB_SetValueAtCoordinate_Register(registrar);
    return true;
  }();
  (void)registered;
  return registration;
}

// A record of the upstream node that holds the sphere, as a grid input's
// element refers to it.
struct Upstream {
  Upstream() {
    record.grid = Sphere();
    record.stamp = 1;
    AddLiveRecord(&record);
    element.type = XSI::siICENodeDataCustomType;
    element.present = true;
    element.elementCount = 1;
    element.cells.resize(1);
    const NodeGridCache* address = &record;
    element.cells[0].bytes.resize(sizeof address);
    std::memcpy(element.cells[0].bytes.data(), &address, sizeof address);
    element.cells[0].count = sizeof address;
    element.cells[0].resized = true;
  }
  ~Upstream() { RemoveLiveRecord(&record); }
  NodeGridCache record;
  PortData element;
};

Upstream& SphereInput() {
  static Upstream upstream;
  return upstream;
}

// Per-element data of a plain type.
template <class T>
PortData PerElement(ULONG type, const std::vector<T>& values) {
  PortData data;
  data.type = type;
  data.present = true;
  data.context = XSI::siICENodeContextComponent0D;
  data.elementCount = static_cast<ULONG>(values.size());
  data.values.resize(values.size() * sizeof(T));
  std::memcpy(data.values.data(), values.data(), data.values.size());
  return data;
}

PortData OneBool(bool value) {
  PortData data;
  data.type = XSI::siICENodeDataBool;
  data.present = true;
  data.constant = true;
  data.elementCount = 1;
  data.values.assign(XSIHost::PortData::StorageSize(data.type, 1), 0);
  XSIHost::SetBit(data.values, 0, value);
  return data;
}

const PortData& HostPositions() {
  static const PortData positions = PerElement(XSI::siICENodeDataVector3, Positions());
  return positions;
}

// ---------------------------------------------------------------- the reader

class Reader {
 public:
  Reader() : definition_(Registration().nodes.at(0)), instance_(definition_), indexSpace_(OneBool(false)) {}

  // One evaluation of an output over every position, into `output`.
  void Evaluate(ULONG port, PortData& output) {
    XSIHost::Evaluation evaluation(instance_, port, output, HostPositions().elementCount);
    evaluation.BindInput(0, &SphereInput().element);
    evaluation.BindInput(1, &HostPositions());
    evaluation.BindInput(2, &indexSpace_);
    XSI::ICENodeContext context = evaluation.Context();
    VDB_GetValueAtCoordinate_Evaluate(context);
  }
  PortData FreshOutput(ULONG port) const {
    PortData output = PortData::FreshOutput(*definition_->FindPort(port, false), HostPositions().elementCount);
    output.structure = XSI::siICENodeStructureSingle;  // the structure of "Positions"
    return output;
  }

 private:
  std::shared_ptr<const XSIHost::NodeDefinition> definition_;
  XSIHost::NodeInstance instance_;
  PortData indexSpace_;
};

template <class T>
const T* OutputValues(const PortData& output) {
  return reinterpret_cast<const T*>(output.values.data());
}

// Both plain loops write into arrays made once, as the node writes into the
// host's output array.
void PlainFloatData(std::vector<float>& values) {
  values.resize(Positions().size());
  const openvdb::FloatGrid& grid = *Sphere();
  openvdb::FloatGrid::ConstAccessor accessor = grid.getConstAccessor();
  openvdb::tools::GridSampler<openvdb::FloatGrid::ConstAccessor, openvdb::tools::BoxSampler> sampler(
      accessor, grid.transform());
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = sampler.wsSample(openvdb::Vec3d(Positions()[i]));
}

// The distance vector as plain code: seven world samples, the differences
// normalised, times minus the value.
void PlainSdfVectors(std::vector<openvdb::Vec3s>& vectors) {
  vectors.resize(Positions().size());
  const openvdb::FloatGrid& grid = *Sphere();
  openvdb::FloatGrid::ConstAccessor accessor = grid.getConstAccessor();
  openvdb::tools::GridSampler<openvdb::FloatGrid::ConstAccessor, openvdb::tools::BoxSampler> sampler(
      accessor, grid.transform());
  const float h = static_cast<float>(grid.voxelSize()[0]);
  auto at = [&](float x, float y, float z) { return sampler.wsSample(openvdb::Vec3d(x, y, z)); };
  for (std::size_t i = 0; i < vectors.size(); ++i) {
    const float x = Positions()[i].x(), y = Positions()[i].y(), z = Positions()[i].z();
    openvdb::Vec3s g(at(x + h, y, z) - at(x - h, y, z), at(x, y + h, z) - at(x, y - h, z),
                     at(x, y, z + h) - at(x, y, z - h));
    g.normalize(1e-7f);
    const float minusS = -at(x, y, z);
    vectors[i] = openvdb::Vec3s(g.x() * minusS, g.y() * minusS, g.z() * minusS);
  }
}

void ReaderNode(benchmark::State& state) {
  const ULONG port = static_cast<ULONG>(state.range(0));
  Reader reader;
  PortData output = reader.FreshOutput(port);
  for (auto _ : state) {
    reader.Evaluate(port, output);
    benchmark::DoNotOptimize(output.values.data());
  }
  state.counters["positions"] = static_cast<double>(Positions().size());
}

void ReaderPlainLoop(benchmark::State& state) {
  const bool sdf = state.range(0) == kSdfVector;
  std::vector<float> values;
  std::vector<openvdb::Vec3s> vectors;
  for (auto _ : state) {
    if (sdf) {
      PlainSdfVectors(vectors);
      benchmark::DoNotOptimize(vectors.data());
    } else {
      PlainFloatData(values);
      benchmark::DoNotOptimize(values.data());
    }
  }
}

bool ReaderAgrees() {
  Reader reader;
  PortData floats = reader.FreshOutput(kFloatData);
  reader.Evaluate(kFloatData, floats);
  std::vector<float> plainFloats;
  PlainFloatData(plainFloats);
  if (std::memcmp(OutputValues<float>(floats), plainFloats.data(), plainFloats.size() * sizeof(float)) != 0)
    return false;
  PortData vectors = reader.FreshOutput(kSdfVector);
  reader.Evaluate(kSdfVector, vectors);
  std::vector<openvdb::Vec3s> plainVectors;
  PlainSdfVectors(plainVectors);
  return std::memcmp(OutputValues<float>(vectors), plainVectors.data(), plainVectors.size() * 3 * sizeof(float)) == 0;
}

// ---------------------------------------------------------------- the writer

// One value per position: the position's distance from the centre.
const std::vector<float>& WrittenValues() {
  static const std::vector<float> values = [] {
    std::vector<float> result;
    for (const openvdb::Vec3s& p : Positions()) result.push_back(p.length());
    return result;
  }();
  return values;
}

class Writer {
 public:
  Writer() : instance_(Registration().nodes.at(1)), indexSpace_(OneBool(false)) {
    XSI::CRef reference = instance_.Ref();
    VDB_SetValueAtCoordinate_Init(reference);
  }
  ~Writer() {
    XSI::CRef reference = instance_.Ref();
    VDB_SetValueAtCoordinate_Term(reference);
  }
  // One evaluation with the values of `values`; the last value is changed
  // to `last` first, so that the change test compares every position and
  // every value before it finds the difference.
  void Evaluate(PortData& values, float last) {
    std::memcpy(values.values.data() + values.values.size() - sizeof last, &last, sizeof last);
    PortData output = PortData::FreshOutput(*instance_.Definition().FindPort(kOutGrid, false), 1);
    XSIHost::Evaluation evaluation(instance_, kOutGrid, output, HostPositions().elementCount);
    evaluation.BindInput(0, &SphereInput().element);
    evaluation.BindInput(1, &HostPositions());
    evaluation.BindInput(2, &indexSpace_);
    evaluation.BindInput(3, &values);
    XSI::ICENodeContext context = evaluation.Context();
    VDB_SetValueAtCoordinate_Evaluate(context);
  }
  const SetValueAtCoordinateCache& Record() {
    return *static_cast<const SetValueAtCoordinateCache*>(static_cast<void*>(*instance_.UserData()));
  }

 private:
  XSIHost::NodeInstance instance_;
  PortData indexSpace_;
};

openvdb::FloatGrid::Ptr PlainWrite(float last) {
  openvdb::FloatGrid::Ptr copy = Sphere()->deepCopy();
  openvdb::FloatGrid::Accessor accessor = copy->getAccessor();
  const openvdb::math::Transform& transform = copy->transform();
  const std::vector<float>& values = WrittenValues();
  for (std::size_t i = 0; i < values.size(); ++i) {
    const openvdb::Vec3d index = transform.worldToIndex(openvdb::Vec3d(Positions()[i]));
    const openvdb::Coord voxel(static_cast<openvdb::Int32>(std::trunc(index.x())),
                               static_cast<openvdb::Int32>(std::trunc(index.y())),
                               static_cast<openvdb::Int32>(std::trunc(index.z())));
    accessor.setValue(voxel, i + 1 == values.size() ? last : values[i]);
  }
  return copy;
}

void WriterNode(benchmark::State& state) {
  Writer writer;
  PortData values = PerElement(XSI::siICENodeDataFloat, WrittenValues());
  float last = 0.0f;
  for (auto _ : state) {
    writer.Evaluate(values, last += 1.0f);
    benchmark::DoNotOptimize(writer.Record().grid.get());
  }
}

void WriterPlainLoop(benchmark::State& state) {
  float last = 0.0f;
  for (auto _ : state) benchmark::DoNotOptimize(PlainWrite(last += 1.0f).get());
}

bool WriterAgrees() {
  Writer writer;
  PortData values = PerElement(XSI::siICENodeDataFloat, WrittenValues());
  writer.Evaluate(values, 7.0f);
  const auto node = openvdb::gridConstPtrCast<openvdb::FloatGrid>(writer.Record().grid);
  const openvdb::FloatGrid::Ptr plain = PlainWrite(7.0f);
  if (!node || node->activeVoxelCount() != plain->activeVoxelCount()) return false;
  for (auto value = plain->tree().cbeginValueAll(); value; ++value)
    if (node->tree().getValue(value.getCoord()) != *value) return false;
  return true;
}

// Each node run sits next to its plain loop, so that both see the same load
// on the machine; the ratios compare medians of five repetitions.
BENCHMARK(ReaderNode)->Arg(kFloatData)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);
BENCHMARK(ReaderPlainLoop)->Arg(kFloatData)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);
BENCHMARK(ReaderNode)->Arg(kSdfVector)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);
BENCHMARK(ReaderPlainLoop)->Arg(kSdfVector)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);
BENCHMARK(WriterNode)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);
BENCHMARK(WriterPlainLoop)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);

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
  std::printf("sphere level set: %zu positions in its narrow band\n", Positions().size());
  if (!ReaderAgrees() || !WriterAgrees()) {
    std::fprintf(stderr, "a node and its plain loop disagree\n");
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const std::string& node, const std::string& plain, const char* what) {
    const auto n = reporter.times.find(node), p = reporter.times.find(plain);
    if (n != reporter.times.end() && p != reporter.times.end() && p->second > 0.0)
      std::printf("%s: node / plain loop = %.3f\n", what, n->second / p->second);
  };
  ratio("ReaderNode/250", "ReaderPlainLoop/250", "GetValueAtCoordinate FloatData, world space");
  ratio("ReaderNode/255", "ReaderPlainLoop/255", "GetValueAtCoordinate SDFVector, world space");
  ratio("WriterNode/", "WriterPlainLoop/", "SetValueAtCoordinate, float values");
  benchmark::Shutdown();
  return 0;
}
