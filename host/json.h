#pragma once

#include <nlohmann/json.hpp>

namespace tessarine::host {

// Graph files keep the order in which they list nodes and ports.
using Json = nlohmann::ordered_json;

}  // namespace tessarine::host
