/*
 * Builds, compares and alters grids whose value type is known only by name at run time, and makes
 * grids of a known linear field. WithType turns the name into a grid type and hands it to a
 * generic lambda, which calls the templates Make, Same or Sample for that type. MakeSampleGrid and
 * ChangeSampleValue both rely on the voxel at (1, -1, 2), so the positions in Make and the change
 * must agree. The field grid and LinearField share one formula, so sampled results can be checked
 * against it.
 */
#include "sample_grids.h"

#include <type_traits>

#include "core/grid_types.h"

namespace tessarine::testing {

namespace {

// The value numbered i: for 2, "value 2", false, (2, 3, 4) or plain 2. Bool merely alternates, so
// voxels 2 and 4 of a bool grid equal the background and differ from it only in being active.
template <class Value>
Value Sample(int i) {
  if constexpr (std::is_same_v<Value, std::string>) {
    return "value " + std::to_string(i);
  } else if constexpr (std::is_same_v<Value, bool>) {
    return i % 2 == 1;
  } else if constexpr (openvdb::VecTraits<Value>::IsVec) {
    using Element = typename openvdb::VecTraits<Value>::ElementType;
    return Value(Element(i), Element(i + 1), Element(i + 2));
  } else {
    return Value(i);
  }
}

template <class GridT>
openvdb::GridBase::Ptr Make() {
  using Value = typename GridT::ValueType;
  auto grid = GridT::create(Sample<Value>(0));
  grid->setName("sample");
  grid->setGridClass(openvdb::GRID_STAGGERED);
  grid->setTransform(openvdb::math::Transform::createLinearTransform(0.25));
  auto accessor = grid->getAccessor();
  for (int i = 1; i <= 5; ++i) accessor.setValue(openvdb::Coord(i, -i, 2 * i), Sample<Value>(i));
  // A level 1 tile is one active value for a whole leaf-sized block, placed far from the voxels,
  // which end at (5, -5, 10).
  grid->tree().addTile(1, openvdb::Coord(800, 0, 0), Sample<Value>(9), true);
  return grid;
}

// Of the metadata, name and grid class are compared. Topology is checked before values: once it
// matches, each voxel or tile of `a` has its counterpart in `b`, and one lookup per value is
// enough. The walk includes inactive values.
template <class GridT>
bool Same(const GridT& a, const GridT& b) {
  if (!(a.background() == b.background()) || a.transform() != b.transform()) return false;
  if (a.getName() != b.getName() || a.getGridClass() != b.getGridClass()) return false;
  if (!a.tree().hasSameTopology(b.tree())) return false;
  for (auto value = a.tree().cbeginValueAll(); value; ++value)
    if (!(b.tree().getValue(value.getCoord()) == *value)) return false;
  return true;
}

template <class... Grids>
struct GridTypes {
  // Calls `action` with a null pointer of the grid type of that value type;
  // false for a value type none of them has.
  template <class Action>
  static bool With(const std::string& valueType, Action&& action) {
    // The fold over || stops at the first match, so `action` runs at most once; the comma makes
    // that branch true whatever `action` returns. For "float", the bool test fails, the float one
    // runs `action`, and the rest are skipped. `action` must still compile for every listed type.
    return ((openvdb::typeNameAsString<typename Grids::ValueType>() == valueType ? (action(static_cast<Grids*>(nullptr)), true) : false) || ...);
  }
};

template <class Action>
bool WithType(const std::string& valueType, Action&& action) {
  // Keep this list in step with the names in SampleValueTypes.
  return GridTypes<openvdb::BoolGrid, openvdb::FloatGrid, openvdb::DoubleGrid, openvdb::Int32Grid, openvdb::Int64Grid,
                   openvdb::Vec3IGrid, openvdb::Vec3SGrid, openvdb::Vec3DGrid, StringGrid>::With(valueType, action);
}

}  // namespace

const std::vector<std::string>& SampleValueTypes() {
  static const std::vector<std::string> types = {"bool",  "float", "double", "int32", "int64",
                                                 "vec3i", "vec3s", "vec3d",  "string"};
  return types;
}

openvdb::GridBase::Ptr MakeSampleGrid(const std::string& valueType) {
  openvdb::GridBase::Ptr grid;
  // The pointer is null and serves only to carry the type; it must not be dereferenced. An
  // unlisted name leaves `grid` null.
  WithType(valueType, [&](auto* type) { grid = Make<std::remove_pointer_t<decltype(type)>>(); });
  return grid;
}

bool SameGrid(const openvdb::GridBase& a, const openvdb::GridBase& b) {
  // With equal types, the type chosen from `a` also fits the cast of `b`.
  if (a.type() != b.type()) return false;
  // Stays false when the value type is not in the list, even for a grid compared with itself.
  bool same = false;
  WithType(a.valueType(), [&](auto* type) {
    using GridT = std::remove_pointer_t<decltype(type)>;
    same = Same(static_cast<const GridT&>(a), static_cast<const GridT&>(b));
  });
  return same;
}

void ChangeSampleValue(openvdb::GridBase& grid) {
  WithType(grid.valueType(), [&](auto* type) {
    using GridT = std::remove_pointer_t<decltype(type)>;
    // Overwrites voxel 1 with sample 2, for example 1 with 2 or true with false. The voxel stays
    // active, so topology is unchanged and only the value comparison in Same can notice.
    static_cast<GridT&>(grid).tree().setValue(openvdb::Coord(1, -1, 2), Sample<typename GridT::ValueType>(2));
  });
}

std::vector<openvdb::math::Transform::Ptr> PlacedTransforms() {
  auto offset = openvdb::math::Transform::createLinearTransform(0.1);
  // Applied after the scale, so the offset is in world units: 0.35 is 3.5 voxels, not a whole
  // number of them.
  offset->postTranslate(openvdb::Vec3d(0.35, -0.12, 0.07));
  auto rotated = openvdb::math::Transform::createLinearTransform(0.1);
  // Angles are in radians. The order matters: the rotations turn about the origin, and the
  // translation comes last so that they don't turn it too.
  rotated->postRotate(0.4, openvdb::math::Y_AXIS);
  rotated->postRotate(0.7, openvdb::math::Z_AXIS);
  rotated->postTranslate(openvdb::Vec3d(0.23, -0.41, 0.17));
  return {offset, rotated};
}

openvdb::Vec3d LinearFieldSlope() { return openvdb::Vec3d(0.3, -0.7, 0.2); }

// At (1, 1, 1) this is 0.5 + 0.3 - 0.7 + 0.2 = 0.3.
double LinearField(const openvdb::Vec3d& world) { return 0.5 + LinearFieldSlope().dot(world); }

openvdb::FloatGrid::Ptr MakeLinearFieldGrid(const openvdb::math::Transform::Ptr& transform) {
  auto grid = openvdb::FloatGrid::create(0.0f);
  grid->setName("linear");
  // The grid keeps this pointer rather than a copy, so changing the transform later would move the
  // voxels away from the values computed for them.
  grid->setTransform(transform);
  auto accessor = grid->getAccessor();
  for (int i = -12; i <= 12; ++i)
    for (int j = -12; j <= 12; ++j)
      for (int k = -12; k <= 12; ++k) {
        const openvdb::Coord ijk(i, j, k);
        // Set voxel by voxel, 25 on each axis, so all are active. Outside this cube the grid reads
        // 0, not the field.
        accessor.setValue(ijk, float(LinearField(transform->indexToWorld(ijk))));
      }
  return grid;
}

}  // namespace tessarine::testing
