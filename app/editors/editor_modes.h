// The workspace's editor modes: which editor each mode hosts, its ribbon button in the group "Edit",
// and the tool identifiers that enter it. Each editor registers its own row from its own source file:
//
//   const bool registered = register_editor_mode({"pages", "Manage pages", 96, 2, make_page_manager});
//
// (the application library is linked whole, so a row in an otherwise unreferenced file still counts).
// A mode tool whose editor has not registered is not handled: `apply_tool_id` answers false for it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/editors/document_editor.h"

namespace vellora::app {

using EditorFactory = std::function<std::unique_ptr<DocumentEditor>(const tk::Widget& host, EditorContext ctx)>;

struct EditorMode {
  std::string mode;    // "edit", "bookmarks", "pages" or "markup"
  std::string button;  // ribbon button text
  int button_width = 88;
  int order = 0;       // place in the ribbon group, left to right
  EditorFactory factory;
};

// Adds (or replaces) the row of a mode; answers true, so a namespace-scope constant can call it.
bool register_editor_mode(EditorMode mode);
// The registered rows in ribbon order.
std::vector<EditorMode> editor_modes();
// The registered row of a mode, or nullptr.
const EditorMode* find_editor_mode(const std::string& mode);

// The five mode tools and the mode each enters: "manage_pages" -> "pages", "bookmarks" ->
// "bookmarks", "annotate" -> "edit", "sign_annotate" and "digital_sign" -> "markup".
const std::map<std::string, std::string>& MODE_TOOLS();
// "{Mode} mode — save in the tool, then ← Document to continue".
std::string mode_entered_status(const std::string& mode);

}  // namespace vellora::app
