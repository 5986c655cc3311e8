// How GetValueAtCoordinate reads one grid at positions of three floats: the
// value there, and for float grids the normalised central-difference gradient
// and the vector from the position to the zero surface of a distance field.
// A position without a voxel (see core/voxel_coordinate.h) reads the grid's
// background value and the zero vector.
#pragma once

#include <type_traits>

#include <openvdb/openvdb.h>
#include <openvdb/tools/Interpolation.h>

#include "core/grid_types.h"
#include "core/voxel_coordinate.h"

namespace tessarine {

template <class GridT>
class PositionSampler {
 public:
  using ValueType = typename GridT::ValueType;
  using Accessor = typename GridT::ConstAccessor;

  // `indexSpace`: positions are voxel coordinates, else world positions.
  // Holds a read-only accessor of the grid's tree for its lifetime.
  PositionSampler(const GridT& grid, bool indexSpace)
      : grid_(grid),
        indexSpace_(indexSpace),
        accessor_(grid.getConstAccessor()),
        sampler_(accessor_, grid.transform()),
        step_(static_cast<float>(grid.transform().baseMap()->voxelSize()[0])) {}

  // Index space: the value of the voxel at the truncated coordinate, active
  // or not. World space: the trilinear box sample at the mapped point; text
  // is never interpolated, so a string grid gives the voxel at the truncated
  // mapped point.
  // A position without a voxel reads the background, or the empty text.
  ValueType Value(const openvdb::Vec3s& position) {
    if constexpr (std::is_same_v<ValueType, std::string>) {
      const auto voxel = VoxelAtPosition(grid_.transform(), indexSpace_, position);
      return voxel ? accessor_.getValue(*voxel) : std::string();
    } else {
      if (indexSpace_) {
        const auto voxel = VoxelAtPosition(grid_.transform(), true, position);
        return voxel ? accessor_.getValue(*voxel) : grid_.background();
      }
      ValueType value = openvdb::zeroVal<ValueType>();
      if (!WorldSample(position, value)) return grid_.background();
      return value;
    }
  }

  // The gradient g, normalised when its length is above 1e-7 (else the raw
  // differences); the zero vector for a position without a voxel.
  openvdb::Vec3s Direction(const openvdb::Vec3s& position) {
    openvdb::Vec3s g(0.0f);
    Gradient(position, g, nullptr);
    return g;
  }

  // g times minus the value at the position: for a distance field, the
  // position plus this vector estimates the nearest surface point. The zero
  // vector for a position without a voxel.
  openvdb::Vec3s SdfVector(const openvdb::Vec3s& position) {
    openvdb::Vec3s g(0.0f);
    float s = 0.0f;
    if (!Gradient(position, g, &s)) return g;
    const float minusS = -s;
    return openvdb::Vec3s(g.x() * minusS, g.y() * minusS, g.z() * minusS);
  }

 private:
  // A box sample at a world position, through the one grid sampler; false
  // when its index-space stencil leaves the 32-bit range.
  bool WorldSample(const openvdb::Vec3s& position, ValueType& value) {
    const openvdb::Vec3d indexPoint = grid_.transform().worldToIndex(openvdb::Vec3d(position));
    if (!CanBoxSample(indexPoint)) return false;
    // Zero before sampling; whether a read voxel is active is not used.
    value = sampler_.isSample(indexPoint);
    return true;
  }

  // Central differences without division: in index space from the six face
  // neighbours of the truncated voxel, in world space from six box samples
  // one x voxel size away along each axis. `s`, when given, gets the value
  // at the position itself (one more lookup or sample). False, with g and s
  // untouched, for a position without a voxel.
  bool Gradient(const openvdb::Vec3s& p, openvdb::Vec3s& g, float* s) {
    static_assert(std::is_same_v<ValueType, float>, "gradients are read from float grids");
    float a, b, c, d, e, f, centre = 0.0f;
    if (indexSpace_) {
      const auto voxel = VoxelAtPosition(grid_.transform(), true, p, /*margin=*/1);
      if (!voxel) return false;
      const openvdb::Coord& ijk = *voxel;
      a = accessor_.getValue(ijk.offsetBy(-1, 0, 0));
      b = accessor_.getValue(ijk.offsetBy(1, 0, 0));
      c = accessor_.getValue(ijk.offsetBy(0, -1, 0));
      d = accessor_.getValue(ijk.offsetBy(0, 1, 0));
      e = accessor_.getValue(ijk.offsetBy(0, 0, -1));
      f = accessor_.getValue(ijk.offsetBy(0, 0, 1));
      if (s) centre = accessor_.getValue(ijk);
    } else {
      // The offsets are taken in single precision, like the positions.
      const float h = step_;
      const float x = p.x(), y = p.y(), z = p.z();
      if (!WorldSample(openvdb::Vec3s(x - h, y, z), a) || !WorldSample(openvdb::Vec3s(x + h, y, z), b) ||
          !WorldSample(openvdb::Vec3s(x, y - h, z), c) || !WorldSample(openvdb::Vec3s(x, y + h, z), d) ||
          !WorldSample(openvdb::Vec3s(x, y, z - h), e) || !WorldSample(openvdb::Vec3s(x, y, z + h), f) ||
          (s && !WorldSample(p, centre)))
        return false;
    }
    g = openvdb::Vec3s(b - a, d - c, f - e);
    g.normalize(1e-7f);  // left as it is when its length is at most the tolerance
    if (s) *s = centre;
    return true;
  }

  const GridT& grid_;
  bool indexSpace_;
  Accessor accessor_;
  openvdb::tools::GridSampler<Accessor, openvdb::tools::BoxSampler> sampler_;
  float step_;  // the x voxel size, the world step along every axis
};

}  // namespace tessarine
