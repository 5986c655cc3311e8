#!/usr/bin/python3
"""Reads a .vdb file written by the main job with Debian's pyopenvdb, an
independent reader, and checks the grid against the mesh it was made from.

usage: check_vdb_file.py FILE.vdb MESH.obj GRID_NAME VOXEL_SIZE
"""

import sys

import pyopenvdb as vdb


def fail(message):
    print("check_vdb_file: " + message, file=sys.stderr)
    sys.exit(1)


def mesh_points(path):
    points = []
    with open(path) as obj:
        for line in obj:
            words = line.split()
            if words and words[0] == "v":
                points.append(tuple(float(w) for w in words[1:4]))
    return points


def main():
    path, mesh, name, voxel_size = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4])
    grid = vdb.read(path, name)
    if grid.name != name:
        fail("grid name %r, expected %r" % (grid.name, name))
    if grid.gridClass != vdb.GridClass.LEVEL_SET:
        fail("grid class %r, expected a level set" % grid.gridClass)
    size = grid.transform.voxelSize()
    if any(abs(s - voxel_size) > 1e-6 for s in size):
        fail("voxel size %r, expected %r" % (size, voxel_size))

    # The zero crossing lies where the mesh is: at every mesh point the
    # distance is within one voxel of 0, and the voxel lies in the narrow band.
    accessor = grid.getConstAccessor()
    points = mesh_points(mesh)
    if not points:
        fail("no points in " + mesh)
    for point in points:
        ijk = grid.transform.worldToIndexCellCentered(point)
        value, active = accessor.probeValue(ijk)
        if not active or abs(value) > voxel_size:
            fail("at mesh point %r the level set holds %r (active %r)" % (point, value, active))

    # Inside the mesh the distance is negative, outside positive.
    centroid = tuple(sum(p[axis] for p in points) / len(points) for axis in range(3))
    farthest = max(points, key=lambda p: sum((p[a] - centroid[a]) ** 2 for a in range(3)))
    outside = tuple(centroid[a] + 2.0 * (farthest[a] - centroid[a]) for a in range(3))
    if accessor.getValue(grid.transform.worldToIndexCellCentered(outside)) <= 0:
        fail("a point far outside the mesh is not outside the level set")
    print("check_vdb_file: %s holds level set %r, %d active voxels, surface at all %d mesh points"
          % (path, name, grid.activeVoxelCount(), len(points)))


if __name__ == "__main__":
    main()
