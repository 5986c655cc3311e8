// GetValueAtCoordinate: a grid's values, and for float grids its gradient
// direction and the vector to the zero surface, at positions given by ICE
// data, one per element or an array per element. It keeps no record and
// reads its input afresh on every pull.
#pragma once

#include <xsi_pluginregistrar.h>

XSI::CStatus VDB_GetValueAtCoordinate_Register(XSI::PluginRegistrar& registrar);
