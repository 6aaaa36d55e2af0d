// The sign-and-annotate editor: places a signature photographed on paper (its ink extracted in the
// chosen colour), lines of text, underlines and highlights on the pages of one PDF. Each mark is
// written into the document at once. The reuse history (signatures, texts, last choices) is read when
// the editor is built and rewritten after each change.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/editors/document_editor.h"
#include "app/editors/sign_annotate/sign_annotate_logic.h"
#include "services/desktop/markup_history.h"
#include "services/pdf/document.h"
#include "widgets/page_view.h"
#include "widgets/photo.h"
#include "widgets/widgets.h"

namespace vellora::app {

class PDFMarkupViewer : public DocumentEditor {
 public:
  // The history lives in `history_file` (the user's documents folder unless given).
  PDFMarkupViewer(const tk::Widget& master, EditorContext ctx,
                  std::optional<std::filesystem::path> history_file = std::nullopt);
  ~PDFMarkupViewer() override;

  // Tool and colour choices (as the side panel's controls make them).
  void _set_tool(sign_annotate::Tool tool);
  void _choose_color(const std::string& which, const std::string& name);  // which: "sig", "text", "mark"
  void _load_signature_file(const std::filesystem::path& path, bool user_asked = true);
  void _upload_signature();
  void _load_sig_history();
  void _load_txt_history();
  void _set_sig_scale(double slider_value);
  void _set_text_size(double slider_value);
  void _load_page(int index);

  // Pointer gestures in window coordinates of the canvas.
  void _on_press(double wx, double wy);
  void _on_motion(double wx, double wy);
  void _on_release(double wx, double wy);

  // Page points <-> canvas points of the raster on show.
  std::pair<double, double> _pdf_to_canvas(double x, double y) const;
  std::pair<double, double> _canvas_to_pdf(double cx, double cy) const;

  const pdf::Document& doc() const { return doc_; }
  sign_annotate::Tool tool() const { return tool_; }
  const sign_annotate::Rgb255& sig_color() const { return sig_color_; }
  const sign_annotate::Rgb255& text_color() const { return text_color_; }
  const sign_annotate::Rgb255& mark_color() const { return mark_color_; }
  const std::string& sig_path() const { return sig_path_; }
  bool has_signature() const { return !sig_png_.empty(); }
  double sig_scale() const { return sig_scale_; }
  int text_size() const { return text_size_; }
  const MarkupHistory& history() const { return *history_; }

  tk::SinglePageView& view() { return *view_; }
  tk::RadioGroup& tool_group() { return *tool_group_; }
  tk::ComboBox& ink_box() { return *ink_box_; }
  tk::ComboBox& text_color_box() { return *text_color_box_; }
  tk::ComboBox& mark_color_box() { return *mark_color_box_; }
  tk::ComboBox& sig_history_box() { return *sig_hist_box_; }
  tk::ComboBox& text_history_box() { return *txt_hist_box_; }
  tk::TextBox& text_box() { return *text_box_; }
  tk::Label& sig_name_label() { return *sig_name_lbl_; }
  tk::Label& preview_label() { return *preview_lbl_; }
  tk::Label& dirty_label() { return *dirty_lbl_; }
  tk::Label& page_label() { return *page_lbl_; }
  tk::Label& zoom_label() { return *zoom_lbl_; }
  tk::Label& status() { return *status_lbl_; }
  tk::Button& upload_button() { return *upload_btn_; }
  tk::Button& plus_button() { return *plus_btn_; }
  tk::Button& minus_button() { return *minus_btn_; }
  tk::Button& fit_button() { return *fit_btn_; }
  tk::Frame& swatch() { return *swatch_; }

 protected:
  Bytes document_bytes() override;
  void close_document() override;
  void after_save(bool save_as, const std::filesystem::path& path) override;
  int page_count() const override { return doc_.page_count(); }

 private:
  void build();
  void build_top_bar();
  void build_side_panel(tk::Frame& panel);
  void bind_canvas();
  void after_render(int page);
  void set_dirty_mark();
  void repaint_swatch();
  void show_preview();
  void status_text(const std::string& text, const std::string& colour);
  void set_text_box(const std::string& text);

  void _place_signature(sign_annotate::PagePoint p, sign_annotate::PagePoint e);
  void _place_text(sign_annotate::PagePoint p);
  void _place_mark(pdf::TextMark kind, sign_annotate::PagePoint p, sign_annotate::PagePoint e);
  void _push_sig_history(const std::string& path);
  void _push_text_history(const std::string& text);
  void _remember_prefs();
  void _restore_last_prefs();
  void _refresh_history_combos();

  pdf::Document doc_;
  std::unique_ptr<MarkupHistory> history_;

  sign_annotate::Tool tool_ = sign_annotate::Tool::Sign;
  sign_annotate::Rgb255 sig_color_, text_color_, mark_color_;
  std::string sig_path_;
  Bytes sig_png_;
  int sig_w_ = 0, sig_h_ = 0;
  double sig_scale_ = 1.0;
  int text_size_ = 12;
  std::optional<std::pair<double, double>> drag_start_;  // canvas point of the press
  std::optional<sign_annotate::PagePoint> place_anchor_;
  std::string drag_rect_;  // canvas item of the rubber band

  std::unique_ptr<tk::Frame> bar_, side_outer_, swatch_;
  std::unique_ptr<tk::ScrollableFrame> side_;
  std::unique_ptr<tk::SinglePageView> view_;
  std::unique_ptr<tk::RadioGroup> tool_group_;
  std::unique_ptr<tk::ComboBox> ink_box_, text_color_box_, mark_color_box_, sig_hist_box_, txt_hist_box_;
  std::unique_ptr<tk::TextBox> text_box_;
  std::unique_ptr<tk::Slider> sig_slider_, text_slider_;
  std::unique_ptr<tk::Label> sig_name_lbl_, preview_lbl_, sig_scale_lbl_, text_size_lbl_, dirty_lbl_, page_lbl_,
      zoom_lbl_, status_lbl_;
  std::unique_ptr<tk::Entry> page_entry_;
  std::unique_ptr<tk::Button> upload_btn_, prev_btn_, next_btn_, go_btn_, minus_btn_, plus_btn_, fit_btn_;
  std::vector<std::unique_ptr<tk::Widget>> statics_;  // headings and fixed labels
  std::unique_ptr<tk::Photo> preview_photo_;
};

}  // namespace vellora::app
