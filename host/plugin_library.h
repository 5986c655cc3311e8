// A plug-in library loaded at run time, and the entry points it exports by name.
#pragma once

#include <string>

namespace tessarine::host {

class PluginLibrary {
 public:
  // Loads the library; throws HostError when it cannot be loaded.
  explicit PluginLibrary(const std::string& path);
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  // The exported symbol of that exact name, or null.
  void* Symbol(const std::string& name) const;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  void* handle_ = nullptr;
};

}  // namespace tessarine::host
