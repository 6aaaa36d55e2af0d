/*
 * Implements the shared editor base. The constructor wires the save flow's ports to this frame's
 * dialogs, its status line and the subclass hooks; the contract buttons call Save, Save As, Apply
 * & return and Back, and each first refuses while the subclass reports itself busy. Leaving asks
 * the save flow to confirm, which may save, then releases the document, marks the editor closed
 * and calls the host's `on_close` last.
 */
#include "app/editors/document_editor.h"

#include "services/desktop/ui_theme.h"
#include "widgets/dialogs.h"

namespace vellora::app {

namespace fs = std::filesystem;

DocumentEditor::DocumentEditor(const tk::Widget& master, EditorContext ctx, const std::string& mode)
    : tk::Frame(master, tk::FrameStyle{}),
      ctx_(std::move(ctx)),
      flow_(editor_save_rules(mode), ctx_.pdf_path, ctx_.output_dir, ctx_.session_path, {}) {
  SaveFlowPorts ports;
  ports.prepare = [this] { prepare_save(); };
  ports.bytes = [this] { return document_bytes(); };
  // The answer is empty for Cancel, false for No and true for Yes, as `confirm_leave` reads it.
  ports.ask_yes_no_cancel = [this](const std::string& t, const std::string& m) {
    return tk::dialogs().ask_yes_no_cancel(*this, t, m);
  };
  ports.save_path = [this](const std::string& title, const std::string& name, const fs::path& dir) {
    // The dialog offers only "*.pdf" and adds ".pdf" to a name typed without it; an empty `dir`
    // comes from rules that do not ask for the output folder.
    return tk::dialogs().save_file(*this, title, {{"PDF", {"*.pdf"}}}, name, ".pdf", dir);
  };
  ports.info = [this](const std::string& t, const std::string& m) { tk::dialogs().info(*this, t, m); };
  ports.warning = [this](const std::string& t, const std::string& m) { tk::dialogs().warning(*this, t, m); };
  ports.error = [this](const std::string& t, const std::string& m) { tk::dialogs().error(*this, t, m); };
  ports.status = [this](const std::string& text, const std::string& colour) { set_status(text, colour); };
  // The count fills "{n}" in the save messages.
  ports.page_count = [this] { return page_count(); };
  // The flow made in the initializer list has no ports; it is replaced by one carrying them. Every
  // port captures `this`, so the flow is usable only while this editor lives.
  flow_ = EditorSaveFlow(editor_save_rules(mode), ctx_.pdf_path, ctx_.output_dir, ctx_.session_path, std::move(ports));
  grid({"-row", 0, "-column", 0, "-sticky", "nsew"});
}

DocumentEditor::~DocumentEditor() { alive_.end(); }

tk::Frame& DocumentEditor::build_bar_rows(tk::Widget& bar, const std::string& save_text) {
  contract_row_ = std::make_unique<tk::Frame>(bar, tk::FrameStyle{});
  contract_row_->pack({"-side", "top", "-fill", "x"});
  tools_row_ = std::make_unique<tk::Frame>(bar, tk::FrameStyle{});
  // "0 4": no padding above the tools row, four pixels below it.
  tools_row_->pack({"-side", "top", "-fill", "x", "-pady", tk::Word(std::vector<std::string>{"0", "4"})});
  build_contract_buttons(*contract_row_, save_text);
  return *tools_row_;
}

void DocumentEditor::build_contract_buttons(tk::Widget& bar, const std::string& save_text) {
  const Theme& th = get_theme();
  tk::ButtonStyle back = tk::ButtonStyles::grey();
  back.height = 30;
  back_btn_ = std::make_unique<tk::Button>(bar, session_mode() ? "\u2190 Document" : "\u2190 Back", [this] { _close(); }, back);
  tk::ButtonStyle green{STATUS_GREEN, darken_hex(STATUS_GREEN), "#ffffff", 12, true, 0, 30};
  save_btn_ = std::make_unique<tk::Button>(bar, save_text, [this] { _save(); }, green);
  tk::ButtonStyle plain = tk::ButtonStyles::plain();
  plain.height = 30;
  save_as_btn_ = std::make_unique<tk::Button>(bar, "Save As\u2026", [this] { _save_as(); }, plain);
  if (session_mode()) {
    tk::ButtonStyle accent = tk::ButtonStyles::accent();
    accent.height = 30;
    apply_btn_ = std::make_unique<tk::Button>(bar, "Apply & return", [this] { _apply_and_return(); }, accent);
  }
  std::vector<tk::Widget*> order{back_btn_.get(), save_btn_.get()};
  // Rules with `apply_before_save_as` put Apply & return before Save As; the others put it last.
  // Outside session mode there is no Apply button at all.
  if (apply_btn_ && flow_.rules().apply_before_save_as) order.push_back(apply_btn_.get());
  order.push_back(save_as_btn_.get());
  if (apply_btn_ && !flow_.rules().apply_before_save_as) order.push_back(apply_btn_.get());
  for (tk::Widget* w : order) w->pack({"-side", "left", "-padx", 3, "-pady", 6});
  tk::TextStyle ns;
  ns.size = 13;
  ns.bold = true;
  ns.fg = th.text;
  name_lbl_ = std::make_unique<tk::Label>(bar, "  " + ctx_.pdf_path.filename().string(), ns);
  name_lbl_->pack({"-side", "left", "-padx", 4});
}

void DocumentEditor::set_status(const std::string& text, const std::string& colour) {
  try {
    // Until a subclass attaches its label, status texts are dropped.
    if (status_lbl_) {
      status_lbl_->set_text(text);
      status_lbl_->configure({"-foreground", colour});
    }
  } catch (...) {
    // The label goes with the editor; a status line is not worth an error.
  }
}

void DocumentEditor::_save() {
  if (refuse_while_busy()) return;
  SaveReport r = flow_.save();
  // Only a full save reaches `after_save`; a failure, a cancel or a save whose working file was
  // not updated leaves the subclass's state as it was.
  if (r.outcome == SaveReport::Saved) after_save(false, r.path);
}

void DocumentEditor::_save_as() {
  if (refuse_while_busy()) return;
  SaveReport r = flow_.save_as();
  if (r.outcome == SaveReport::Saved) after_save(true, r.path);
}

void DocumentEditor::_apply_and_return() {
  if (refuse_while_busy()) return;
  // `apply` answers false outside session mode, or after it has already shown its own error; the
  // editor then stays open.
  if (!flow_.apply()) return;
  try {
    _close();
  } catch (const std::exception& e) {
    tk::dialogs().error(*this, "Apply failed", e.what());
  }
}

bool DocumentEditor::request_close() {
  // Unlike `_close`, this neither sets `closed_` nor calls `on_close`; it releases the document
  // only for rules with `request_close_closes_document` (edit and markup).
  if (closed_) return true;
  if (refuse_while_busy()) return false;
  if (!flow_.confirm_leave()) return false;
  if (flow_.rules().request_close_closes_document) {
    try {
      close_document();
    } catch (...) {
      // Closing: a document that will not close cleanly is dropped anyway.
    }
  }
  return true;
}

void DocumentEditor::_close() {
  if (closed_) return;
  if (refuse_while_busy()) return;
  if (!flow_.confirm_leave()) return;
  try {
    close_document();
  } catch (...) {
    // Leaving: a document that will not close cleanly is dropped anyway.
  }
  closed_ = true;
  // The callback is copied first: destroying the editor inside it would destroy `ctx_`, and with
  // it the function being run.
  auto done = ctx_.on_close;  // the host may drop this editor inside the call
  if (done) done();
}

}  // namespace vellora::app
