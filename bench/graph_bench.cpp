// The main road as a user runs it: the stand-in host reads a mesh from an
// OBJ file, MeshToGrid makes a level set of it, GridToMesh meshes it again,
// and the host writes the mesh as an OBJ file. Timed against a plain program
// doing the same in the same run (an OBJ reader, tools::meshToVolume,
// tools::VolumeToMesh, a plain OBJ writer), and a frame in which nothing
// changed against the plain comparison of the mesh with a stored copy.
// Prints the ratios of medians.
//
// The mesh is a torus of 100k triangles at a voxel size that gives about a
// million active voxels; --large takes one of 1M triangles. --threads N
// limits TBB to N threads.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <openvdb/openvdb.h>
#include <openvdb/tools/MeshToVolume.h>
#include <openvdb/tools/VolumeToMesh.h>
#include <tiny_obj_loader.h>

#include "bench/ratio_reporter.h"
#include "bench/torus.h"
#include "graph_file.h"
#include "plugin_host.h"

namespace {

using namespace tessarine;
using tessarine::bench::FlatMesh;

bool large = false;

const FlatMesh& Mesh() {
  static const FlatMesh mesh = large ? bench::MakeTorus(1000, 500) : bench::MakeTorus(250, 200);
  return mesh;
}
float VoxelSize() { return large ? 0.0025f : 0.0075f; }

host::Plugin& TessarinePlugin() {
  static host::Plugin plugin(TESSARINE_PLUGIN_PATH);
  return plugin;
}

std::filesystem::path Folder() {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessarine-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    return std::filesystem::path(pattern);
  }();
  return folder;
}

// ---------------------------------------------------------------- OBJ text

void AppendNumber(std::string& text, float value) {
  char buffer[32];
  text.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}
