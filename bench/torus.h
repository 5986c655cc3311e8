// A closed torus as flat arrays, the way the host hands a mesh over: three
// doubles a point, three point indices a triangle. The benchmarks make it at
// run time, so that no large mesh sits in the repository.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace tessarine::bench {

struct FlatMesh {
  std::vector<double> points;           // x, y, z a point
  std::vector<std::int32_t> triangles;  // three point indices a triangle
};

// A torus around the y axis: ring radius 1, tube radius 0.35, `ring` segments
// around the ring and `tube` around the tube, each quad cut into two
// triangles (2 x ring x tube triangles).
inline FlatMesh MakeTorus(int ring, int tube) {
  constexpr double kPi = 3.14159265358979323846;
  FlatMesh mesh;
  mesh.points.reserve(3 * std::size_t(ring) * tube);
  for (int i = 0; i < ring; ++i) {
    const double u = 2.0 * kPi * i / ring;
    for (int j = 0; j < tube; ++j) {
      const double v = 2.0 * kPi * j / tube;
      const double radius = 1.0 + 0.35 * std::cos(v);
      mesh.points.insert(mesh.points.end(), {radius * std::cos(u), 0.35 * std::sin(v), radius * std::sin(u)});
    }
  }
  mesh.triangles.reserve(6 * std::size_t(ring) * tube);
  for (int i = 0; i < ring; ++i) {
    for (int j = 0; j < tube; ++j) {
      const std::int32_t a = i * tube + j, b = ((i + 1) % ring) * tube + j;
      const std::int32_t c = ((i + 1) % ring) * tube + (j + 1) % tube, d = i * tube + (j + 1) % tube;
      mesh.triangles.insert(mesh.triangles.end(), {a, b, c, a, c, d});
    }
  }
  return mesh;
}

// A host coordinate at single precision, as the nodes take it. Out of line on
// purpose: GCC 12.2's SLP vectorizer drops the rounding of a double to float
// and back when both conversions are inlined side by side (seen in a loop that
// built Vec3d(float(x), float(y), float(z))), and the plain side would then
// compute with other points than the node.
[[gnu::noinline]] inline float SinglePrecision(double value) { return static_cast<float>(value); }

}  // namespace tessarine::bench
