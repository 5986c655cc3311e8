// The grid types the nodes handle: OpenVDB's eight standard value types and
// the plug-in's own string grid.
#pragma once

#include <string>

#include <openvdb/openvdb.h>

namespace tessarine {

// OpenVDB no longer ships a string grid; grids of text values are declared
// here. The type is deliberately not registered with OpenVDB: reading such a
// grid back from a file is not supported by the library, so a file holding
// one is refused by OpenVDB's own lookup of registered grid types.
using StringTree = openvdb::tree::Tree4<std::string, 5, 4, 3>::Type;
using StringGrid = openvdb::Grid<StringTree>;

// The nine grid types, in the order the nodes test them.
using AllGridTypes = openvdb::TypeList<openvdb::BoolGrid, openvdb::FloatGrid, openvdb::DoubleGrid,
                                       openvdb::Int32Grid, openvdb::Int64Grid, openvdb::Vec3IGrid,
                                       openvdb::Vec3SGrid, openvdb::Vec3DGrid, StringGrid>;

}  // namespace tessarine