void AppendNumber(std::string& text, std::int64_t value) {
  char buffer[24];
  text.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

// The torus as the benchmark's input file. The coordinates are written at
// single precision, so that any reader gives the same points to the grid.
const std::filesystem::path& InputFile() {
  static const std::filesystem::path path = [] {
    const FlatMesh& mesh = Mesh();
    std::string text;
    for (std::size_t i = 0; i < mesh.points.size(); i += 3) {
      text += 'v';
      for (int axis = 0; axis < 3; ++axis) {
        text += ' ';
        AppendNumber(text, static_cast<float>(mesh.points[i + axis]));
      }
      text += '\n';
    }
    for (std::size_t t = 0; t < mesh.triangles.size(); t += 3) {
      text += 'f';
      for (int corner = 0; corner < 3; ++corner) {
        text += ' ';
        AppendNumber(text, std::int64_t(mesh.triangles[t + corner]) + 1);
      }
      text += '\n';
    }
    const std::filesystem::path file = Folder() / "torus.obj";
    WriteText(file, text);
    return file;
  }();
  return path;
}

// ---------------------------------------------------------------- the plain program

// Reads the OBJ file, makes the level set, meshes it and writes the mesh.
void PlainProgram(const std::filesystem::path& output) {
  tinyobj::ObjReader reader;
  tinyobj::ObjReaderConfig config;
  config.triangulate = false;
  config.vertex_color = false;
  if (!reader.ParseFromFile(InputFile().string(), config)) throw std::runtime_error(reader.Error());
  const std::vector<tinyobj::real_t>& vertices = reader.GetAttrib().vertices;

  const openvdb::math::Transform::Ptr transform = openvdb::math::Transform::createLinearTransform(VoxelSize());
  std::vector<openvdb::Vec3s> points(vertices.size() / 3);
  for (std::size_t i = 0; i < points.size(); ++i)
    points[i] = openvdb::Vec3s(transform->worldToIndex(openvdb::Vec3d(bench::SinglePrecision(vertices[3 * i]),
                                                                      bench::SinglePrecision(vertices[3 * i + 1]),
                                                                      bench::SinglePrecision(vertices[3 * i + 2]))));
  std::vector<openvdb::Vec4I> polygons;
  for (const tinyobj::shape_t& shape : reader.GetShapes()) {
    std::size_t at = 0;
    for (const unsigned char corners : shape.mesh.num_face_vertices) {
      const tinyobj::index_t* face = &shape.mesh.indices[at];
      for (unsigned c = 1; c + 1 < corners; ++c)
        polygons.emplace_back(face[0].vertex_index, face[c].vertex_index, face[c + 1].vertex_index,
                              openvdb::util::INVALID_IDX);
      at += corners;
    }
  }
  const openvdb::tools::QuadAndTriangleDataAdapter<openvdb::Vec3s, openvdb::Vec4I> adapter(points, polygons);
  const float width = 2.0f * VoxelSize();
  const openvdb::FloatGrid::Ptr grid = openvdb::tools::meshToVolume<openvdb::FloatGrid>(
      adapter, *transform, width / VoxelSize(), width / VoxelSize(), 0);

  openvdb::tools::VolumeToMesh mesher(0.0, 0.0);
  mesher(*grid);
  std::string text;
  for (std::size_t i = 0; i < mesher.pointListSize(); ++i) {
    text += 'v';
    for (int axis = 0; axis < 3; ++axis) {
      text += ' ';
      AppendNumber(text, mesher.pointList()[i][axis]);
    }
    text += '\n';
  }
  for (std::size_t p = 0; p < mesher.polygonPoolListSize(); ++p) {
    const openvdb::tools::PolygonPool& pool = mesher.polygonPoolList()[p];
    for (std::size_t t = 0; t < pool.numTriangles(); ++t) {
      text += 'f';
      for (int corner = 0; corner < 3; ++corner) {
        text += ' ';
        AppendNumber(text, std::int64_t(pool.triangle(t)[corner]) + 1);
      }
      text += '\n';
    }
    for (std::size_t q = 0; q < pool.numQuads(); ++q) {
      text += 'f';
      for (int corner = 0; corner < 4; ++corner) {
        text += ' ';
        AppendNumber(text, std::int64_t(pool.quad(q)[corner]) + 1);
      }
      text += '\n';
    }
  }
  WriteText(output, text);
}

// ---------------------------------------------------------------- the graph

// The graph: the torus file into MeshToGrid (a level set, both bands two
// voxels), into GridToMesh at iso value 0, written as an OBJ file after each
// of `frames` frames in which nothing changes.
host::Json MainRoad(const std::filesystem::path& output, int frames) {
  host::Json graph = {
      {"nodes",
       {{"volume",
         {{"type", "VDB_MeshToGrid"},
          {"ports",
           {{"geometry", {{"obj", InputFile().string()}}},
            {"voxelSize", VoxelSize()},
            {"ConvertToFogvolume", false}}}}},
        {"mesher", {{"type", "VDB_GridToMesh"}, {"ports", {{"VDBGrid", "@volume.outVDBGrid"}, {"IsoVal", 0.0}}}}}}},
      {"obj", {{{"points", "mesher.PointPosition"}, {"polygons", "mesher.PolygonalDesc"}, {"path", output.string()}}}},
      {"frames", host::Json::array()}};
  for (int f = 0; f < frames; ++f) graph["frames"].push_back(host::Json::object());
  return graph;
}

void RunMainRoad(const std::filesystem::path& output, int frames) {
  host::RunOptions options;
  options.echoLog = false;
  options.outFolder = Folder().string();
  host::RunGraph(TessarinePlugin(), MainRoad(output, frames), "bench", Folder().string(), options);
}

// Argument: the frames of one run of the graph.
void GraphRun(benchmark::State& state) {
  const std::filesystem::path output = Folder() / "graph.obj";
  for (auto _ : state) RunMainRoad(output, static_cast<int>(state.range(0)));
}

void PlainRun(benchmark::State& state) {
  const std::filesystem::path output = Folder() / "plain.obj";
  for (auto _ : state) PlainProgram(output);
}

// ---------------------------------------------------------------- a frame without changes

XSIHost::PortData GeometryPort() {
  auto geometry = std::make_shared<XSIHost::GeometryData>();
  geometry->points = Mesh().points;
  geometry->triangles.assign(Mesh().triangles.begin(), Mesh().triangles.end());
  XSIHost::PortData data;
  data.type = XSI::siICENodeDataGeometry;
  data.present = true;
  data.constant = true;
  data.elementCount = 1;
  data.geometry = geometry;
  return data;
}

// MeshToGrid evaluated again with the mesh and ports it computed with.
void UnchangedFrame(benchmark::State& state) {
  host::Log log(false);
  host::Graph graph(TessarinePlugin());
  graph.AddNode("volume", "VDB_MeshToGrid");
  graph.SetData("volume", "geometry", GeometryPort());
  graph.SetValue("volume", "voxelSize", VoxelSize(), "");
  graph.SetValue("volume", "ConvertToFogvolume", false, "");
  graph.BeginEvaluation();
  graph.Pull("volume", "outVDBGrid");
  for (auto _ : state) {
    graph.BeginEvaluation();
    graph.Pull("volume", "outVDBGrid");
    state.PauseTiming();
    log.Take();
    state.ResumeTiming();
  }
}

// The least a change test can do: compare the mesh with a stored copy.
void PlainComparison(benchmark::State& state) {
  const FlatMesh& mesh = Mesh();
  const FlatMesh stored = mesh;
  for (auto _ : state) {
    const bool same =
        std::memcmp(stored.points.data(), mesh.points.data(), mesh.points.size() * sizeof(double)) == 0 &&
        std::memcmp(stored.triangles.data(), mesh.triangles.data(), mesh.triangles.size() * sizeof(std::int32_t)) ==
            0;
    benchmark::DoNotOptimize(same);
  }
}

// ---------------------------------------------------------------- checks

// The vertices and face corners of an OBJ file, read exactly.
struct ObjContent {
  std::vector<float> vertices;
  std::vector<long> corners;  // each face's corners, then 0
  bool operator==(const ObjContent& other) const {
    return vertices == other.vertices && corners == other.corners;
  }
};

ObjContent ReadBack(const std::filesystem::path& path) {
  ObjContent content;
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    const char* at = line.c_str() + 1;
    char* end = nullptr;
    if (line.rfind("v ", 0) == 0) {
      for (int axis = 0; axis < 3; ++axis, at = end) content.vertices.push_back(std::strtof(at, &end));
    } else if (line.rfind("f ", 0) == 0) {
      for (long corner = std::strtol(at, &end, 10); end != at; at = end, corner = std::strtol(at, &end, 10))
        content.corners.push_back(corner);
      content.corners.push_back(0);
    }
  }
  return content;
}

