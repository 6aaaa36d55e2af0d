// Steps of fonts, declared for its tests only.
#pragma once

#include "services/pdf/fonts.h"

namespace vellora {

std::string _style_key(bool bold, bool italic);

}  // namespace vellora
