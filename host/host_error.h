// Errors of the stand-in host: a graph that cannot run, a plug-in that cannot load.
#pragma once

#include <stdexcept>
#include <string>

namespace tessarine::host {

class HostError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tessarine::host
