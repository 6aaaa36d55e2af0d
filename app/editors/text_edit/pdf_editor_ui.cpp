/*
 * Puts the inline text editor on screen and serves as the TextEditScreen that TextEditSession
 * drives: toolbar, single-page view, status row, the entry laid over a clicked unit, and dialogs.
 * Clicks, keys and buttons go to the session; the session calls back into render_page, show_entry,
 * set_status and the rest. Whole-document OCR runs on a worker thread that stores its outcome in a
 * shared OcrRun under a mutex. The UI polls for it every 100 ms and meanwhile shows a cached
 * picture of the page. The liveness life_ tags delayed calls, the poll timer and worker posts, so
 * ending it stops them.
 */
#include "app/editors/text_edit/pdf_editor_ui.h"

#include <map>
#include <mutex>

#include "app/editors/editor_modes.h"
#include "services/desktop/ui_theme.h"
#include "widgets/dialogs.h"
#include "widgets/fonts.h"
#include "widgets/worker.h"

namespace vellora::app {

namespace {

// Registers the "edit" mode with a factory that builds this editor; the constructor names the flag
// so the variable is used.
const bool registered = register_editor_mode(
    {"edit", "Edit text", 78, 0, [](const tk::Widget& host, EditorContext ctx) -> std::unique_ptr<DocumentEditor> {
       return std::make_unique<PDFInlineEditor>(host, std::move(ctx));
     }});

// A plain Tk entry: the inline editor sets its font, colours and border itself.
class PlainEntry : public tk::Widget {
 public:
  // An unstyled Tk entry; get and set talk to Tk directly, and set replaces the whole content.
  PlainEntry(const tk::Widget& parent, const tk::Words& options) : tk::Widget(parent, "entry", options) {}
  std::string get() const { return tk::Interp::get().str({path(), "get"}); }
  void set(const std::string& text) {
    tk::Interp& in = tk::Interp::get();
    in.call({path(), "delete", 0, "end"});
    in.call({path(), "insert", 0, text});
  }
};

// Asked once per process and cached, so fonts installed while running are not seen.
const std::vector<std::string>& installed_families() {
  static const std::vector<std::string> families = tk::Interp::get().list({"font", "families"});
  return families;
}

// Unparseable text reads as 0.
double to_double(const std::string& s) {
  try {
    return std::stod(s);
  } catch (...) {
    return 0;
  }
}

// A bold or plain toolbar button on the given background with a darkened shade and white text.
tk::ButtonStyle coloured(const std::string& bg, bool bold = false) {
  return tk::ButtonStyle{bg, darken_hex(bg), "#ffffff", 11, bold, 0, 28};
}

}  // namespace

// Shared by the worker and the UI thread; the outcome is written once under m and taken by
// poll_ocr_all.
struct PDFInlineEditor::OcrRun {
  std::mutex m;
  std::optional<OcrAllOutcome> outcome;
};

// The order matters: the session needs the document, and load_page(0) needs the view that build
// creates, because it renders and sets labels.
PDFInlineEditor::PDFInlineEditor(const tk::Widget& master, EditorContext ctx)
    : DocumentEditor(master, std::move(ctx), "edit") {
  (void)registered;
  pdf_doc_ = std::make_unique<EditablePdf>(context().pdf_path);
  page_count_ = pdf_doc_->page_count();
  session_ = std::make_unique<TextEditSession>(*pdf_doc_, static_cast<TextEditScreen&>(*this));
  build();
  session_->load_page(0);
}

// Ending the liveness first keeps pending timers and posts from reaching a destroyed editor.
PDFInlineEditor::~PDFInlineEditor() { life_.end(); }

void PDFInlineEditor::build() {
  const Theme& th = get_theme();
  tk::Interp& in = tk::Interp::get();
  in.call({"grid", "columnconfigure", path(), 0, "-weight", 1});
  // Row 1, the page view, takes the spare height.
  in.call({"grid", "rowconfigure", path(), 1, "-weight", 1});

  bar_ = std::make_unique<tk::Frame>(*this, tk::FrameStyle{});
  bar_->grid({"-row", 0, "-column", 0, "-sticky", "ew"});
  tk::Frame& tools = build_bar_rows(*bar_);

  auto add_button = [&](const std::string& text, std::function<void()> fn, const tk::ButtonStyle& style) {
    auto b = std::make_unique<tk::Button>(tools, text, std::move(fn), style);
    b->pack({"-side", "left", "-padx", 1, "-pady", 6});
    widgets_.push_back(std::move(b));
  };
  auto add_label = [&](const std::string& text, const tk::TextStyle& style) {
    auto l = std::make_unique<tk::Label>(tools, text, style);
    l->pack({"-side", "left", "-padx", 2});
    tk::Label* raw = l.get();
    widgets_.push_back(std::move(l));
    return raw;
  };
  tk::ButtonStyle plain = tk::ButtonStyles::plain();
  plain.height = 28;
  plain.size = 11;
  tk::TextStyle text_style;
  text_style.size = 11;

  page_lbl_ = std::make_unique<tk::Label>(tools, "Page 1", text_style);
  page_lbl_->pack({"-side", "left", "-padx", 3});
  add_button("\u25c0 Prev", [this] { session_->prev_page(); }, plain);
  add_button("Next \u25b6", [this] { session_->next_page(); }, plain);
  add_label("Go:", text_style);
  auto entry = std::make_unique<PlainEntry>(tools, tk::Words{"-width", 4, "-justify", "center", "-font", tk::font(11)});
  entry->pack({"-side", "left", "-padx", 2});
  entry->bind_and_stop("<Return>", [this](const std::vector<std::string>&) { go(); });
  page_entry_ = entry.get();
  widgets_.push_back(std::move(entry));
  add_button("Go", [this] { go(); }, plain);
  add_button("OCR page", [this] { _ocr_current_page(); }, coloured(STATUS_BLUE, true));
  add_button("OCR all", [this] { _ocr_all_pages(); }, coloured("#455A64", true));
  // Toggling the boxes redraws the page, so draw_units runs again with the new setting.
  boxes_ = std::make_unique<tk::CheckBox>(tools, "Boxes", true, [this](bool) {
    if (view_) view_->render();
  });
  boxes_->pack({"-side", "left", "-padx", 2});
  add_label("Zoom", text_style);
  // Each zoom button first asks the session, which refuses while busy and applies an open edit
  // before the page changes.
  auto zoom = [this](void (tk::SinglePageView::*command)()) {
    return [this, command] {
      if (session_->before_zoom()) (view_.get()->*command)();
    };
  };
  add_button("\u2212", zoom(&tk::SinglePageView::zoom_out), plain);
  tk::TextStyle zs = text_style;
  zs.fg = th.accent;
  zs.bold = true;
  zoom_lbl_ = std::make_unique<tk::Label>(tools, "Fit", zs);
  zoom_lbl_->pack({"-side", "left", "-padx", 2});
  add_button("+", zoom(&tk::SinglePageView::zoom_in), plain);
  add_button("Fit", zoom(&tk::SinglePageView::zoom_fit), plain);
  add_button("100%", zoom(&tk::SinglePageView::zoom_actual), plain);
  tk::PageViewLimits limits;
  limits.zoom_min = 0.35;
  limits.zoom_max = 4.0;
  limits.zoom_step = 0.2;
  limits.double_step_above = 0;
  view_ = std::make_unique<tk::SinglePageView>(*this, page_source(), limits);
  view_->grid({"-row", 1, "-column", 0, "-sticky", "nsew"});
  view_->canvas().configure({"-cursor", "xterm", "-highlightthickness", 0});
  view_->bind_zoom_keys(*this);
  // A redraw wipes the canvas, so any open entry is dropped, unapplied, and the boxes are drawn
  // again; the zoom is remembered so a refused zoom can go back to it.
  view_->on_render = [this](int) {
    session_->drop_entry();
    draw_units();
    zoom_lbl_->set_text(view_->zoom_label());
    zoom_before_ = view_->zoom();
  };
  view_->on_zoom = [this](tk::ZoomCommand) {
    // Zoom keys bypass the buttons, so the busy check is repeated here and the zoom is undone.
    if (session_->refuse_while_busy()) {
      view_->set_zoom(zoom_before_);  // the page stays as it is until the worker is done
      return;
    }
    session_->commit_span_edit();
    zoom_lbl_->set_text(view_->zoom_label());
  };
  // Tk passes window coordinates as text; on_canvas_click turns them into page points.
  view_->canvas().bind("<Button-1>", [this](const std::vector<std::string>& a) {
    on_canvas_click(to_double(a.at(0)), to_double(a.at(1)));
  }, {"%x", "%y"});

  tk::TextStyle ss;
  ss.size = 11;
  ss.fg = "gray";
  // The status line with the hint at its right: packed, so a long status never runs under the hint.
  auto status_row = std::make_unique<tk::Frame>(*this, tk::FrameStyle{});
  status_row->grid({"-row", 2, "-column", 0, "-sticky", "ew", "-padx", 8, "-pady", 4});
  tk::TextStyle hint;
  hint.size = 10;
  hint.fg = "gray";
  auto hint_lbl = std::make_unique<tk::Label>(*status_row, "Scanned tables \u2192 OCR page first \u00b7 then click blue boxes", hint);
  hint_lbl->pack({"-side", "right"});
  status_ = std::make_unique<tk::Label>(*status_row, "Ready \u2014 click text to edit \u00b7 Zoom \u2212/+ / Fit / 100%", ss);
  status_->pack({"-side", "left", "-fill", "x", "-expand", 1});
  widgets_.push_back(std::move(hint_lbl));
  widgets_.push_back(std::move(status_row));
  attach_status_label(status_.get());
}

tk::PageSource PDFInlineEditor::page_source() {
  // While the whole-document OCR owns the document, the view keeps showing the picture it had.
  tk::PageSource s;
  s.page_count = [this] { return page_count_; };
  s.page_size = [this](int i) {
    // The cached size is used for any index asked, since only the page shown when OCR began was
    // captured.
    if (session_ && session_->busy() && last_size_) return last_size_->second;
    return pdf_doc_->page_size(i);
  };
  s.render = [this](int i, double scale) {
    if (session_ && session_->busy() && last_image_) return *last_image_;
    return pdf_doc_->page_image(i, scale);
  };
  return s;
}

// Finds a button by its shown text, first among the contract's buttons and then the toolbar's;
// nullptr when none matches.
tk::Button* PDFInlineEditor::button(const std::string& text) {
  for (auto* b : {back_button(), save_button(), save_as_button(), apply_button()})
    if (b && b->text() == tk::displayable(text)) return b;
  for (auto& w : widgets_)
    if (auto* b = dynamic_cast<tk::Button*>(w.get()); b && b->text() == tk::displayable(text)) return b;
  return nullptr;
}

std::pair<double, double> PDFInlineEditor::unit_centre_on_canvas(const EditUnit& unit) const {
  return view_->page_to_canvas((unit.bbox.x0 + unit.bbox.x1) / 2, (unit.bbox.y0 + unit.bbox.y1) / 2);
}

void PDFInlineEditor::go() {
  std::string typed = tk::Interp::get().str({page_entry_->path(), "get"});
  session_->go_to(typed);
}

void PDFInlineEditor::on_canvas_click(double window_x, double window_y) {
  // canvasx and canvasy add the scroll offset before converting to page points.
  double cx = view_->canvas().canvasx(window_x), cy = view_->canvas().canvasy(window_y);
  auto [x, y] = view_->canvas_to_page(cx, cy);
  session_->click(x, y);
}

void PDFInlineEditor::draw_units() {
  tk::Canvas& c = view_->canvas();
  tk::Interp& in = tk::Interp::get();
  bool show = boxes_ && boxes_->checked();
  for (const auto& u : session_->spans()) {
    auto [x0, y0] = view_->page_to_canvas(u.bbox.x0, u.bbox.y0);
    auto [x1, y1] = view_->page_to_canvas(u.bbox.x1, u.bbox.y1);
    // Boxes are padded by 3 canvas pixels and tagged by unit index; with the check off they are
    // drawn with no outline and width 0.
    std::string id = c.create_rectangle(x0 - 3, y0 - 3, x1 + 3, y1 + 3, "", show ? "#1E88E5" : "",
                                        {"span", "span_" + std::to_string(u.index)});
    in.call({c.path(), "itemconfigure", id, "-width", show ? 2 : 0});
  }
  // Only a page with no units gets the scan hint.
  if (!session_->spans().empty()) return;
  auto [ox, oy] = view_->raster_origin();
  int rw = view_->raster_size().first;
  // The hint box ends at 520 pixels from the raster origin or 20 short of the raster's width,
  // whichever is less.
  std::string r = c.create_rectangle(ox + 20, oy + 40, ox + std::min(rw - 20, 520), oy + 120, "#fff8e1", "#f9a825",
                                     {"scan_hint"});
  in.call({c.path(), "itemconfigure", r, "-width", 2});
  c.create_text(ox + 36, oy + 80,
                "This page has no editable text (scan / image).\nClick  \u201cOCR page\u201d  in the toolbar to make "
                "table cells editable,\nthen click a blue box and press Enter to save the change.",
                tk::font(11), "#5d4037", "w", {"scan_hint"});
}

// ---- TextEditScreen --------------------------------------------------------------------------------

void PDFInlineEditor::render_page() { view_->show_page(session_->current_page()); }

void PDFInlineEditor::set_page_label(int page_index, int count) {
  current_page = page_index;
  page_lbl_->set_text("Page " + std::to_string(page_index + 1) + " of " + std::to_string(count));
  // page_entry_ was created as a PlainEntry in build, so the cast holds.
  static_cast<PlainEntry*>(page_entry_)->set(std::to_string(page_index + 1));
}

std::string PDFInlineEditor::zoom_label() { return view_ ? view_->zoom_label() : "Fit"; }

void PDFInlineEditor::show_entry(const EditUnit& unit) {
  // Only one entry exists at a time.
  remove_entry();
  tk::Canvas& c = view_->canvas();
  tk::Interp& in = tk::Interp::get();
  auto [x0, y0] = view_->page_to_canvas(unit.bbox.x0, unit.bbox.y0);
  auto [x1, y1] = view_->page_to_canvas(unit.bbox.x1, unit.bbox.y1);
  EntryPlace place = entry_place({x0, y0, x1, y1}, c.width());
  EntryStyle style = entry_style(unit, view_->scale(), installed_families());
  // An empty family means no installed match, so the UI font is used.
  std::string family = style.family.empty() ? tk::ui_font_family() : style.family;
  std::string accent = get_theme().accent;
  auto e = std::make_unique<PlainEntry>(
      c, tk::Words{"-font", std::vector<std::string>{family, std::to_string(style.size)}, "-foreground", style.colour,
                   "-insertbackground", style.colour, "-background", "#FFFDE7", "-relief", "solid", "-borderwidth", 1,
                   "-highlightthickness", 1, "-highlightcolor", accent, "-highlightbackground", accent});
  e->set(unit.text);
  // All text is selected with the cursor at the end, so typing replaces the unit's text at once.
  in.call({e->path(), "selection", "range", 0, "end"});
  in.call({e->path(), "icursor", "end"});
  // The entry and its frame carry the "editor" and "editor_highlight" tags so remove_entry can
  // delete both by tag.
  in.call({c.path(), "create", "window", place.x, place.y, "-window", e->path(), "-anchor", "nw", "-width",
           place.width, "-height", place.height, "-tags", "editor"});
  std::string frame = c.create_rectangle(place.frame.x0, place.frame.y0, place.frame.x1, place.frame.y1, "", accent,
                                         {"editor_highlight"});
  in.call({c.path(), "itemconfigure", frame, "-width", 2});
  e->bind_and_stop("<Return>", [this](const std::vector<std::string>&) { session_->commit_span_edit(); });
  e->bind_and_stop("<KP_Enter>", [this](const std::vector<std::string>&) { session_->commit_span_edit(); });
  e->bind_and_stop("<Escape>", [this](const std::vector<std::string>&) { session_->cancel_editor(); });
  // Focus loss only schedules a delayed commit, so a click on another box can still be handled
  // first.
  e->bind("<FocusOut>", [this](const std::vector<std::string>&) { session_->entry_focus_lost(); });
  entry_ = std::move(e);
  in.try_call({"focus", "-force", entry_->path()});
}

void PDFInlineEditor::remove_entry() {
  if (!entry_) return;
  // entry_ is cleared before Tk moves the focus, so the FocusOut this causes finds no entry; the
  // widget itself is destroyed after its canvas items are gone.
  std::unique_ptr<tk::Widget> gone = std::move(entry_);
  tk::Interp& in = tk::Interp::get();
  in.try_call({view_->canvas().path(), "delete", "editor", "editor_highlight"});
  in.try_call({"focus", view_->canvas().path()});
  gone.reset();
}

std::string PDFInlineEditor::entry_text() { return entry_ ? static_cast<PlainEntry*>(entry_.get())->get() : ""; }

void PDFInlineEditor::set_status(const std::string& text, const std::string& colour) {
  DocumentEditor::set_status(tk::displayable(text), colour);
}

// Flushes pending redraws so a status set just before a long blocking step is visible.
void PDFInlineEditor::paint_now() { tk::Interp::get().try_call({"update", "idletasks"}); }

void PDFInlineEditor::after(int delay_ms, std::function<void()> fn) {
  // The editor's liveness ends when it closes its document, so a late commit finds nothing to do.
  tk::after(delay_ms, life_.token(), std::move(fn));
}

void PDFInlineEditor::error_box(const std::string& title, const std::string& message) {
  tk::dialogs().error(*this, title, message);
}
void PDFInlineEditor::warning_box(const std::string& title, const std::string& message) {
  tk::dialogs().warning(*this, title, message);
}
void PDFInlineEditor::info_box(const std::string& title, const std::string& message) {
  tk::dialogs().info(*this, title, message);
}
bool PDFInlineEditor::ask_yes_no(const std::string& title, const std::string& message) {
  return tk::dialogs().ask_yes_no(*this, title, message);
}

void PDFInlineEditor::document_changed() { mark_dirty(); }

// ---- OCR -------------------------------------------------------------------------------------------

void PDFInlineEditor::_ocr_current_page() { session_->ocr_current_page(); }

// A second run while one is busy is refused with a status.
void PDFInlineEditor::_ocr_all_pages() {
  if (session_->busy()) {
    session_->refuse_while_busy();
    return;
  }
  // What the view shows while the worker owns the document: the page as it is now.
  pdf::PageSize size = pdf_doc_->page_size(session_->current_page());
  // Captured before begin_ocr_all sets the busy flag, while the document may still be read; if the
  // user declines, the cache is not installed.
  pdf::PageImage image = pdf_doc_->page_image(session_->current_page(), view_->scale());
  if (!session_->begin_ocr_all()) return;
  last_size_ = std::make_pair(session_->current_page(), size);
  last_image_ = std::move(image);
  auto run = std::make_shared<OcrRun>();
  ocr_run_ = run;
  EditablePdf* doc = pdf_doc_.get();
  TextEditSession* session = session_.get();
  tk::Token alive = life_.token();
  long long pages = page_count_;
  // The worker gets raw pointers to the document and session; progress reaches the session only
  // through posts carrying the liveness token.
  tk::worker_port().start([run, doc, session, alive, pages] {
    OcrAllOutcome out = run_ocr_all([doc](const ProgressCb& p) { return doc->ocr_pages(p); }, pages,
                                    [session, alive](long long k, long long n, const std::string& w, const std::string& d) {
                                      tk::worker_port().post(alive, [session, k, n, w, d] {
                                        session->ocr_progress(k, n, w, d);
                                      });
                                    });
    // The outcome is stored last, under the lock, for poll_ocr_all to take.
    std::lock_guard lock(run->m);
    run->outcome = std::move(out);
  });
  poll_ocr_all();
}

void PDFInlineEditor::poll_ocr_all() {
  if (!ocr_run_) return;
  std::optional<OcrAllOutcome> done;
  {
    std::lock_guard lock(ocr_run_->m);
    // Swapping leaves the shared slot empty, so an outcome is handled once.
    done.swap(ocr_run_->outcome);
  }
  if (!done) {
    // Not done yet: poll again in 100 ms, on a timer tied to the editor's liveness.
    ocr_poll_ = tk::Timer(100, life_.token(), [this] { poll_ocr_all(); });
    return;
  }
  ocr_run_.reset();
  // The cache is cleared before finishing, so the reload in finish_ocr_all renders the real,
  // updated page.
  last_image_.reset();
  last_size_.reset();
  session_->finish_ocr_all(*done);
}

// ---- The contract ----------------------------------------------------------------------------------

Bytes PDFInlineEditor::document_bytes() {
  try {
    // When the cleaned save throws, fallback_bytes is used instead.
    return pdf_doc_->to_bytes();
  } catch (const std::exception&) {
    // The cleaned save failed on this document's content: the plain one keeps the edits.
    return pdf_doc_->fallback_bytes();
  }
}

void PDFInlineEditor::prepare_save() { session_->prepare_save(); }

void PDFInlineEditor::close_document() {
  // Dropped, not applied: leaving without saving gives up an edit still being typed.
  session_->drop_entry();
  // Ends the liveness before closing, so no scheduled commit or OCR poll touches the closed
  // document.
  life_.end();
  pdf_doc_->close();
}

// The dirty flag is cleared after either Save or Save As.
void PDFInlineEditor::after_save(bool, const std::filesystem::path&) { session_->set_dirty(false); }

int PDFInlineEditor::page_count() const { return page_count_; }

// Before the session exists nothing is busy.
bool PDFInlineEditor::refuse_while_busy() { return session_ && session_->refuse_while_busy(); }

}  // namespace vellora::app
