// Basic types and the export and linkage macros of the host's C++ SDK.
#pragma once

#ifdef unix
#include <values.h>
#else
#include <float.h>
#endif
#include <assert.h>
#include <limits.h>

// Integer types: on x86-64 unix LONG is 32 bits wide (int); on Windows it is
// the 32-bit long; elsewhere the native long.
#if defined(unix)
#if defined(__x86_64) || defined(WIN64) || defined(_WIN64)
typedef unsigned int ULONG;
typedef int LONG;
#else
typedef unsigned long ULONG;
typedef long LONG;
#endif
#else
typedef unsigned long ULONG;
typedef long LONG;
#endif
typedef int INT;
typedef unsigned int UINT;
typedef short SHORT;
typedef unsigned short USHORT;
typedef USHORT WORD;
typedef ULONG DWORD;
typedef long long LLONG;
typedef unsigned long long ULLONG;

// Symbols of the SDK library: imported by plug-ins on Windows, plain on unix.
#ifndef SICPPSDKDECL
#if defined(unix)
#define SICPPSDKDECL
#elif defined(SICPPSDKIMPL)
#define SICPPSDKDECL __declspec(dllexport)
#else
#define SICPPSDKDECL __declspec(dllimport)
#endif
#endif

// A plug-in entry point: a plain C name the host finds in the loaded library.
// On unix it sets no symbol visibility: a build that hides symbols must export
// the callbacks itself.
#ifndef XSIPLUGINCALLBACK
#if defined(unix)
#define XSIPLUGINCALLBACK extern "C"
#else
#define XSIPLUGINCALLBACK extern "C" __declspec(dllexport)
#endif
#endif

#ifndef SICALLBACK
#if defined(unix)
#define SICALLBACK extern "C" XSI::CStatus
#else
#define SICALLBACK extern "C" __declspec(dllexport) XSI::CStatus _cdecl
#endif
#endif

#ifndef _SICALLBACK
#if defined(unix)
#define _SICALLBACK(T) extern "C" T
#else
#define _SICALLBACK(T) extern "C" __declspec(dllexport) T _cdecl
#endif
#endif

#ifndef SICPPSDK_INLINE
#if defined(unix)
#define SICPPSDK_INLINE inline
#else
#define SICPPSDK_INLINE __forceinline
#endif
#endif
