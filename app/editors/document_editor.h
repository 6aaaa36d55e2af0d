// The contract every single-document editor keeps: built on one PDF (in the workspace: its working
// file, in session mode), it saves through `EditorSaveFlow` with its own row of targets and texts,
// gives the document back with Apply & return, and closes itself through its back action, which ends
// by calling `on_close`. The host must not destroy the editor inside that call (the editor is still
// running its own button's callback): hide it then, and delete it when the event loop is idle.
//
// A subclass opens its document in its constructor (an error there reaches the host), builds its
// widgets with `build_contract_buttons` at the left of its toolbar, and fills in the hooks below.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/editors/editor_save_flow.h"
#include "widgets/widgets.h"

namespace vellora::app {

struct EditorContext {
  std::filesystem::path pdf_path;
  std::filesystem::path output_dir;
  std::function<void()> on_close;                     // called once the editor has closed itself
  std::optional<std::filesystem::path> session_path;  // the host's working file: session mode
  std::string password;                               // opens pdf_path when it is protected
  std::function<void(const std::string&)> host_status;  // the host's status line (may be empty)
};

class DocumentEditor : public tk::Frame {
 public:
  // `mode` picks the editor's row of the save contract ("bookmarks", "pages", "edit", "markup").
  // Grids itself into row 0, column 0 of `master`, stretching.
  DocumentEditor(const tk::Widget& master, EditorContext ctx, const std::string& mode);
  ~DocumentEditor() override;

  // True when the host may end the editor: not dirty, No, or Yes with a save that wrote everything.
  virtual bool request_close();
  void _close();             // the back action
  void _save();              // "💾 Save"
  void _save_as();           // "Save As…"
  void _apply_and_return();  // "Apply & return" (session mode)

  bool dirty() const { return flow_.dirty(); }
  bool session_mode() const { return flow_.session_mode(); }
  bool closed() const { return closed_; }
  const EditorContext& context() const { return ctx_; }
  EditorSaveFlow& save_flow() { return flow_; }
  int current_page = 0;

  tk::Button* back_button() { return back_btn_.get(); }
  tk::Button* save_button() { return save_btn_.get(); }
  tk::Button* save_as_button() { return save_as_btn_.get(); }
  tk::Button* apply_button() { return apply_btn_.get(); }
  tk::Label* status_label() { return status_lbl_; }

 protected:
  // The document's bytes to write: compact, and protected with the context's password when the
  // document is protected.
  virtual Bytes document_bytes() = 0;
  // Before every write (commit an open edit, write the outline into the document). May throw.
  virtual void prepare_save() {}
  // Releases the editor's document (errors are ignored by the caller).
  virtual void close_document() {}
  // After a successful Save or Save As (clear an unsaved mark, remember choices).
  virtual void after_save(bool /*save_as*/, const std::filesystem::path& /*path*/) {}
  virtual int page_count() const { return 0; }
  // True while a worker owns the document (after telling the user to wait): saving and leaving are
  // refused until it ends.
  virtual bool refuse_while_busy() { return false; }

  void mark_dirty() { flow_.set_dirty(true); }
  void mark_clean() { flow_.set_dirty(false); }
  // Back, Save, Save As and (session mode) Apply & return in the editor's order, then the file name,
  // packed from the left of `bar`. `save_text` is the Save button's text.
  void build_contract_buttons(tk::Widget& bar, const std::string& save_text = "\U0001F4BE Save");
  // The top bar in two rows, so that nothing in it is cut in a small window: the first row holds the
  // contract buttons and the file name (an editor packs its unsaved mark at that row's right); the
  // second, returned, takes the editor's page and zoom controls.
  tk::Frame& build_bar_rows(tk::Widget& bar, const std::string& save_text = "\U0001F4BE Save");
  tk::Frame& contract_row() { return *contract_row_; }
  // The label that `set_status` writes (the editor's own status line).
  void attach_status_label(tk::Label* label) { status_lbl_ = label; }
  void set_status(const std::string& text, const std::string& colour = STATUS_GREY);

 private:
  EditorContext ctx_;
  EditorSaveFlow flow_;
  bool closed_ = false;
  tk::Label* status_lbl_ = nullptr;
  std::unique_ptr<tk::Button> back_btn_, save_btn_, save_as_btn_, apply_btn_;
  std::unique_ptr<tk::Label> name_lbl_;
  std::unique_ptr<tk::Frame> contract_row_, tools_row_;
};

}  // namespace vellora::app
