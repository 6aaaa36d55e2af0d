// The bookmark editor: the document's outline as a list of "p.N  title" rows beside one page, rows
// added by clicking the page, edited in the list, and imported from a court index (PDF, Word, text
// file or pasted text) with a page offset, a preview and an optional insertion of the index PDF's own
// pages. The rows live in the editor and are written into the document before every save.
//
// The editor keeps the document's decrypted bytes (the services work on them) and an open document
// made from them for the page view; what it writes is protected again with the session's password.
// Reading an index, detecting the offset and mapping run on the worker port; the import then lands
// on the user-interface thread, replacing document and rows together or nothing.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/editors/document_editor.h"
#include "app/editors/editor_parts.h"
#include "services/editors/bookmark_import.h"
#include "services/editors/bookmark_model.h"
#include "services/pdf/document.h"
#include "widgets/page_view.h"

namespace vellora::app {

// "Paste index text": a text box and two buttons. `run` waits until it is closed and answers the
// text, or nothing for Cancel and the close box.
class IndexTextDialog : public tk::ModalDialog {
 public:
  explicit IndexTextDialog(const tk::Widget& parent);
  ~IndexTextDialog() override;
  std::optional<std::string> run_dialog();
  void _ok();
  void _cancel();
  tk::TextBox& text_box() { return *box_; }
  tk::Button& use_button() { return *use_; }
  // The dialog on screen, if any (for tests, which must act while `run_dialog` waits).
  static IndexTextDialog* active();

 private:
  std::optional<std::string> result_;
  std::unique_ptr<tk::Label> heading_, example_;
  std::unique_ptr<tk::TextBox> box_;
  std::unique_ptr<tk::Frame> buttons_;
  std::unique_ptr<tk::Button> use_, cancel_;
  tk::Timer focus_job_;
};

class BookmarkEditor : public DocumentEditor {
 public:
  // Opens ctx.pdf_path (with ctx.password when it is protected); throws when it cannot.
  BookmarkEditor(const tk::Widget& master, EditorContext ctx);
  ~BookmarkEditor() override;

  void _load_page(int index);
  void _prev_page();
  void _next_page();
  void _goto_page();
  void _add_for_current_page();
  void _on_list_select(int index);
  void _delete_selected();
  void _move_selected(int delta);
  void _edit_selected();
  void _set_level();
  void _goto_selected_page();
  void _clear_all();
  void _auto_every_page();
  long long _page_offset_int() const;
  void _detect_offset_ui();
  void _import_index_file();
  void _paste_index_text();
  // Writes the cleaned rows into the document as its outline (before every save).
  void _apply_toc_to_doc();

  const editors::BookmarkRows& rows() const { return rows_; }
  const pdf::Document& doc() const { return doc_; }
  bool busy() const { return busy_; }
  tk::SinglePageView& view() { return *view_; }
  tk::ListBox& listbox() { return *listbox_; }
  tk::Label& page_label() { return *page_lbl_; }
  tk::Entry& page_entry() { return *page_entry_; }
  tk::Entry& offset_entry() { return *offset_entry_; }
  tk::CheckBox& range_suffix_box() { return *range_suffix_; }
  tk::CheckBox& keep_existing_box() { return *keep_existing_; }
  tk::CheckBox& insert_pages_box() { return *insert_pages_; }
  tk::CheckBox& auto_offset_box() { return *auto_offset_; }
  tk::Button* button(const std::string& text);
  // Canvas items of the bookmark badge over the page.
  std::vector<std::string> badge_items() const;
  std::string badge_text() const { return badge_text_; }

 protected:
  Bytes document_bytes() override;
  void prepare_save() override { _apply_toc_to_doc(); }
  void close_document() override;
  int page_count() const override;

 private:
  void build();
  void build_side_panel(tk::Frame& side);
  void refresh_list();
  void changed();
  void draw_badge(int page_index);
  editors::IndexImportOptions import_options() const;
  void start_import(std::optional<std::filesystem::path> file, std::optional<std::string> pasted);
  void confirm_import(std::shared_ptr<editors::IndexImportPreview> preview, editors::IndexImportOptions options);
  void land_import(std::shared_ptr<editors::IndexImportResult> result, editors::IndexImportOptions options);
  void set_busy(bool busy, const std::string& text = "", double fraction = 0);
  // The end of an import that found nothing or failed: an error box, or a warning.
  void fail_import(bool error, const std::string& title, const std::string& message);

  std::shared_ptr<const Bytes> plain_;  // decrypted document bytes
  pdf::Document doc_;                   // opened from plain_, for the page view
  editors::BookmarkRows rows_;
  bool busy_ = false;
  std::string badge_text_;

  std::unique_ptr<tk::Frame> top_, side_, index_box_, status_row_;
  std::unique_ptr<tk::SinglePageView> view_;
  std::unique_ptr<tk::ListBox> listbox_;
  std::unique_ptr<tk::Label> page_lbl_, status_lbl_;
  std::unique_ptr<tk::Entry> page_entry_, offset_entry_;
  std::unique_ptr<tk::CheckBox> range_suffix_, keep_existing_, insert_pages_, auto_offset_;
  std::unique_ptr<tk::ProgressBar> progress_;
  EditorParts parts_;
};

}  // namespace vellora::app
