// A fixed environment for the per-OS folder rules.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "services/desktop/product_brand.h"

namespace vellora::fixtures {

inline EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

}  // namespace vellora::fixtures
