// The plug-in's entry and exit points and the order in which its nodes are
// registered.
#include <exception>

#include <openvdb/openvdb.h>
#include <xsi_application.h>
#include <xsi_pluginregistrar.h>
#include <xsi_status.h>

#include "core/clock.h"
#include "core/log.h"
#include "core/node_definition.h"
#include "io/grid_io.h"
#include "nodes/access/get_grid_data.h"
#include "nodes/access/get_value_at_coordinate.h"
#include "nodes/access/set_value_at_coordinate.h"
#include "nodes/operators/advect_level_set.h"
#include "nodes/operators/change_grid_class.h"
#include "nodes/operators/csg.h"
#include "nodes/operators/grid_to_mesh.h"
#include "nodes/operators/morphological_filter.h"
#include "nodes/operators/morpher.h"
#include "nodes/operators/noise.h"
#include "nodes/operators/rebuild_level_set.h"
#include "nodes/operators/resample_grid.h"
#include "nodes/operators/transform.h"
#include "nodes/sources/copy_grid.h"
#include "nodes/sources/create_grid.h"
#include "nodes/sources/fill_box_grid.h"
#include "nodes/sources/mesh_to_grid.h"
#include "nodes/sources/particles_to_grid.h"
#include "nodes/sources/platonic.h"

namespace {

using tessarine::RegisterFunction;

// The nodes in the order the host gets their definitions: GridToMesh,
// MeshToGrid, GetGridData, GetValueAtCoordinate, ParticlesToGrid, GridIO,
// FillBoxGrid, ChangeGridClass, Noise, AdvectLevelSet, MorphologicalFilter,
// RebuildLevelSet, ResampleGrid, Transform, SetValueAtCoordinate, Platonic,
// CreateGrid, CSG, CopyGrid, Morpher. Nodes not built yet have no entry.
const RegisterFunction kRegistrationOrder[] = {
    VDB_GridToMesh_Register,
    VDB_MeshToGrid_Register,
    VDB_GetGridData_Register,
    VDB_GetValueAtCoordinate_Register,
    VDB_ParticlesToGrid_Register,
    VDB_GridIO_Register,
    VDB_FillBoxGrid_Register,
    VDB_ChangeGridClass_Register,
    VDB_Noise_Register,
    VDB_AdvectLevelSet_Register,
    VDB_MorphologicalFilter_Register,
    VDB_RebuildLevelSet_Register,
    VDB_ResampleGrid_Register,
    VDB_Transform_Register,
    VDB_SetValueAtCoordinate_Register,
    VDB_Platonic_Register,
    VDB_CreateGrid_Register,
    VDB_CSG_Register,
    VDB_CopyGrid_Register,
    VDB_Morpher_Register,
};

}  // namespace

XSIPLUGINCALLBACK XSI::CStatus XSILoadPlugin(XSI::PluginRegistrar& registrar) {
  try {
    openvdb::initialize();
    tessarine::ReadClock();  // the plug-in's clock counts from its load
    registrar.PutAuthor(L"Ardentine");
    registrar.PutName(L"Voxmarra");
    registrar.PutVersion(1, 0);
    // A node whose definition fails or throws keeps neither the next nodes
    // nor the plug-in from loading: the results are not looked at.
    for (RegisterFunction registerNode : kRegistrationOrder) tessarine::RegisterGuarded(registrar, registerNode);
  } catch (const std::exception& error) {
    tessarine::LogLine(XSI::CString(L"[VDB]: ") + tessarine::HostText(error.what()), XSI::siErrorMsg);
  }
  // The command comes after the nodes, under its own guard: it registers
  // also when a node before it failed. The returned item gets no category.
  try {
    registrar.RegisterCommand(L"VDBGetFileInfo", L"VDBGetFileInfo");
  } catch (const std::exception& error) {
    tessarine::LogLine(XSI::CString(L"[VDB]: ") + tessarine::HostText(error.what()), XSI::siErrorMsg);
  }
  return XSI::CStatus::OK;
}

XSIPLUGINCALLBACK XSI::CStatus XSIUnloadPlugin(const XSI::PluginRegistrar& registrar) {
  try {
    tessarine::LogLine(registrar.GetName() + L" has been unloaded.", XSI::siVerboseMsg);
  } catch (const std::exception&) {
  }
  return XSI::CStatus::OK;
}
