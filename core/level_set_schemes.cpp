/*
 * Declares the scheme ports and reads them back through one set of ids, which keeps the table and
 * the reader in step.
 */
#include "level_set_schemes.h"

#include "port_values.h"

namespace tessarine {

namespace {

enum SchemePort : ULONG {
  kAdvectionSpatial = 4,
  kAdvectionTemporal = 5,
  kRenormSteps = 6,
  kRenormSpatial = 7,
  kRenormTemporal = 8,
};

// The one name serves as both script and display name.
PortSpec LongPort(ULONG id, const wchar_t* name, LONG defaultValue) {
  return WithRange(Input(id, name, name, XSI::siICENodeDataLong, XSI::CValue(defaultValue)));
}

}  // namespace

std::vector<PortSpec> SchemePortRows() {
  return {
      LongPort(kAdvectionSpatial, L"AdvectionSpatialScheme", 1),
      LongPort(kAdvectionTemporal, L"AdvectionTemporalScheme", 1),
      LongPort(kRenormSteps, L"RenormSteps", 3),
      LongPort(kRenormSpatial, L"RenormSpatialScheme", 1),
      LongPort(kRenormTemporal, L"RenormTemporalScheme", 1),
  };
}

// Values stay unmapped here: 7 and 9 both end up as FIRST_BIAS in ApplySchemes, yet records
// holding them compare as different.
LevelSetSchemePorts ReadSchemePorts(XSI::ICENodeContext& context) {
  LevelSetSchemePorts ports;
  ports.advectionSpatial = ReadLong(context, kAdvectionSpatial);
  ports.advectionTemporal = ReadLong(context, kAdvectionTemporal);
  ports.renormSteps = ReadLong(context, kRenormSteps);
  ports.renormSpatial = ReadLong(context, kRenormSpatial);
  ports.renormTemporal = ReadLong(context, kRenormTemporal);
  return ports;
}

}  // namespace tessarine
