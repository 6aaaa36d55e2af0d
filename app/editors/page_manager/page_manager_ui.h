// The page manager: deletes pages of the open document and inserts blank pages or another PDF's
// pages at a chosen position, one page on screen at a time, keeping a short line of what it did.
// Every page operation runs on the user-interface thread on the whole document's bytes, and the
// document is reopened from the result.
#pragma once

#include <memory>
#include <string>

#include "app/editors/document_editor.h"
#include "app/editors/editor_parts.h"
#include "app/editors/page_manager/page_manager_logic.h"
#include "services/pdf/document.h"
#include "widgets/page_view.h"

namespace vellora::app {

class PageManager : public DocumentEditor {
 public:
  // Opens ctx.pdf_path (with ctx.password when it is protected); throws when it cannot.
  PageManager(const tk::Widget& master, EditorContext ctx);
  ~PageManager() override;

  void _load_page(int index);
  void _prev_page();
  void _next_page();
  void _go_to(const std::string& typed);
  void _delete_current();
  void _delete_range_dialog();
  void _insert_blank();
  void _insert_from_pdf();

  const pdf::Document& doc() const { return doc_; }
  tk::SinglePageView& view() { return *view_; }
  tk::Label& page_label() { return *page_lbl_; }
  tk::Label& dirty_label() { return *dirty_lbl_; }
  tk::Label& history_label() { return *history_lbl_; }
  tk::Label& zoom_label() { return *zoom_lbl_; }
  tk::RadioGroup& position() { return *position_; }
  tk::Entry& custom_page_entry() { return *custom_entry_; }
  tk::Entry& blank_count_entry() { return *count_entry_; }
  tk::ComboBox& blank_size_box() { return *size_box_; }
  tk::CheckBox& keep_bookmarks_box() { return *keep_bm_; }
  tk::Button* button(const std::string& text);
  const PageHistory& history() const { return history_; }

 protected:
  Bytes document_bytes() override;
  void close_document() override;
  void after_save(bool save_as, const std::filesystem::path& path) override;
  int page_count() const override;

 private:
  void build();
  // The decrypted bytes the page operations get.
  Bytes operation_bytes() const;
  void reload_from_bytes(const Bytes& plain, std::optional<int> stay);
  void mark_changed(const std::string& note);
  void refresh_zoom_label();

  pdf::Document doc_;
  PageHistory history_;
  std::unique_ptr<tk::Frame> top_, actions_, status_row_;
  std::unique_ptr<tk::SinglePageView> view_;
  std::unique_ptr<tk::Label> page_lbl_, zoom_lbl_, dirty_lbl_, status_lbl_, history_lbl_;
  std::unique_ptr<tk::Entry> go_entry_, custom_entry_, count_entry_;
  std::unique_ptr<tk::RadioGroup> position_;
  std::unique_ptr<tk::ComboBox> size_box_;
  std::unique_ptr<tk::CheckBox> keep_bm_;
  EditorParts parts_;
};

}  // namespace vellora::app
