// Peak memory of each build the memory guard asks about, against the guard's
// estimate. Each case runs in a child process of its own: the child makes its
// input, runs a parallel warm-up (so that the thread pool's own memory is not
// counted), resets the kernel's peak resident size (/proc/self/clear_refs),
// runs the node's worker under an unlimited guard and reports its peak
// resident size above the start, the guard's last estimate and the active
// voxels of the result. A line per case: measured peak / estimate must stay
// below 1.
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <openvdb/openvdb.h>
#include <openvdb/tools/LevelSetSphere.h>
#include <openvdb/tools/LevelSetUtil.h>
#include <tbb/parallel_for.h>

#include "bench/torus.h"
#include "core/memory_guard.h"
#include "nodes/access/set_value_at_coordinate.h"
#include "nodes/operators/morphological_filter.h"
#include "nodes/operators/rebuild_level_set.h"
#include "nodes/operators/resample_grid.h"
#include "nodes/sources/mesh_to_grid.h"
#include "nodes/sources/particles_to_grid.h"
#include "nodes/sources/platonic.h"
#include "xsi_host.h"

namespace {

using namespace tessarine;

// Resident kilobytes of a /proc/self/status field.
long StatusKilobytes(const char* field) {
  // The file is opened anew on each call because the kernel renders its values at open and read
  // time, so two calls around a build see two different states.
  std::ifstream status("/proc/self/status");
  std::string line;
  // The colon makes the prefix match a whole field name. For VmRSS the line is "VmRSS:", then
  // blanks, the number and its unit; atol skips the blanks and stops at the unit.
  const std::string key = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
  // Reached when no line starts with the field's name or the file cannot be opened.
  return -1;
}

// The child sends this struct through a pipe as raw bytes, so it must stay trivially copyable: a
// string, vector or pointer member would mean nothing in the parent.
struct Measured {
  double peakBytes = 0.0;
  double estimateBytes = 0.0;
  double voxels = 0.0;
};

// Runs `build` (which returns the result's active voxels) after `prepare`,
// measuring the peak of `build` alone.
Measured Measure(const std::function<void()>& prepare, const std::function<double()>& build) {
  prepare();
  // The empty tasks have to run before the peak is reset and the start is read, or the workers'
  // stacks and arenas would count as memory of the build.
  tbb::parallel_for(0, 1 << 16, [](int) {});
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  // Whatever prepare left resident, the input grid or arrays included, is part of this baseline.
  // With a start of 200000 kB and a later VmHWM of 500000 kB, the build is charged 300000 kB, or
  // 307200000 bytes.
  const long start = StatusKilobytes("VmRSS");
  Measured m;
  m.voxels = build();
  m.peakBytes = 1024.0 * double(StatusKilobytes("VmHWM") - start);
  // The estimate is set while the build runs, so it can only be read afterwards. The process runs
  // just one case, so no other case's estimate can stand here.
  m.estimateBytes = LastEstimatedBytes();
  return m;
}

NodeGridCache Upstream(openvdb::GridBase::Ptr grid) {
  NodeGridCache upstream;
  upstream.grid = std::move(grid);
  upstream.stamp = 1;
  return upstream;
}

// Radius and voxel size are in world units, the band in voxels: radius 11.5 at voxel size 0.1 is
// 115 voxels, and the band reaches three voxels to each side of the surface.
openvdb::FloatGrid::Ptr Sphere(float radius, float voxelSize) {
  return openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(radius, openvdb::Vec3f(0.0f), voxelSize, 3.0f);
}

// A case is only a name and a closure until run is called, so filling the table allocates no grids
// in the parent. The closures capture by value because the factory's parameters are gone by the
// time they run.
struct Case {
  std::string name;
  std::function<Measured()> run;
};

Case PlatonicCase(float radius, bool fog) {
  return {std::string("Platonic ") + (fog ? "fog r=" : "level set r=") + std::to_string(int(radius)), [=] {
            // The record is held by shared_ptr because a lambda's by-value captures are const and
            // std::function needs a copyable callable. It also lets prepare and build work on one
            // record, and keeps the result alive until it has been measured.
            auto record = std::make_shared<PlatonicCache>();
            // There is no input to make, so prepare is empty and the build covers the settings as
            // well as the compute.
            return Measure([] {}, [=] {
              record->radius = radius;
              record->voxelSize = 0.05f;
              record->bandWidth = 3.0f;
              record->fog = fog;
              VDB_Platonic_Compute(*record);
              return double(record->grid->activeVoxelCount());
            });
          }};
}

Case MeshCase(int ring, int tube, float voxelSize) {
  return {"MeshToGrid torus " + std::to_string(2 * ring * tube) + " triangles", [=] {
            auto record = std::make_shared<MeshToGridCache>();
            return Measure(
                [=] {
                  // The mesh and both arrays are locals of prepare and are destroyed before the
                  // baseline is read; only what the record keeps lives on into the build.
                  const bench::FlatMesh mesh = bench::MakeTorus(ring, tube);
                  XSI::CDoubleArray points(static_cast<LONG>(mesh.points.size()));
                  for (std::size_t i = 0; i < mesh.points.size(); ++i) points[LONG(i)] = mesh.points[i];
                  XSI::CLongArray triangles(static_cast<LONG>(mesh.triangles.size()));
                  for (std::size_t i = 0; i < mesh.triangles.size(); ++i) triangles[LONG(i)] = mesh.triangles[i];
                  XSI::MATH::CMatrix4f identity;
                  identity.SetIdentity();
                  // The two widths are given in world units as two voxels each, for example 0.015
                  // at voxel size 0.0075.
                  VDB_MeshToGrid_InputsChanged(*record, points, triangles, identity, 2 * voxelSize, 2 * voxelSize,
                                               voxelSize, XSI::CString(), false, false);
                },
                [=] {
                  VDB_MeshToGrid_Compute(*record);
                  return double(record->grid->activeVoxelCount());
                });
          }};
}

Case ParticlesCase(int count, bool trails) {
  return {std::string("ParticlesToGrid ") + std::to_string(count) + (trails ? " trails" : " spheres"), [=] {
            auto record = std::make_shared<ParticlesToGridCache>();
            return Measure(
                [=] {
                  record->particles = ParticleList(std::size_t(count));
                  // A fixed seed gives the same particles on every run, and the same ones to the
                  // sphere and the trail case, which differ only in rasterizeVelocity.
                  std::srand(1);
                  for (int i = 0; i < count; ++i) {
                    auto r = [] { return float(std::rand()) / float(RAND_MAX); };
                    record->particles.positions[i] = openvdb::Vec3s(10 * r(), 10 * r(), 10 * r());
                    record->particles.velocities[i] = openvdb::Vec3s(r(), r(), r());
                    // Radii lie between 0.1 and 0.3, which is 5 to 15 voxels at the voxel size of
                    // 0.02 set below.
                    record->particles.radii[i] = 0.1f + 0.2f * r();
                  }
                  record->voxelSize = 0.02f;
                  record->halfWidth = 0.04f;
                  record->rasterizeVelocity = trails;
                  record->velocitySpacing = 2.0f;
                },
                [=] {
                  VDB_ParticlesToGrid_Compute(*record);
                  return double(record->grid->activeVoxelCount());
                });
          }};
}

Case ResampleCase(bool levelSet) {
  return {std::string("ResampleGrid ") + (levelSet ? "level set 0.1 to 0.04" : "fog volume 0.1 to 0.05"), [=] {
            auto record = std::make_shared<ResampleGridCache>();
            auto upstream = std::make_shared<NodeGridCache>();
            return Measure(
                [=] {
                  // The level set has about 4 pi 115^2 * 6, or a million, active voxels; the
                  // sphere of 60 voxels radius has about 900 thousand once its interior is filled.
                  openvdb::FloatGrid::Ptr grid = Sphere(levelSet ? 11.5f : 6.0f, 0.1f);
                  if (!levelSet) {
                    // Works in place and makes the whole interior active, so that the voxel count
                    // grows with the volume and no longer with the surface. Halving the voxel size
                    // then gives about eight times the voxels.
                    openvdb::tools::sdfToFogVolume(*grid);
                    grid->setGridClass(openvdb::GRID_FOG_VOLUME);
                  }
                  *upstream = Upstream(grid);
                  record->voxelSize = levelSet ? 0.04f : 0.05f;
                  record->exteriorWidth = record->interiorWidth = 2.0f;
                },
                [=] {
                  VDB_ResampleGrid_Compute(*record, *upstream);
                  return double(record->grid->activeVoxelCount());
                });
          }};
}

Case RebuildCase(float radius) {
  // The factor 10 is one over the voxel size of 0.1 used below, so radius 11.5 is named as 115
  // voxels.
  return {"RebuildLevelSet sphere r=" + std::to_string(int(radius * 10)) + " voxels", [=] {
            auto record = std::make_shared<RebuildLevelSetCache>();
            auto upstream = std::make_shared<NodeGridCache>();
            return Measure(
                [=] {
                  *upstream = Upstream(Sphere(radius, 0.1f));
                  record->exteriorWidth = record->interiorWidth = 3.0f;
                },
                [=] {
                  VDB_RebuildLevelSet_Compute(*record, *upstream);
                  return double(record->grid->activeVoxelCount());
                });
          }};
}

Case ScatteredCase(int count) {
  return {"SetValueAtCoordinate " + std::to_string(count) + " scattered", [=] {
            auto record = std::make_shared<SetValueAtCoordinateCache>();
            auto upstream = std::make_shared<NodeGridCache>();
            return Measure(
                [=] {
                  *upstream = Upstream(openvdb::FloatGrid::create(0.0f));
                  std::vector<XSI::MATH::CVector3f> positions;
                  std::vector<XSI::CValue> values;
                  for (int i = 0; i < count; ++i) {
                    // Positions fill a lattice of 20 by 20 per layer: i = 405 gives (25000, 0,
                    // 5000). The step of 5000 exceeds the 4096 voxels that a child of the tree's
                    // root spans, so each value needs a branch of nodes of its own, and memory per
                    // active voxel is extreme.
                    positions.emplace_back(5000.0f * float(i % 20), 5000.0f * float(i / 20 % 20),
                                           5000.0f * float(i / 400));
                    values.emplace_back(1.0f);
                  }
                  VDB_SetValueAtCoordinate_InputsChanged(*record, ValueTypeCode::Float, 1, std::move(positions),
                                                         std::move(values), true);
                },
                [=] {
                  VDB_SetValueAtCoordinate_Compute(*record, *upstream);
                  return double(record->grid->activeVoxelCount());
                });
          }};
}

Case MedianCase(float width) {
  return {"MorphologicalFilter median width " + std::to_string(int(width)), [=] {
            auto record = std::make_shared<MorphologicalFilterCache>();
            auto upstream = std::make_shared<NodeGridCache>();
            return Measure(
                [=] {
                  openvdb::FloatGrid::Ptr fog = openvdb::FloatGrid::create(0.0f);
                  // Fills a solid block of 16 voxels a side: i = 300 gives (12, 2, 1), and the
                  // last index, 4095, gives (15, 15, 15).
                  for (int i = 0; i < 4096; ++i) fog->tree().setValue(openvdb::Coord(i % 16, i / 16 % 16, i / 256), 1.0f);
                  fog->setGridClass(openvdb::GRID_FOG_VOLUME);
                  *upstream = Upstream(fog);
                  record->isLevelSet = 0;
                  record->iterations = 1;
                  record->operation = 3;
                  record->radius = width;
                },
                [=] {
                  VDB_MorphologicalFilter_Compute(*record, *upstream);
                  return double(record->grid->activeVoxelCount());
                });
          }};
}

}  // namespace

