// Basic types, enumerations and the export macro of the host's plug-in SDK.
#pragma once

#include <cstdint>

typedef std::int32_t LONG;
typedef std::uint32_t ULONG;

// Marks a plug-in entry point: a plain C name that the host looks up in the
// loaded library.
#if defined(_WIN32)
#define XSIPLUGINCALLBACK extern "C" __declspec(dllexport)
#else
#define XSIPLUGINCALLBACK extern "C" __attribute__((visibility("default")))
#endif

// Symbols of the SDK library itself.
#if defined(_WIN32)
#if defined(XSISDK_BUILDING)
#define XSISDKDECL __declspec(dllexport)
#else
#define XSISDKDECL __declspec(dllimport)
#endif
#else
#define XSISDKDECL __attribute__((visibility("default")))
#endif

namespace XSI {

using ::LONG;
using ::ULONG;

enum siSeverityType {
  siFatalMsg = 1,
  siErrorMsg = 2,
  siWarningMsg = 4,
  siInfoMsg = 8,
  siVerboseMsg = 16,
};

enum siICENodeDataType {
  siICENodeDataUndefined = 0,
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
  siICENodeDataCustomType = 0x10000,
  siICENodeDataString = 0x20000,
};

enum siICENodeStructureType {
  siICENodeStructureSingle = 1,
  siICENodeStructureArray = 2,
  siICENodeStructureAny = 3,
};

enum siICENodeContextType {
  siICENodeContextSingleton = 1,
  siICENodeContextComponent0D = 2,
  siICENodeContextComponent1D = 4,
  siICENodeContextComponent2D = 8,
  siICENodeContextComponent0D2D = 16,
  siICENodeContextElementGenerator = 32,
  siICENodeContextAny = 63,
};

}  // namespace XSI
