// Noise: adds a fractal noise field, cellular or simplex, to a float grid, or
// the field's central differences along x, y and z to a vector grid.
#pragma once

#include <cstdint>

#include <xsi_vector3f.h>
#include <xsi_pluginregistrar.h>

#include "core/node_cache.h"
#include "nodes/operators/cellular_noise.h"
#include "nodes/operators/simplex_noise.h"

namespace tessarine {

// The record owns both generators; the simplex one seeds itself with 12345.
struct NoiseCache : NodeGridCache {
  NoiseCache() { cellular.Init(12345); }

  std::uint32_t inputStamp = kNoStamp;  // upstream stamp of the last computation
  std::int32_t seed = 0;
  float scaleX = 0.0f;
  float scaleY = 0.0f;
  float scaleZ = 0.0f;
  float amount = 0.0f;
  float time = 0.0f;
  float lacunarity = 0.0f;
  float persistence = 0.0f;
  std::int32_t octaves = 0;    // never negative
  std::int32_t gridKind = 0;   // 0 float, 1 vec3s, -1 any other value type
  std::int32_t noiseType = 0;  // 0 cellular, any other value simplex
  SimplexNoise simplex;
  CellularNoise cellular;
};

// True when the upstream stamp or any value differs from the stored one;
// then all are stored first.
bool VDB_Noise_InputsChanged(NoiseCache& record, const NodeGridCache& upstream, std::int32_t seed,
                             const XSI::MATH::CVector3f& scale, float amount, float time, float lacunarity,
                             float persistence, std::int32_t octaves, std::int32_t gridKind, std::int32_t noiseType);

// Makes the record's grid a copy of the upstream grid with the noise of the
// record's stored values added, and stamps it.
void VDB_Noise_Compute(NoiseCache& record, const NodeGridCache& upstream);

}  // namespace tessarine

XSI::CStatus VDB_Noise_Register(XSI::PluginRegistrar& registrar);
