/*
 * Runs the sign-and-annotate editor: a top bar for page navigation and zoom, a scrollable side
 * panel of tools, colours, sizes and reuse history, and a single-page canvas view of doc_. Canvas
 * presses, drags and releases arrive in window coordinates, become canvas coordinates, then page
 * points. On release the chosen tool writes a signature image, text lines or an underline or
 * highlight straight into doc_, marks the editor dirty and re-renders the page. A change of ink
 * colour re-extracts the loaded signature from its source file. Choices and history go to a
 * MarkupHistory, whose last choices are restored once the widgets exist.
 */
#include "app/editors/sign_annotate/pdf_markup_ui.h"

#include <algorithm>
#include <cmath>

#include "app/editors/editor_document.h"
#include "app/editors/editor_modes.h"
#include "services/core/text.h"
#include "services/desktop/ui_theme.h"
#include "services/ops/security_ops.h"
#include "widgets/dialogs.h"

namespace vellora::app {

namespace fs = std::filesystem;
using namespace sign_annotate;

namespace {

// Background shared by the side panel and every label in it, so headings and text sit on the
// panel's own colour.
const std::string PANEL_BG = "#f7f7f7";
// Shown by set_dirty_mark after each placed mark and cleared by after_save.
const std::string DIRTY_TEXT = "\u25CF Unsaved changes";

// Zoom for this editor runs from 0.3 to 4.0 in steps of 0.2; the view renders with these limits.
tk::PageViewLimits markup_limits() {
  tk::PageViewLimits l;
  l.zoom_min = 0.3;
  l.zoom_max = 4.0;
  l.zoom_step = 0.2;
  l.double_step_above = 0;
  l.pixel_cap = 5000;
  return l;
}

// Runs at static initialisation and adds the "markup" mode, whose factory builds a viewer with the
// default history file; the constructor's (void)registered refers to this variable.
const bool registered = register_editor_mode(
    {"markup", "Sign / Annotate", 100, 3, [](const tk::Widget& host, EditorContext ctx) -> std::unique_ptr<DocumentEditor> {
       return std::make_unique<PDFMarkupViewer>(host, std::move(ctx));
     }});

// Unknown names fall back to a default name, which is looked up the same way; e.g. a name not
// among the presets gives the fallback's colour.
Rgb255 preset_or(const std::string& name, const char* fallback) {
  auto c = preset_color(name);
  return c ? *c : *preset_color(fallback);
}

// Last part of a path as the user chose it.
std::string file_name(const std::string& p) { return fs::path(p).filename().string(); }

}  // namespace

PDFMarkupViewer::PDFMarkupViewer(const tk::Widget& master, EditorContext ctx, std::optional<fs::path> history_file)
    : DocumentEditor(master, std::move(ctx), "markup"),
      sig_color_(*preset_color(DEFAULT_INK)),
      text_color_(*preset_color(DEFAULT_TEXT_COLOR)),
      mark_color_(*preset_color(DEFAULT_MARK_COLOR)) {
  (void)registered;
  // Order matters: the view built in build() reads doc_, build_side_panel fills the history boxes
  // from history_, and _restore_last_prefs sets widgets that build() creates.
  doc_ = open_document_file(context().pdf_path, context().password);
  history_ = std::make_unique<MarkupHistory>(history_file ? *history_file : markup_history_path());
  build();
  _restore_last_prefs();
  _load_page(0);
}

PDFMarkupViewer::~PDFMarkupViewer() = default;

// ---- Layout ---------------------------------------------------------------------------------------

void PDFMarkupViewer::build() {
  tk::Interp& in = tk::Interp::get();
  // Column 1 and row 1 take all spare space, so the page view grows with the window while the side
  // panel and bars keep their size.
  in.call({"grid", "columnconfigure", path(), 1, "-weight", 1});
  in.call({"grid", "rowconfigure", path(), 1, "-weight", 1});

  bar_ = std::make_unique<tk::Frame>(*this, tk::FrameStyle{get_theme().bg_elevated});
  bar_->grid({"-row", 0, "-column", 0, "-columnspan", 2, "-sticky", "ew"});
  build_top_bar();

  side_outer_ = std::make_unique<tk::Frame>(*this, tk::FrameStyle{PANEL_BG, "", 0, 280, 400});
  side_outer_->grid({"-row", 1, "-column", 0, "-sticky", "ns"});
  // Stops the outer frame from resizing to fit the scrollable frame inside it, so the size given
  // in its style holds.
  in.call({"pack", "propagate", side_outer_->path(), 0});
  side_ = std::make_unique<tk::ScrollableFrame>(*side_outer_, PANEL_BG);
  side_->pack({"-fill", "both", "-expand", 1});
  build_side_panel(side_->interior());

  view_ = std::make_unique<tk::SinglePageView>(*this, tk::document_source(&doc_), markup_limits());
  view_->grid({"-row", 1, "-column", 1, "-sticky", "nsew"});
  // Each render clears the canvas; after_render drops the rubber band handle and refreshes the
  // zoom label.
  view_->on_render = [this](int page) { after_render(page); };
  // Crosshair until a tool is chosen; _set_tool then sets that tool's own cursor.
  view_->canvas().configure({"-cursor", "crosshair", "-highlightthickness", 0});
  bind_canvas();

  status_lbl_ = std::make_unique<tk::Label>(
      *this, "Select a tool, then click on the page to place signature / text / marks", tk::TextStyle{11, false, STATUS_GREY});
  // The status line spans both columns, under the side panel and the view.
  status_lbl_->grid({"-row", 2, "-column", 0, "-columnspan", 2, "-sticky", "ew", "-padx", 8, "-pady", 3});
  attach_status_label(status_lbl_.get());
}

void PDFMarkupViewer::build_top_bar() {
  tk::Frame& bar = build_bar_rows(*bar_, "\U0001F4BE Save PDF");
  const tk::Words pad{"-side", "left", "-padx", 3, "-pady", 5};
  page_lbl_ = std::make_unique<tk::Label>(bar, "Page 1", tk::TextStyle{11});
  page_lbl_->pack({"-side", "left", "-padx", 10});
  // Past the first or last page _load_page ignores the index, so these buttons need no range check
  // of their own.
  prev_btn_ = std::make_unique<tk::Button>(bar, "\u25C0", [this] { _load_page(current_page - 1); }, tk::ButtonStyles::plain());
  prev_btn_->pack(pad);
  next_btn_ = std::make_unique<tk::Button>(bar, "\u25B6", [this] { _load_page(current_page + 1); }, tk::ButtonStyles::plain());
  next_btn_->pack(pad);
  auto go_label = std::make_unique<tk::Label>(bar, "Go", tk::TextStyle{11});
  go_label->pack({"-side", "left", "-padx", 6});
  statics_.push_back(std::move(go_label));
  page_entry_ = std::make_unique<tk::Entry>(bar, "", false, 4);
  page_entry_->configure({"-justify", "center"});
  page_entry_->pack(pad);
  auto go = [this] {
    std::string t = text::trim_ascii(page_entry_->get());
    // Accepts only 1 to 9 ASCII digits, so std::stoi cannot overflow an int; e.g. "3" in a 10-page
    // file shows index 2, while "12", "0" or "3a" do nothing.
    if (t.empty() || t.size() > 9 || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) return;
    int n = std::stoi(t);
    if (n >= 1 && n <= doc_.page_count()) _load_page(n - 1);
  };
  page_entry_->bind("<Return>", [go](const std::vector<std::string>&) { go(); });
  go_btn_ = std::make_unique<tk::Button>(bar, "Go", go, tk::ButtonStyles::plain());
  go_btn_->pack(pad);

  auto zoom_title = std::make_unique<tk::Label>(bar, "Zoom", tk::TextStyle{11, true});
  zoom_title->pack({"-side", "left", "-padx", 12});
  statics_.push_back(std::move(zoom_title));
  // Zoom changes take effect on the next render, which also updates the zoom label through
  // after_render.
  minus_btn_ = std::make_unique<tk::Button>(bar, "\u2212", [this] { view_->zoom_out(); view_->render(); }, tk::ButtonStyles::plain());
  minus_btn_->pack(pad);
  zoom_lbl_ = std::make_unique<tk::Label>(bar, "Fit", tk::TextStyle{11, true, get_theme().accent});
  zoom_lbl_->pack(pad);
  plus_btn_ = std::make_unique<tk::Button>(bar, "+", [this] { view_->zoom_in(); view_->render(); }, tk::ButtonStyles::plain());
  plus_btn_->pack(pad);
  fit_btn_ = std::make_unique<tk::Button>(bar, "Fit", [this] { view_->zoom_fit(); view_->render(); }, tk::ButtonStyles::plain());
  fit_btn_->pack(pad);

  // The unsaved-changes marker sits at the right end of the row contract_row returns.
  dirty_lbl_ = std::make_unique<tk::Label>(contract_row(), "", tk::TextStyle{11, true, STATUS_ORANGE});
  dirty_lbl_->pack({"-side", "right", "-padx", 10});
}

void PDFMarkupViewer::build_side_panel(tk::Frame& panel) {
  auto heading = [&](const std::string& text) {
    auto l = std::make_unique<tk::Label>(panel, text, tk::TextStyle{12, true, "#222", PANEL_BG});
    // Ten pixels above each heading and two below.
    l->pack({"-anchor", "w", "-padx", 10, "-pady", tk::Word(std::vector<std::string>{"10", "2"})});
    statics_.push_back(std::move(l));
  };
  auto small = [&](const std::string& text) {
    auto l = std::make_unique<tk::Label>(panel, text, tk::TextStyle{10, false, "#444", PANEL_BG});
    l->pack({"-anchor", "w", "-padx", 10});
    statics_.push_back(std::move(l));
  };
  // The which strings are literals, so capturing the pointer is enough; each box change goes to
  // _choose_color.
  auto colour_box = [&](const char* which, const char* initial) {
    auto box = std::make_unique<tk::ComboBox>(panel, color_choices(), false,
                                              [this, which](const std::string& v) { _choose_color(which, v); });
    box->set(initial);
    box->pack({"-anchor", "w", "-padx", 10, "-pady", 2});
    return box;
  };

  heading("Tool");
  tk::RadioGroup::Choices choices;
  for (const auto& t : TOOLS()) choices.emplace_back(t.value, t.label);
  // Starts on "sign" to match tool_'s initial Tool::Sign; a value tool_from_value does not know is
  // ignored.
  tool_group_ = std::make_unique<tk::RadioGroup>(panel, choices, "sign", [this](const std::string& v) {
    if (auto t = tool_from_value(v)) _set_tool(*t);
  }, true, 11);
  tool_group_->configure({"-bg", PANEL_BG});
  tool_group_->pack({"-anchor", "w", "-padx", 10});

  heading("Signature");
  upload_btn_ = std::make_unique<tk::Button>(panel, "Upload signature image", [this] { _upload_signature(); },
                                             tk::ButtonStyles::accent());
  upload_btn_->pack({"-anchor", "w", "-padx", 10, "-pady", 2});
  sig_name_lbl_ = std::make_unique<tk::Label>(panel, "No signature loaded", tk::TextStyle{10, false, "gray", PANEL_BG, 250});
  sig_name_lbl_->pack({"-anchor", "w", "-padx", 10});
  preview_lbl_ = std::make_unique<tk::Label>(panel, "", tk::TextStyle{10, false, "#222", PANEL_BG});
  preview_lbl_->pack({"-anchor", "w", "-padx", 10, "-pady", 2});
  small("Ink colour");
  ink_box_ = colour_box("sig", DEFAULT_INK);
  // Strip painted in the ink colour; repaint_swatch keeps it in step with sig_color_.
  swatch_ = std::make_unique<tk::Frame>(panel, tk::FrameStyle{color_hex(sig_color_), "", 0, 200, 10});
  swatch_->pack({"-anchor", "w", "-padx", 10, "-pady", 2});
  small("Signature size");
  sig_scale_lbl_ = std::make_unique<tk::Label>(panel, "100%", tk::TextStyle{10, true, "#222", PANEL_BG});
  sig_scale_lbl_->pack({"-anchor", "w", "-padx", 10});
  // Slider percent from 30 to 250 in steps of 5; _set_sig_scale turns e.g. 150 into a scale of
  // 1.5.
  sig_slider_ = std::make_unique<tk::Slider>(panel, 30, 250, 5, [this](double v) { _set_sig_scale(v); });
  sig_slider_->set(100);
  sig_slider_->pack({"-fill", "x", "-padx", 10});

  heading("Text stamp");
  text_box_ = std::make_unique<tk::TextBox>(panel, 250, 60);
  text_box_->pack({"-anchor", "w", "-padx", 10, "-pady", 2});
  small("Text colour");
  text_color_box_ = colour_box("text", DEFAULT_TEXT_COLOR);
  small("Font size");
  text_size_lbl_ = std::make_unique<tk::Label>(panel, "12", tk::TextStyle{10, true, "#222", PANEL_BG});
  text_size_lbl_->pack({"-anchor", "w", "-padx", 10});
  text_slider_ = std::make_unique<tk::Slider>(panel, 8, 36, 1, [this](double v) { _set_text_size(v); });
  text_slider_->set(12);
  text_slider_->pack({"-fill", "x", "-padx", 10});

  heading("Underline / Highlight colour");
  mark_color_box_ = colour_box("mark", DEFAULT_MARK_COLOR);

  heading("History (reuse)");
  // The placeholder texts show until _refresh_history_combos finds labels and selects the first.
  sig_hist_box_ = std::make_unique<tk::ComboBox>(panel, std::vector<std::string>{}, true);
  sig_hist_box_->set("(signatures)");
  sig_hist_box_->pack({"-anchor", "w", "-padx", 10, "-pady", 2});
  auto load_sig = std::make_unique<tk::Button>(panel, "Load signature from history", [this] { _load_sig_history(); },
                                               tk::ButtonStyles::plain());
  load_sig->pack({"-anchor", "w", "-padx", 10, "-pady", 2});
  statics_.push_back(std::move(load_sig));
  txt_hist_box_ = std::make_unique<tk::ComboBox>(panel, std::vector<std::string>{}, true);
  txt_hist_box_->set("(texts)");
  txt_hist_box_->pack({"-anchor", "w", "-padx", 10, "-pady", 2});
  auto load_txt = std::make_unique<tk::Button>(panel, "Load text from history", [this] { _load_txt_history(); },
                                               tk::ButtonStyles::plain());
  load_txt->pack({"-anchor", "w", "-padx", 10, "-pady", 2});
  statics_.push_back(std::move(load_txt));
  _refresh_history_combos();

  auto help = std::make_unique<tk::Label>(
      panel,
      "How to use:\n1) Choose tool\n2) Click on the page (or drag for underline/highlight)\n3) Save PDF \u2014 marks visible "
      "in any standard PDF reader",
      tk::TextStyle{9, false, "gray", PANEL_BG, 250});
  help->pack({"-anchor", "w", "-padx", 10, "-pady", 12});
  statics_.push_back(std::move(help));
}

void PDFMarkupViewer::bind_canvas() {
  tk::Canvas& c = view_->canvas();
  // Handlers get %x and %y, window coordinates of the canvas, as strings.
  c.bind("<ButtonPress-1>", [this](const std::vector<std::string>& a) { _on_press(std::stod(a[0]), std::stod(a[1])); },
         {"%x", "%y"});
  c.bind("<B1-Motion>", [this](const std::vector<std::string>& a) { _on_motion(std::stod(a[0]), std::stod(a[1])); },
         {"%x", "%y"});
  c.bind("<ButtonRelease-1>",
         [this](const std::vector<std::string>& a) { _on_release(std::stod(a[0]), std::stod(a[1])); }, {"%x", "%y"});
  std::string canvas = c.path();
  // Gives the canvas keyboard focus when the pointer enters; a failure is ignored.
  c.bind("<Enter>", [canvas](const std::vector<std::string>&) { tk::Interp::get().try_call({"focus", canvas}); });
}

// ---- Pages and view ------------------------------------------------------------------------------

void PDFMarkupViewer::_load_page(int index) {
  // Out-of-range indices leave the current page as it is.
  if (index < 0 || index >= doc_.page_count()) return;
  current_page = index;
  page_lbl_->set_text("Page " + std::to_string(index + 1) + " of " + std::to_string(doc_.page_count()));
  page_entry_->set(std::to_string(index + 1));
  view_->show_page(index);
}

void PDFMarkupViewer::after_render(int) {
  // Without this, a later motion would move, and a release would delete, a canvas item the render
  // already removed.
  drag_rect_.clear();  // the render cleared the canvas
  zoom_lbl_->set_text(view_->zoom_label());
}

std::pair<double, double> PDFMarkupViewer::_pdf_to_canvas(double x, double y) const { return view_->page_to_canvas(x, y); }

std::pair<double, double> PDFMarkupViewer::_canvas_to_pdf(double cx, double cy) const {
  // Until the view has a positive scale, every canvas point maps to page point (0, 0).
  if (view_->scale() <= 0) return {0, 0};
  return view_->canvas_to_page(cx, cy);
}

// ---- Choices -------------------------------------------------------------------------------------

void PDFMarkupViewer::_set_tool(Tool tool) {
  tool_ = tool;
  const ToolInfo& info = tool_info(tool);
  // Sets the radio group only when it shows another tool, so the call works both from the group's
  // callback and from code.
  if (tool_group_->get() != info.value) tool_group_->set(info.value);
  view_->canvas().configure({"-cursor", info.cursor});
  status_text(info.tip, STATUS_GREY);
}

void PDFMarkupViewer::_choose_color(const std::string& which, const std::string& name) {
  // Any which other than "sig" or "text" works on the mark colour.
  tk::ComboBox* box = which == "sig" ? ink_box_.get() : which == "text" ? text_color_box_.get() : mark_color_box_.get();
  Rgb255& colour = which == "sig" ? sig_color_ : which == "text" ? text_color_ : mark_color_;
  const char* fallback = which == "sig" ? DEFAULT_INK : which == "text" ? DEFAULT_TEXT_COLOR : DEFAULT_MARK_COLOR;
  if (box->get() != name) box->set(name);
  if (name == CUSTOM_COLOR) {
    auto chosen = tk::dialogs().choose_color(*this, "Choose colour", color_hex(colour));
    std::optional<Rgb255> rgb = chosen ? parse_color(*chosen) : std::nullopt;
    if (rgb) {
      colour = *rgb;
    } else {
      // Cancelled: back to the box's default, not to the colour chosen before.
      box->set(fallback);
      colour = *preset_color(fallback);
    }
  } else {
    colour = preset_or(name, fallback);
  }
  if (which != "sig") return;
  repaint_swatch();
  // Nothing to re-extract until a signature file has loaded.
  if (sig_png_.empty() || sig_path_.empty()) return;
  try {
    // Extracts the ink again from the original file in the new colour; state changes only once
    // both steps succeed.
    Bytes png = extract_ink_signature(read_signature_image(sig_path_), 900, sig_color_);
    RgbaImage img = decode_rgba(png);
    sig_png_ = std::move(png);
    sig_w_ = img.w;
    sig_h_ = img.h;
    show_preview();
  } catch (const std::exception&) {
    // The signature extracted before stays in use.
  }
}

void PDFMarkupViewer::repaint_swatch() { swatch_->configure({"-bg", color_hex(sig_color_)}); }

void PDFMarkupViewer::_set_sig_scale(double v) {
  // Slider value is a percent with a floor of 0.3; e.g. 250 gives 2.5 and the label "250%".
  sig_scale_ = std::max(0.3, v / 100.0);
  // The tiny addition keeps a product landing just below a whole number from showing one percent
  // less.
  sig_scale_lbl_->set_text(std::to_string(static_cast<int>(sig_scale_ * 100 + 1e-9)) + "%");
}

void PDFMarkupViewer::_set_text_size(double v) {
  // Font size truncates to a whole point; e.g. 12.7 becomes 12.
  text_size_ = static_cast<int>(v);
  text_size_lbl_->set_text(std::to_string(text_size_));
}

// ---- Signature -----------------------------------------------------------------------------------

void PDFMarkupViewer::_upload_signature() {
  auto path = tk::dialogs().open_file(
      *this, "Select signature image",
      {{"Images", {"*.png", "*.jpg", "*.jpeg", "*.webp", "*.bmp", "*.tif", "*.tiff"}}, {"All files", {"*.*"}}});
  if (!path) return;
  _load_signature_file(*path, true);
}

void PDFMarkupViewer::_load_signature_file(const fs::path& path, bool user_asked) {
  Bytes png;
  RgbaImage img;
  try {
    png = extract_ink_signature(read_signature_image(path), 900, sig_color_);
    img = decode_rgba(png);
  } catch (const std::exception& e) {
    // Errors are reported only when the user asked; the silent restore at start-up fails without a
    // message.
    if (user_asked) status_text(std::string("\u26A0 Could not preview: ") + e.what(), STATUS_RED);
    return;
  }
  // Reached only after extraction and decoding succeed, so a bad file leaves the previous
  // signature in use.
  sig_path_ = path.string();
  sig_png_ = std::move(png);
  sig_w_ = img.w;
  sig_h_ = img.h;
  show_preview();
  sig_name_lbl_->set_text(file_name(sig_path_));
  sig_name_lbl_->configure({"-fg", "#222"});
  // Every successful load goes to history, including loads from history and at start-up.
  _push_sig_history(sig_path_);
  status_text("Signature ready \u2014 click on the page to place it", STATUS_GREEN);
}

void PDFMarkupViewer::show_preview() {
  RgbaImage img = decode_rgba(sig_png_);
  // Shrinks to fit 220 by 80 pixels and never enlarges; e.g. 1100x200 gives s = min(1, 0.2, 0.4) =
  // 0.2, about 220x40.
  double s = std::min({1.0, 220.0 / std::max(img.w, 1), 80.0 / std::max(img.h, 1)});
  // Each side is at least one pixel.
  if (s < 1.0) img = resample_lanczos(img, std::max(1, static_cast<int>(img.w * s)), std::max(1, static_cast<int>(img.h * s)));
  // Made once and reused for every later preview.
  if (!preview_photo_) preview_photo_ = std::make_unique<tk::Photo>();
  preview_photo_->put_rgba(img.px.data(), img.w, img.h, img.w * 4);
  // Clears the label's text so only the image shows.
  preview_lbl_->configure({"-image", preview_photo_->name(), "-text", ""});
}

// ---- Pointer -------------------------------------------------------------------------------------

void PDFMarkupViewer::_on_press(double wx, double wy) {
  tk::Canvas& c = view_->canvas();
  // canvasx/canvasy add the canvas's scroll offset; the band works in canvas points, placement in
  // page points.
  double cx = c.canvasx(wx), cy = c.canvasy(wy);
  drag_start_ = {cx, cy};
  auto [px, py] = _canvas_to_pdf(cx, cy);
  place_anchor_ = PagePoint{px, py};
  tk::Interp& in = tk::Interp::get();
  if (tool_ == Tool::Underline || tool_ == Tool::Highlight) {
    // Underline and highlight show a zero-size band at once, which _on_motion stretches.
    drag_rect_ = in.str({c.path(), "create", "rectangle", cx, cy, cx, cy, "-outline", "#e67e22", "-width", 2, "-dash",
                         tk::Word(std::vector<std::string>{"4", "2"})});
  } else if (tool_ == Tool::Pan) {
    // Pan uses the canvas's own scan mark and dragto with window coordinates.
    in.try_call({c.path(), "scan", "mark", static_cast<int>(wx), static_cast<int>(wy)});
  }
}

void PDFMarkupViewer::_on_motion(double wx, double wy) {
  tk::Canvas& c = view_->canvas();
  tk::Interp& in = tk::Interp::get();
  if (tool_ == Tool::Pan) {
    // Gain 1 moves the content exactly as far as the pointer.
    in.try_call({c.path(), "scan", "dragto", static_cast<int>(wx), static_cast<int>(wy), 1});
    return;
  }
  if (!drag_start_) return;
  double cx = c.canvasx(wx), cy = c.canvasy(wy);
  if (!drag_rect_.empty()) {
    in.try_call({c.path(), "coords", drag_rect_, drag_start_->first, drag_start_->second, cx, cy});
  } else if (tool_ == Tool::Sign && !sig_png_.empty()) {
    drag_rect_ = in.str({c.path(), "create", "rectangle", drag_start_->first, drag_start_->second, cx, cy, "-outline",
                         "#1565C0", "-width", 2, "-dash", tk::Word(std::vector<std::string>{"3", "2"})});
  }
}

void PDFMarkupViewer::_on_release(double wx, double wy) {
  tk::Canvas& c = view_->canvas();
  // The band goes whatever the tool, before any placement.
  if (!drag_rect_.empty()) {
    tk::Interp::get().try_call({c.path(), "delete", drag_rect_});
    drag_rect_.clear();
  }
  // A release without a recorded press, or with the pan tool, just clears the gesture.
  if (tool_ == Tool::Pan || !drag_start_ || !place_anchor_) {
    drag_start_.reset();
    place_anchor_.reset();
    return;
  }
  PagePoint p = *place_anchor_;
  auto [ex, ey] = _canvas_to_pdf(c.canvasx(wx), c.canvasy(wy));
  drag_start_.reset();
  place_anchor_.reset();
  MarkRect box = pdf::page_box(doc_, current_page);
  // The press must land on the page; only the release point is pulled inside it.
  if (!inside(box, p)) {
    status_text(OUTSIDE_PAGE, STATUS_ORANGE);
    return;
  }
  PagePoint e = clamp_into(box, {ex, ey});
  switch (tool_) {
    case Tool::Sign:
      _place_signature(p, e);
      break;
    case Tool::Text:
      _place_text(p);
      break;
    case Tool::Underline:
      _place_mark(pdf::TextMark::Underline, p, e);
      break;
    case Tool::Highlight:
      _place_mark(pdf::TextMark::Highlight, p, e);
      break;
    case Tool::Pan:
      break;
  }
}

// ---- Placing -------------------------------------------------------------------------------------

void PDFMarkupViewer::set_dirty_mark() {
  // Marks the base editor dirty and shows the marker.
  mark_dirty();
  dirty_lbl_->set_text(DIRTY_TEXT);
}

void PDFMarkupViewer::_place_signature(PagePoint p, PagePoint e) {
  if (sig_png_.empty()) {
    tk::dialogs().warning(*this, "No signature", "Upload a signature image first (or load one from history).");
    return;
  }
  MarkRect r = signature_rect(p, e, sig_scale_, sig_w_, sig_h_);
  // A drag counts only when both width and height exceed SIG_DRAG_MIN; a click, or a drag along
  // one axis, counts as a click.
  bool clicked = !(std::fabs(e.x - p.x) > SIG_DRAG_MIN && std::fabs(e.y - p.y) > SIG_DRAG_MIN);
  // A clicked signature is moved to lie fully on the page; a dragged rectangle is built from the
  // already clamped end point.
  if (clicked) r = keep_inside(pdf::page_box(doc_, current_page), r);
  try {
    pdf::place_image(doc_, current_page, r, sig_png_);
  } catch (const std::exception& e) {
    status_text(std::string("Signature not placed: ") + e.what(), STATUS_RED);
    return;
  }
  // Dirty first, then preferences are saved and the page re-renders to show the new image.
  set_dirty_mark();
  _remember_prefs();
  view_->render();
  status_text("Signature placed on page " + std::to_string(current_page + 1) + " \u2014 Save PDF when done",
              STATUS_GREEN);
}

void PDFMarkupViewer::_place_text(PagePoint p) {
  std::string t = text::trim(text_box_->text());
  // With the box empty the user is asked, and the answer is put into the box so the next click
  // reuses it.
  if (t.empty()) {
    auto answer = tk::dialogs().ask_text(*this, "Add text", "Enter text to place:");
    if (!answer || text::trim(*answer).empty()) return;
    t = text::trim(*answer);
    set_text_box(t);
  }
  // One baseline per line, starting from the click point at the current font size.
  auto lines = text_lines(t);
  try {
    pdf::place_text_lines(doc_, current_page, lines, text_baselines(p, text_size_, lines.size()), text_size_,
                          text_color_);
  } catch (const std::exception& e) {
    status_text(e.what(), STATUS_RED);
    return;
  }
  set_dirty_mark();
  // History and preferences change only after the text was written to the page.
  _push_text_history(t);
  _remember_prefs();
  view_->render();
  status_text("Text placed \u2014 Save PDF when done", STATUS_GREEN);
}

void PDFMarkupViewer::_place_mark(pdf::TextMark kind, PagePoint p, PagePoint e) {
  MarkRect box = pdf::page_box(doc_, current_page);
  MarkRect r = mark_rect(kind, p, e);
  // A click near the edge would reach past it: the mark ends at the page's edge.
  r.x1 = std::min(r.x1, box.x1);
  r.y1 = std::min(r.y1, box.y1);
  try {
    pdf::add_text_mark(doc_, current_page, kind, r, mark_color_);
  } catch (const std::exception& ex) {
    status_text(std::string("Mark not placed: ") + ex.what(), STATUS_RED);
    return;
  }
  set_dirty_mark();
  view_->render();
  status_text(kind_added(kind, current_page + 1), STATUS_GREEN);
}

// ---- History -------------------------------------------------------------------------------------

void PDFMarkupViewer::_push_sig_history(const std::string& path) {
  // Stores the path with the current ink colour and scale, then rebuilds the history boxes.
  history_->push_signature(path, sig_color_, sig_scale_);
  _refresh_history_combos();
}

void PDFMarkupViewer::_push_text_history(const std::string& t) {
  history_->push_text(t, text_color_, text_size_);
  _refresh_history_combos();
}

void PDFMarkupViewer::_remember_prefs() {
  // Colours are kept by their box names, not RGB values.
  history_->remember({sig_path_, ink_box_->get(), text_color_box_->get(), text_box_->text(), sig_scale_, text_size_});
}

void PDFMarkupViewer::_restore_last_prefs() {
  LastChoices last = history_->last();
  // Only preset names are restored; any other stored name leaves the defaults.
  if (auto c = preset_color(last.sig_color_name)) {
    ink_box_->set(last.sig_color_name);
    sig_color_ = *c;
    repaint_swatch();
  }
  if (auto c = preset_color(last.text_color_name)) {
    text_color_box_->set(last.text_color_name);
    text_color_ = *c;
  }
  // The last signature reloads only if its file still exists, and silently.
  if (is_regular_file_path(last.sig_path)) _load_signature_file(last.sig_path, false);
  if (!text::trim(last.text).empty()) set_text_box(last.text);
}

void PDFMarkupViewer::_refresh_history_combos() {
  auto fill = [](tk::ComboBox& box, const std::vector<std::string>& labels) {
    // With no entries the box offers only "(none)" and keeps whatever text it showed.
    if (labels.empty()) {
      box.set_values({"(none)"});
      return;
    }
    box.set_values(labels);
    box.set(labels.front());
  };
  fill(*sig_hist_box_, history_->signature_labels());
  fill(*txt_hist_box_, history_->text_labels());
}

void PDFMarkupViewer::_load_sig_history() {
  auto entry = history_->signature_for_label(sig_hist_box_->get());
  if (!entry) return;
  // A history entry whose file has gone is refused with a warning.
  if (!is_regular_file_path(entry->path)) {
    tk::dialogs().warning(*this, "Missing file", "Signature file not found:\n" + entry->path);
    return;
  }
  // Colour is set before loading so the ink is extracted in the stored colour.
  if (entry->color) {
    sig_color_ = *entry->color;
    repaint_swatch();
  }
  // A stored scale of 0 leaves the current scale as it is.
  if (entry->scale != 0) {
    sig_slider_->set(entry->scale * 100);
    _set_sig_scale(entry->scale * 100);
    // The label is set through _set_sig_scale, then sig_scale_ takes the stored value as it is.
    sig_scale_ = entry->scale;
  }
  _load_signature_file(entry->path, true);
}

void PDFMarkupViewer::_load_txt_history() {
  auto entry = history_->text_for_label(txt_hist_box_->get());
  if (!entry) return;
  set_text_box(entry->text);
  if (entry->color) text_color_ = *entry->color;
  // A stored size of 0 keeps the current font size.
  if (entry->size != 0) {
    text_slider_->set(entry->size);
    _set_text_size(entry->size);
  }
}

// ---- Contract ------------------------------------------------------------------------------------

Bytes PDFMarkupViewer::document_bytes() { return doc_.save(); }

void PDFMarkupViewer::close_document() { doc_.reset(); }

// Clears the marker and saves the current choices after each save.
void PDFMarkupViewer::after_save(bool, const fs::path&) {
  dirty_lbl_->set_text("");
  _remember_prefs();
}

void PDFMarkupViewer::set_text_box(const std::string& text) {
  // The user's own text goes in as it is: characters the screen has no glyph for still reach the page.
  tk::Interp& in = tk::Interp::get();
  // Replaces the whole content, from the first character to the end.
  in.call({text_box_->text_path(), "delete", "1.0", "end"});
  in.call({text_box_->text_path(), "insert", "1.0", text});
}

// Sends every message of this editor through the base editor's status line.
void PDFMarkupViewer::status_text(const std::string& text, const std::string& colour) { set_status(text, colour); }

}  // namespace vellora::app
