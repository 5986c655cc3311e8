// The SDK's enumerations.
#pragma once

#include <stdlib.h>

#ifndef XSIDECL
#if defined(unix)
#define XSIDECL
#elif defined(SICORESDKIMPL)
// SICORESDKIMPL is for building the library that defines these symbols; other Windows code takes
// the import branch.
#define XSIDECL __declspec(dllexport)
#else
#define XSIDECL __declspec(dllimport)
#endif
#endif

namespace XSI {

typedef enum siSeverityType {
  siFatalMsg = 1,
  siErrorMsg = 2,
  siWarningMsg = 4,
  siInfoMsg = 8,
  siVerboseMsg = 16,
  siCommentMsg = 32,
} siSeverityType;

// The basic types are single bits, so a set of types is their OR. Geometry and Interface share
// 0x400 and cannot both be cases of one switch.
typedef enum siICENodeDataType {
  siICENodeDataBool = 1,
  siICENodeDataLong = 2,
  siICENodeDataFloat = 4,
  siICENodeDataVector2 = 8,
  siICENodeDataVector3 = 16,
  siICENodeDataVector4 = 32,
  siICENodeDataQuaternion = 64,
  siICENodeDataMatrix33 = 128,
  siICENodeDataMatrix44 = 256,
  siICENodeDataColor4 = 512,
  siICENodeDataGeometry = 1024,
  siICENodeDataLocation = 0x800,
  siICENodeDataExecute = 0x1000,
  siICENodeDataReference = 0x2000,
  siICENodeDataRotation = 0x4000,
  siICENodeDataShape = 0x8000,
  siICENodeDataCustomType = 0x10000,
  siICENodeDataString = 0x20000,
  siICENodeDataIcon = 0x40000,
  // Every bit except geometry, location, execute and reference: 0x7FFFF without 0x3C00.
  siICENodeDataValue = 0x7C3FF,
  siICENodeDataInterface = 0x400,
  siICENodeDataMultiComp = 0x43F8,
  // Long up to the 4x4 matrix (0x1FE) plus rotation (0x4000); bool and color are left out.
  siICENodeDataArithmeticSupport = 0x41FE,
  siICENodeDataAny = 0x7FFFF,
  // The output mask below plus geometry: 0x3C3FF + 0x400. Neither has the icon bit.
  siICENodeInputDataAny = 0x3C7FF,
  siICENodeOutputDataAny = 0x3C3FF,
} siICENodeDataType;

typedef enum siICENodeStructureType {
  siICENodeStructureSingle = 1,
  siICENodeStructureArray = 2,
  siICENodeStructureAny = 3,
} siICENodeStructureType;

// The first six are single bits and the rest are ORs of them, such as 2 + 4 + 8 = 14.
// Component0D2D is a bit of its own, 16, and not 2 + 8.
typedef enum siICENodeContextType {
  siICENodeContextSingleton = 1,
  siICENodeContextComponent0D = 2,
  siICENodeContextComponent1D = 4,
  siICENodeContextComponent2D = 8,
  siICENodeContextComponent0D2D = 16,
  siICENodeContextElementGenerator = 32,
  siICENodeContextSingletonOrComponent0D = 3,
  siICENodeContextSingletonOrComponent1D = 5,
  siICENodeContextSingletonOrComponent2D = 9,
  siICENodeContextSingletonOrComponent0D2D = 17,
  siICENodeContextSingletonOrElementGenerator = 33,
  siICENodeContextComponent0DOr1DOr2D = 14,
  siICENodeContextNotSingleton = 62,
  siICENodeContextAny = 63,
} siICENodeContextType;

typedef enum siICENodeThreadingModel {
  siICENodeUnknownThreading = 0,
  siICENodeSingleThreading = 1,
  siICENodeMultiThreading = 2,
  siICENodeMultiEvaluationPhase = 3,
} siICENodeThreadingModel;

// Single bits, to be combined with OR; the highest is 2^30, which still fits a signed 32-bit LONG.
typedef enum siCommandCapabilities {
  siSupportsKeyAssignment = 8,
  siCannotBeUsedInBatch = 256,
  siUndoable = 262144,
  siNoLogging = 8388608,
  siAllowNotifications = 1073741824,
} siCommandCapabilities;

typedef enum siArgumentFlags {
  siArgumentInput = 2,
  siArgumentOutput = 4,
  // Input and output together, 2 + 4. Test a direction with a mask, since 6 equals neither value.
  siArgumentInputOutput = 6,
} siArgumentFlags;

// The class ids of the objects references can point at. The stand-in names
// none: plug-in code here never tests them.
typedef enum siClassID {
} siClassID;

}  // namespace XSI
