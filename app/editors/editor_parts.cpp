/*
 * Owns an editor's extra widgets for its lifetime and records each button under the text it was
 * made with, for later lookup.
 */
#include "app/editors/editor_parts.h"

namespace vellora::app {

tk::Button* EditorParts::add_button(tk::Widget& where, const std::string& text, std::function<void()> fn,
                                    const tk::ButtonStyle& style) {
  tk::Button* b = keep(std::make_unique<tk::Button>(where, text, std::move(fn), style));
  // `keep` owns the button; this list holds only a non-owning pointer to it.
  buttons_.emplace_back(text, b);
  return b;
}

tk::Label* EditorParts::add_label(tk::Widget& where, const std::string& text, const tk::TextStyle& style) {
  return keep(std::make_unique<tk::Label>(where, text, style));
}

tk::Button* EditorParts::button(const std::string& text) const {
  // With duplicate texts the first button made is found; the button's text as made is used, not
  // its current one.
  for (const auto& [t, b] : buttons_)
    if (t == text) return b;
  return nullptr;
}

}  // namespace vellora::app
