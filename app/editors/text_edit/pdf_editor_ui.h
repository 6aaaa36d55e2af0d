// The inline text editor on screen: the current page with a blue box around every editable text
// unit, an entry styled like the text laid over the unit that is clicked, OCR of one page or of all
// pages, and the editor contract's saving and closing. The rules live in `TextEditSession`.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/editors/document_editor.h"
#include "app/editors/text_edit/text_edit_logic.h"
#include "services/editors/pdf_editor_facade.h"
#include "widgets/page_view.h"
#include "widgets/widgets.h"

namespace vellora::app {

class PDFInlineEditor : public DocumentEditor, private TextEditScreen {
 public:
  PDFInlineEditor(const tk::Widget& master, EditorContext ctx);
  ~PDFInlineEditor() override;

  TextEditSession& session() { return *session_; }
  tk::SinglePageView& view() { return *view_; }
  tk::Label& status_line() { return *status_; }
  tk::Label& page_label() { return *page_lbl_; }
  tk::Label& zoom_text_label() { return *zoom_lbl_; }
  tk::Button* button(const std::string& text);
  tk::CheckBox& boxes_check() { return *boxes_; }
  // The entry over the text being edited, or nothing.
  tk::Widget* edit_entry() { return entry_.get(); }
  // Canvas position of a unit's centre (for clicks).
  std::pair<double, double> unit_centre_on_canvas(const EditUnit& unit) const;
  void _ocr_current_page();
  void _ocr_all_pages();

 protected:
  Bytes document_bytes() override;
  void prepare_save() override;
  void close_document() override;
  void after_save(bool save_as, const std::filesystem::path& path) override;
  int page_count() const override;
  bool refuse_while_busy() override;

 private:
  void build();
  void go();
  void on_canvas_click(double window_x, double window_y);
  void draw_units();
  void poll_ocr_all();
  tk::PageSource page_source();

  // TextEditScreen
  void render_page() override;
  void set_page_label(int page_index, int page_count) override;
  std::string zoom_label() override;
  void show_entry(const EditUnit& unit) override;
  void remove_entry() override;
  std::string entry_text() override;
  void set_status(const std::string& text, const std::string& colour) override;
  void paint_now() override;
  void after(int delay_ms, std::function<void()> fn) override;
  void error_box(const std::string& title, const std::string& message) override;
  void warning_box(const std::string& title, const std::string& message) override;
  void info_box(const std::string& title, const std::string& message) override;
  bool ask_yes_no(const std::string& title, const std::string& message) override;
  void document_changed() override;

  struct OcrRun;

  std::unique_ptr<EditablePdf> pdf_doc_;
  std::unique_ptr<TextEditSession> session_;
  std::unique_ptr<tk::Frame> bar_;
  std::unique_ptr<tk::SinglePageView> view_;
  std::unique_ptr<tk::Label> status_, page_lbl_, zoom_lbl_;
  std::vector<std::unique_ptr<tk::Widget>> widgets_;
  tk::Widget* page_entry_ = nullptr;
  std::unique_ptr<tk::CheckBox> boxes_;
  std::unique_ptr<tk::Widget> entry_;
  // What the page view shows while a worker owns the document.
  std::optional<pdf::PageImage> last_image_;
  std::optional<std::pair<int, pdf::PageSize>> last_size_;
  int page_count_ = 0;
  double zoom_before_ = 1.0;
  std::shared_ptr<OcrRun> ocr_run_;
  tk::Timer ocr_poll_;
  tk::Liveness life_;
};

}  // namespace vellora::app