int main() {
  openvdb::initialize();
  XSIHost::SetLogSink([](const XSI::CString&, int) {});
  // Set before the forks, like the log sink, so that every child inherits it. With a finite limit
  // a large case could be refused and would have no peak to measure.
  SetGridMemoryLimit(std::numeric_limits<std::uint64_t>::max());
  const std::vector<Case> cases = {
      PlatonicCase(5.0f, false), PlatonicCase(10.0f, false), PlatonicCase(10.0f, true),
      MeshCase(250, 200, 0.0075f), MeshCase(250, 200, 0.004f),
      ParticlesCase(2000, false), ParticlesCase(2000, true),
      ResampleCase(true), ResampleCase(false),
      RebuildCase(6.0f), RebuildCase(11.5f),
      ScatteredCase(500), ScatteredCase(2000),
      MedianCase(10.0f), MedianCase(30.0f),
  };
  std::printf("%-44s %12s %12s %12s %10s %8s\n", "case", "voxels", "peak MB", "estimate MB", "peak B/vx",
              "peak/est");
  bool held = true;
  for (const Case& c : cases) {
    int pipe_[2];
    if (pipe(pipe_) != 0) return 1;
    // The parent itself builds no grid, so each child starts from the same small process and
    // creates its own thread pool; worker threads would not survive a fork.
    const pid_t child = fork();
    if (child == 0) {
      close(pipe_[0]);
      const Measured m = c.run();
      if (write(pipe_[1], &m, sizeof m) != sizeof m) _exit(1);
      // _exit skips the flush of stdio buffers copied from the parent, which would otherwise print
      // table rows a second time when the output goes to a file.
      _exit(0);
    }
    // The parent must drop its write end before reading. While it is open, a child that dies
    // without writing would leave the read waiting for ever; closed, the read returns 0 bytes and
    // the case is listed as failed.
    close(pipe_[1]);
    Measured m;
    const bool read_ = read(pipe_[0], &m, sizeof m) == sizeof m;
    close(pipe_[0]);
    int status = 0;
    // Comes after the read and also before the failure branch, so that a crashed child is reaped
    // too and the next case starts only when this one has ended.
    waitpid(child, &status, 0);
    if (!read_) {
      std::printf("%-44s failed\n", c.name.c_str());
      held = false;
      continue;
    }
    const double mb = 1024.0 * 1024.0;
    std::printf("%-44s %12.0f %12.1f %12.1f %10.1f %8.3f\n", c.name.c_str(), m.voxels, m.peakBytes / mb,
                m.estimateBytes / mb, m.voxels > 0 ? m.peakBytes / m.voxels : 0.0, m.peakBytes / m.estimateBytes);
    // One miss is remembered while the remaining cases still run, and a peak equal to its estimate
    // passes.
    held = held && m.peakBytes <= m.estimateBytes;
  }
  std::printf(held ? "Every measured peak is within its estimate.\n" : "A measured peak exceeds its estimate.\n");
  // The exit code lets a script see a failed case or an exceeded estimate without reading the
  // table.
  return held ? 0 : 1;
}
