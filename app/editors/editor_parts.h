// The widgets an editor builds besides its contract buttons, kept alive as long as the editor; the
// buttons are found again by the text they were made with (for the editor's own lookups and tests).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "widgets/widgets.h"

namespace vellora::app {

class EditorParts {
 public:
  tk::Button* add_button(tk::Widget& where, const std::string& text, std::function<void()> fn,
                         const tk::ButtonStyle& style);
  tk::Label* add_label(tk::Widget& where, const std::string& text, const tk::TextStyle& style = {});
  // Keeps any other widget alive; returns it.
  template <class W>
  W* keep(std::unique_ptr<W> widget) {
    W* raw = widget.get();
    parts_.push_back(std::move(widget));
    return raw;
  }
  // The button made with `text`; null when there is none.
  tk::Button* button(const std::string& text) const;

 private:
  std::vector<std::unique_ptr<tk::Widget>> parts_;
  std::vector<std::pair<std::string, tk::Button*>> buttons_;
};

}  // namespace vellora::app
