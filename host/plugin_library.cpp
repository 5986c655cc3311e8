#include "plugin_library.h"

#include "host_error.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace tessarine::host {

PluginLibrary::PluginLibrary(const std::string& path) : path_(path) {
#if defined(_WIN32)
  handle_ = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
  if (!handle_) throw HostError("cannot load plug-in " + path);
#else
  // The library stays loaded for the life of the process: the grids and
  // thread pools it made may outlive the host's own objects.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle_) {
    const char* reason = dlerror();
    throw HostError("cannot load plug-in " + path + ": " + (reason ? reason : "unknown reason"));
  }
#endif
}

PluginLibrary::~PluginLibrary() {
#if defined(_WIN32)
  if (handle_) FreeLibrary(reinterpret_cast<HMODULE>(handle_));
#else
  if (handle_) dlclose(handle_);
#endif
}

void* PluginLibrary::Symbol(const std::string& name) const {
#if defined(_WIN32)
  return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle_), name.c_str()));
#else
  return dlsym(handle_, name.c_str());
#endif
}

}  // namespace tessarine::host