bool SameResults() {
  RunMainRoad(Folder() / "graph.obj", 1);
  PlainProgram(Folder() / "plain.obj");
  const ObjContent graph = ReadBack(Folder() / "graph.obj"), plain = ReadBack(Folder() / "plain.obj");
  if (graph.vertices.empty() || !(graph == plain)) {
    std::fprintf(stderr, "the graph and the plain program wrote different meshes\n");
    return false;
  }
  std::printf("output mesh: %zu points\n", graph.vertices.size() / 3);
  return true;
}

// Ratios compare medians of 15 short repetitions, run in random order so
// that a change of load on the machine falls on both sides alike.
BENCHMARK(GraphRun)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(1)->Repetitions(15);
BENCHMARK(PlainRun)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(1)->Repetitions(15);
BENCHMARK(GraphRun)->Arg(3)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(1)->Repetitions(15);
BENCHMARK(UnchangedFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(20)->Repetitions(15);
BENCHMARK(PlainComparison)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(20)->Repetitions(15);

}  // namespace

int main(int argc, char** argv) {
  large = bench::TakeFlag(argc, argv, "--large");
  // --threads N: TBB's worker threads, all cores when not given.
  const int threads = bench::TakeNumber(argc, argv, "--threads", 0);
  std::unique_ptr<tbb::global_control> threadLimit;
  if (threads > 0)
    threadLimit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, threads);
  openvdb::initialize();
  std::vector<char*> arguments = bench::InterleavedByDefault(argc, argv);
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
  int status = 0;
  try {
    std::printf("torus: %zu triangles, voxel size %g\n", Mesh().triangles.size() / 3,
                static_cast<double>(VoxelSize()));
    if (!SameResults()) {
      status = 1;
    } else {
      bench::RatioReporter reporter;
      benchmark::RunSpecifiedBenchmarks(&reporter);
      reporter.PrintRatio("whole run, one frame", "GraphRun/1", "PlainRun");
      reporter.PrintRatio("whole run, three frames", "GraphRun/3", "PlainRun");
      reporter.PrintRatio("frame without changes", "UnchangedFrame", "PlainComparison");
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "error: %s\n", error.what());
    status = 1;
  }
  std::filesystem::remove_all(Folder());
  benchmark::Shutdown();
  return status;
}
