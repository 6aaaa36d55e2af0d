/*
 * Keeps the registry of editor modes in a function-local vector, so that rows registered from
 * namespace-scope constants in other files find it built whatever their initialization order.
 * Registration replaces any row of the same mode and keeps the rows sorted by `order`; lookups
 * read the same vector, and the tool table and status text are fixed.
 */
#include "app/editors/editor_modes.h"

#include <algorithm>
#include <cctype>

namespace vellora::app {

namespace {
std::vector<EditorMode>& table() {
  static std::vector<EditorMode> rows;
  return rows;
}
}  // namespace

bool register_editor_mode(EditorMode mode) {
  auto& rows = table();
  // Registering a mode again drops its old row, so the last registration wins.
  rows.erase(std::remove_if(rows.begin(), rows.end(), [&](const EditorMode& m) { return m.mode == mode.mode; }),
             rows.end());
  rows.push_back(std::move(mode));
  // A stable sort keeps rows with equal `order` in registration order.
  std::stable_sort(rows.begin(), rows.end(), [](const EditorMode& a, const EditorMode& b) { return a.order < b.order; });
  return true;
}

std::vector<EditorMode> editor_modes() { return table(); }

const EditorMode* find_editor_mode(const std::string& mode) {
  for (const auto& m : table())
    if (m.mode == mode) return &m;
  return nullptr;
}

const std::map<std::string, std::string>& MODE_TOOLS() {
  static const std::map<std::string, std::string> tools = {{"manage_pages", "pages"},
                                                           {"bookmarks", "bookmarks"},
                                                           {"annotate", "edit"},
                                                           {"sign_annotate", "markup"},
                                                           {"digital_sign", "markup"}};
  return tools;
}

std::string mode_entered_status(const std::string& mode) {
  std::string m = mode;
  // "pages" gives "Pages mode — …"; an empty mode gives " mode — …".
  if (!m.empty()) m[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(m[0])));
  return m + " mode \u2014 save in the tool, then \u2190 Document to continue";
}

}  // namespace vellora::app
