// Steps of security_ops, declared for its tests only.
#pragma once

#include "services/ops/security_ops.h"

namespace vellora {

// Takes the five contact strings a SignRequest holds and returns them as a list of strings.
std::vector<std::string> _detail_lines(const std::string& name, const std::string& enrolment,
                                       const std::string& address, const std::string& mobile,
                                       const std::string& email);
// Returns a pair of doubles computed from the lines, font size, line gap, signature size and
// has_sig flag; text_width defaults to 200.
std::pair<double, double> _block_size(const std::vector<std::string>& lines, double font_size, double line_gap,
                                      double sig_w, double sig_h, bool has_sig, double text_width = 200.0);

}  // namespace vellora
