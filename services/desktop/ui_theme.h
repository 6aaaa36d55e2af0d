// The product's colour record and its one light palette with a gold accent.
#pragma once

#include <string>

namespace vellora {

// Immutable: every field is const, so a Theme cannot be changed after construction.
struct Theme {
  const std::string bg;
  const std::string bg_elevated;
  const std::string bg_card;
  const std::string bg_card_hover;
  const std::string bg_sidebar;
  const std::string bg_input;
  const std::string border;
  const std::string accent;
  const std::string accent_hover;
  const std::string accent_soft;
  const std::string accent_glow;
  const std::string text;
  const std::string text_muted;
  const std::string text_on_accent;
  const std::string success;
  const std::string danger;
  const std::string name;
};

extern const Theme VELLORA;

const Theme& get_theme();
std::string accent();
// Each channel times `factor`, cut towards zero and clamped to 0..255; malformed colours come back
// unchanged, an empty one is read as #333333.
std::string darken_hex(const std::string& color, double factor = 0.85);

}  // namespace vellora
