// GridIO's reader on one grid of a file of eight against the same reader on
// a file that holds that grid alone: time and peak memory, in one run. Each
// read runs in a child process of its own, so that its peak resident memory
// is its own; the medians of the repetitions are compared.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <openvdb/io/File.h>
#include <openvdb/openvdb.h>
#include <openvdb/tools/LevelSetSphere.h>

#include "io/vdb_file.h"

namespace {

struct Measure {
  double seconds = 0.0;
  double peakMegabytes = 0.0;
};

// One read of the grid in a child process: its wall time and the child's
// peak resident memory.
Measure ReadInChild(const std::string& path, const std::string& name) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) std::exit(1);
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    const auto start = std::chrono::steady_clock::now();
    const openvdb::GridBase::Ptr grid = tessarine::ReadGridOfFile(path, name);
    Measure measure;
    measure.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    measure.peakMegabytes = usage.ru_maxrss / 1024.0;
    if (!grid || grid->activeVoxelCount() == 0) measure.seconds = -1.0;
    if (write(pipeEnds[1], &measure, sizeof measure) != sizeof measure) _exit(1);
    _exit(0);
  }
  close(pipeEnds[1]);
  Measure measure;
  if (read(pipeEnds[0], &measure, sizeof measure) != sizeof measure || measure.seconds < 0) {
    std::fprintf(stderr, "the read of %s in %s failed\n", name.c_str(), path.c_str());
    std::exit(1);
  }
  close(pipeEnds[0]);
  waitpid(child, nullptr, 0);
  return measure;
}

// Eight level-set spheres of about three million active voxels each, written
// to a file; the chosen one also to a file of its own.
void MakeFiles(const std::string& eight, const std::string& alone, const std::string& chosen) {
  openvdb::GridPtrVec grids;
  for (int i = 0; i < 8; ++i) {
    auto sphere = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(200.0f + 2.0f * i, openvdb::Vec3f(0.0f),
                                                                           1.0f, 3.0f);
    sphere->setName("sphere" + std::to_string(i));
    grids.push_back(sphere);
  }
  openvdb::io::File(eight).write(grids);
  openvdb::io::File(alone).write(openvdb::GridPtrVec{grids[5]});
  std::printf("grid %s: %llu active voxels; file of eight: %.1f MB, file of one: %.1f MB\n", chosen.c_str(),
              static_cast<unsigned long long>(grids[5]->activeVoxelCount()),
              std::filesystem::file_size(eight) / 1048576.0, std::filesystem::file_size(alone) / 1048576.0);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  openvdb::initialize();
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("grid_file_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string chosen = "sphere5";
  const std::string eight = (folder / "eight.vdb").string(), alone = (folder / "alone.vdb").string();
  // The files are made in a child process: the readers below are forked from
  // this one, and would otherwise start with the spheres' freed memory
  // resident (counted in their peak) and free to be reused.
  const pid_t maker = fork();
  if (maker == 0) {
    MakeFiles(eight, alone, chosen);
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  if (maker < 0 || waitpid(maker, &status, 0) != maker || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "making the files failed\n");
    return 1;
  }

  std::vector<double> timeOfEight, timeAlone, memoryOfEight, memoryAlone;
  for (int r = 0; r < repetitions; ++r) {
    // Alternating, so that a change of load falls on both sides.
    const Measure a = ReadInChild(eight, chosen), b = ReadInChild(alone, chosen);
    timeOfEight.push_back(a.seconds);
    memoryOfEight.push_back(a.peakMegabytes);
    timeAlone.push_back(b.seconds);
    memoryAlone.push_back(b.peakMegabytes);
  }
  std::printf("one of eight: %.3f s, peak %.1f MB; alone: %.3f s, peak %.1f MB (medians of %d)\n",
              Median(timeOfEight), Median(memoryOfEight), Median(timeAlone), Median(memoryAlone), repetitions);
  std::printf("time: one of eight / alone = %.3f\n", Median(timeOfEight) / Median(timeAlone));
  std::printf("peak memory: one of eight / alone = %.3f\n", Median(memoryOfEight) / Median(memoryAlone));
  std::filesystem::remove_all(folder);
  return 0;
}
