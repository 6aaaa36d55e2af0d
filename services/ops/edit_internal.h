// Steps of edit, declared for its tests only.
#pragma once

#include "services/ops/edit.h"

namespace vellora {

RgbColor _parse_rgb(const Value& color);
std::string _paper_name(double w, double h);
std::pair<double, double> _majority_size(const std::vector<std::pair<double, double>>& sizes);
std::pair<double, double> _orient_target(double sw, double sh, double tw, double th);

}  // namespace vellora
