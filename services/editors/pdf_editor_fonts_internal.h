// Steps of pdf_editor_fonts, declared for its tests only.
#pragma once

#include "services/editors/pdf_editor_fonts.h"

namespace vellora {

bool _font_names_match(const std::string& span_font, const std::string& resource_name,
                       const std::string& base_font);
std::optional<std::filesystem::path> _system_font_path(const std::string& span_font);
std::optional<std::string> _base14_font_name(const std::string& span_font);

}  // namespace vellora
