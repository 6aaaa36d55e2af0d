/*
 * Provides the bookmarks editor mode. A page view takes the left side, where clicking adds a
 * bookmark for the shown page, and a side panel lists the outline rows with rename, level, move,
 * delete, fill and clear actions plus a court-index import. The editor works on a decrypted copy
 * of the PDF bytes held in plain_, opens doc_ from those bytes for display, and keeps the outline
 * in rows_. Each edit marks the editor dirty, refreshes the list and rerenders the page so its
 * badge is redrawn. An index import parses and previews on a worker, asks the user to confirm, and
 * may then build new bytes on a worker too; each stage posts its result back under the editor's
 * token. IndexTextDialog is the modal paste window, reachable through one global pointer while it
 * exists.
 */
#include "app/editors/bookmarks/bookmark_editor_ui.h"

#include <algorithm>

#include "app/editors/bookmarks/bookmarks_logic.h"
#include "app/editors/editor_document.h"
#include "app/editors/editor_modes.h"
#include "services/core/files.h"
#include "services/core/text.h"
#include "services/desktop/ui_theme.h"
#include "services/ops/bookmarks.h"
#include "services/ops/court_index_sources.h"
#include "widgets/dialogs.h"
#include "widgets/worker.h"

namespace vellora::app {

namespace fs = std::filesystem;

namespace {

// Registers the mode during static initialisation with a factory that builds a BookmarkEditor; the
// constructor names `registered` so the variable stays referenced.
const bool registered = register_editor_mode(
    {"bookmarks", "Bookmarks", 84, 1, [](const tk::Widget& host, EditorContext ctx) -> std::unique_ptr<DocumentEditor> {
       return std::make_unique<BookmarkEditor>(host, std::move(ctx));
     }});

const std::string RED = "#c0392b";
const std::string BLUE = "#1E88E5";
const std::string BADGE_FILL = "#8B0000";

// Points at the paste dialog that is open now; it is set by that dialog's constructor and cleared
// by its destructor only when it still points at that dialog.
IndexTextDialog* g_active_paste = nullptr;

// Turns the index file type list into the form the open-file dialog takes.
tk::FileTypes file_types(const IndexFileTypes& types) { return tk::FileTypes(types.begin(), types.end()); }

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Paste window

IndexTextDialog::IndexTextDialog(const tk::Widget& parent) : tk::ModalDialog(parent, "Paste index text") {
  const Theme& th = get_theme();
  tk::TextStyle hs;
  hs.size = 13;
  hs.bold = true;
  heading_ = std::make_unique<tk::Label>(body(), "Paste index lines (one entry per line):", hs);
  heading_->pack({"-anchor", "w"});
  tk::TextStyle es;
  es.size = 11;
  es.fg = "gray";
  example_ = std::make_unique<tk::Label>(body(),
                                         "Example (court index style):\n  BRIEF SYNOPSIS AND LIST OF DATES  06-10\n"
                                         "  CIVIL WRIT PETITION  11-41\n  ANNEXURE P-1 \u2026  42-45",
                                         es);
  example_->pack({"-anchor", "w", "-pady", tk::Word(std::vector<std::string>{"4", "6"})});
  // The button row is packed at the bottom before the text box is packed, so the box expands only
  // into the space left over and the buttons stay visible.
  buttons_ = std::make_unique<tk::Frame>(body(), tk::FrameStyle{});
  buttons_->pack({"-side", "bottom", "-fill", "x", "-pady", tk::Word(std::vector<std::string>{"8", "0"})});
  tk::ButtonStyle grey = tk::ButtonStyles::grey();
  cancel_ = std::make_unique<tk::Button>(*buttons_, "Cancel", [this] { _cancel(); }, grey);
  cancel_->pack({"-side", "right", "-padx", 4});
  use_ = std::make_unique<tk::Button>(*buttons_, "Use this index", [this] { _ok(); }, tk::ButtonStyles::accent());
  use_->pack({"-side", "right", "-padx", 4});
  tk::TextStyle ts;
  ts.size = 11;
  ts.bg = th.bg_input;
  box_ = std::make_unique<tk::TextBox>(body(), 488, 250, ts);
  tk::Interp::get().try_call({box_->text_path(), "configure", "-font", tk::mono_font(11), "-wrap", "word", "-height", 14,
                              "-highlightthickness", 1, "-highlightbackground", th.border, "-highlightcolor", th.accent});
  box_->pack({"-fill", "both", "-expand", 1});
  // Closing the window counts as cancel, so result_ ends up empty.
  on_close([this] { _cancel(); });
  g_active_paste = this;
}

IndexTextDialog::~IndexTextDialog() {
  if (g_active_paste == this) g_active_paste = nullptr;
}

IndexTextDialog* IndexTextDialog::active() { return g_active_paste; }

// Centres the window, moves focus into the text area after 100 ms, and returns result_ once run()
// returns; focus_job_ keeps the timer alive for the dialog's lifetime.
std::optional<std::string> IndexTextDialog::run_dialog() {
  center(520, 420);
  focus_job_ = tk::Timer(100, token(), [this] { tk::Interp::get().try_call({"focus", box_->text_path()}); });
  run();
  return result_;
}

void IndexTextDialog::_ok() {
  // The returned text always ends with a newline, whatever the user typed last.
  result_ = box_->text() + "\n";
  close();
}

void IndexTextDialog::_cancel() {
  result_.reset();
  close();
}

// ---------------------------------------------------------------------------------------------------
// Editor

BookmarkEditor::BookmarkEditor(const tk::Widget& master, EditorContext ctx)
    : DocumentEditor(master, std::move(ctx), "bookmarks") {
  (void)registered;
  // The file is read and decrypted with the context password once; doc_ is then opened from the
  // decrypted bytes with no password. plain_ is a shared pointer, so a worker can keep the bytes
  // it started with even if the editor swaps in new ones.
  plain_ = std::make_shared<const Bytes>(plain_bytes(read_file_bytes(context().pdf_path), context().password));
  doc_ = open_document_bytes(*plain_, "");
  Outline toc;
  try {
    toc = get_toc(*plain_);
  } catch (const std::exception&) {
    // An outline that cannot be read starts the editor with an empty list.
  }
  // Rows come from the document's outline, or start empty when reading it threw.
  rows_.replace(std::move(toc));
  build();
  refresh_list();
  // Shows the first page; _load_page does nothing for a document with no pages.
  _load_page(0);
}

BookmarkEditor::~BookmarkEditor() { alive_.end(); }

// Looks up a button by its label text in parts_; set_busy finds the import buttons this way.
tk::Button* BookmarkEditor::button(const std::string& text) { return parts_.button(text); }

void BookmarkEditor::build() {
  const Theme& th = get_theme();
  tk::Interp& in = tk::Interp::get();
  // The page view in column 0 and the side panel in column 1 share width 3 to 2, and only row 1
  // grows in height.
  in.call({"grid", "columnconfigure", path(), 0, "-weight", 3});
  in.call({"grid", "columnconfigure", path(), 1, "-weight", 2});
  in.call({"grid", "rowconfigure", path(), 1, "-weight", 1});


  top_ = std::make_unique<tk::Frame>(*this, tk::FrameStyle{th.bg_elevated});
  top_->grid({"-row", 0, "-column", 0, "-columnspan", 2, "-sticky", "ew"});
  tk::Frame& tools = build_bar_rows(*top_);
  tk::TextStyle ps;
  ps.size = 13;
  page_lbl_ = std::make_unique<tk::Label>(tools, "Page 1", ps);
  page_lbl_->pack({"-side", "left", "-padx", 8});
  tk::ButtonStyle plain = tk::ButtonStyles::plain();
  plain.height = 30;
  tk::ButtonStyle nav = plain;
  nav.width = 70;
  parts_.add_button(tools, "\u25c0 Prev", [this] { _prev_page(); }, nav)->pack({"-side", "left", "-padx", 2});
  parts_.add_button(tools, "Next \u25b6", [this] { _next_page(); }, nav)->pack({"-side", "left", "-padx", 2});
  parts_.add_label(tools, "Go:", {})->pack({"-side", "left", "-padx", tk::Word(std::vector<std::string>{"8", "2"})});
  page_entry_ = std::make_unique<tk::Entry>(tools, "", false, 5);
  page_entry_->configure({"-justify", "center"});
  page_entry_->pack({"-side", "left"});
  // Pressing Enter in the page field does the same as the Go button.
  page_entry_->bind("<Return>", [this](const auto&) { _goto_page(); });
  tk::ButtonStyle go = plain;
  go.width = 40;
  parts_.add_button(tools, "Go", [this] { _goto_page(); }, go)->pack({"-side", "left", "-padx", 2});
  tk::TextStyle hint;
  hint.size = 12;
  hint.fg = "gray";
  parts_.add_label(tools, "Click the page \u2192 type bookmark name", hint)->pack({"-side", "right", "-padx", 8});

  // The outline is edited here, not zoomed: the page always fits the canvas width.
  tk::PageViewLimits limits;
  limits.zoom_min = limits.zoom_max = 1.0;
  limits.double_step_above = 0;
  view_ = std::make_unique<tk::SinglePageView>(*this, tk::document_source(&doc_), limits);
  view_->grid({"-row", 1, "-column", 0, "-sticky", "nsew"});
  view_->canvas().configure({"-cursor", "hand2"});
  // Clicking anywhere on the page asks for a name for a bookmark on the page now shown.
  view_->canvas().bind("<Button-1>", [this](const auto&) { _add_for_current_page(); });
  view_->canvas().bind("<Double-Button-1>", [this](const auto&) { _add_for_current_page(); });
  // After each render the view calls draw_badge, so the bookmark badge is drawn again over the
  // fresh page image.
  view_->on_render = [this](int page) { draw_badge(page); };

  side_ = std::make_unique<tk::Frame>(*this, tk::FrameStyle{});
  side_->grid({"-row", 1, "-column", 1, "-sticky", "nsew", "-padx", 6, "-pady", 4});
  build_side_panel(*side_);

  status_row_ = std::make_unique<tk::Frame>(*this, tk::FrameStyle{});
  status_row_->grid({"-row", 2, "-column", 0, "-columnspan", 2, "-sticky", "ew"});
  // The progress bar is created but not packed; set_busy shows it only while work runs.
  progress_ = std::make_unique<tk::ProgressBar>(*status_row_, 160);
  tk::TextStyle ss;
  ss.fg = "gray";
  ss.size = 11;
  status_lbl_ = std::make_unique<tk::Label>(*status_row_, "Ready \u2014 click a page to add a bookmark", ss);
  status_lbl_->pack({"-side", "left", "-fill", "x", "-expand", 1, "-padx", 8});
  attach_status_label(status_lbl_.get());
}

void BookmarkEditor::build_side_panel(tk::Frame& side) {
  const Theme& th = get_theme();
  tk::Interp& in = tk::Interp::get();
  in.call({"grid", "columnconfigure", side.path(), 0, "-weight", 1});
  in.call({"grid", "rowconfigure", side.path(), 2, "-weight", 1});
  // Widgets handed to parts_.keep are owned by parts_, which returns a raw pointer for layout.
  auto add_frame = [&](tk::Widget& where, const std::string& bg = "") {
    return parts_.keep(std::make_unique<tk::Frame>(where, tk::FrameStyle{bg}));
  };
  // Builds a filled button style with white text, the given hover colour and width, and height 28.
  auto coloured = [](const std::string& colour, const std::string& hover, int width) {
    return tk::ButtonStyle{colour, hover, "#ffffff", 12, false, width, 28};
  };
  tk::ButtonStyle plain = tk::ButtonStyles::plain();
  plain.height = 28;
  auto sized = [&](int width) {
    tk::ButtonStyle s = plain;
    s.width = width;
    return s;
  };

  tk::TextStyle ts;
  ts.size = 14;
  ts.bold = true;
  ts.fg = th.accent;
  auto title = std::make_unique<tk::Label>(side, "Bookmarks / Outline", ts);
  title->grid({"-row", 0, "-column", 0, "-sticky", "w", "-pady", tk::Word(std::vector<std::string>{"2", "4"})});
  parts_.keep(std::move(title));

  tk::Frame* row1 = add_frame(side);
  row1->grid({"-row", 1, "-column", 0, "-sticky", "ew"});
  parts_.add_button(*row1, "\uff0b Bookmark this page", [this] { _add_for_current_page(); },
             coloured(th.accent, "#6d0000", 0))
      ->pack({"-side", "left", "-padx", 2});
  parts_.add_button(*row1, "Delete", [this] { _delete_selected(); }, coloured(RED, darken_hex(RED), 70))
      ->pack({"-side", "left", "-padx", 2});
  parts_.add_button(*row1, "\u2191", [this] { _move_selected(-1); }, sized(36))->pack({"-side", "left", "-padx", 2});
  parts_.add_button(*row1, "\u2193", [this] { _move_selected(+1); }, sized(36))->pack({"-side", "left", "-padx", 2});

  // A single click selects the row in rows_; a double click opens the rename prompt.
  listbox_ = std::make_unique<tk::ListBox>(
      side, 8, 36, [this](int i) { _on_list_select(i); }, [this](int) { _edit_selected(); });
  in.call({listbox_->list_path(), "configure", "-font", tk::font(11), "-activestyle", "dotbox", "-selectmode", "single",
           "-background", "#fafafa", "-foreground", "#222", "-highlightthickness", 1, "-highlightcolor", th.accent,
           "-highlightbackground", th.accent, "-relief", "flat"});
  listbox_->grid({"-row", 2, "-column", 0, "-sticky", "nsew", "-pady", 4});

  tk::Frame* row2 = add_frame(side);
  row2->grid({"-row", 3, "-column", 0, "-sticky", "ew"});
  parts_.add_button(*row2, "Rename\u2026", [this] { _edit_selected(); }, sized(90))->pack({"-side", "left", "-padx", 2});
  parts_.add_button(*row2, "Set level\u2026", [this] { _set_level(); }, sized(90))->pack({"-side", "left", "-padx", 2});
  parts_.add_button(*row2, "Go to page", [this] { _goto_selected_page(); }, sized(90))->pack({"-side", "left", "-padx", 2});

  // The product has one light palette, so the box takes its light colour.
  const std::string box_bg = "#f8f0f0";
  index_box_ = std::make_unique<tk::Frame>(side, tk::FrameStyle{box_bg});
  index_box_->grid({"-row", 4, "-column", 0, "-sticky", "ew", "-pady", 6});
  tk::TextStyle it;
  it.size = 13;
  it.bold = true;
  it.fg = th.accent;
  it.bg = box_bg;
  auto ititle = std::make_unique<tk::Label>(*index_box_, "Import court index (PDF / Word / text)", it);
  ititle->pack({"-anchor", "w", "-padx", 8, "-pady", tk::Word(std::vector<std::string>{"6", "2"})});
  parts_.keep(std::move(ititle));
  tk::TextStyle note;
  note.size = 11;
  note.fg = "gray";
  note.bg = box_bg;
  note.wrap = 320;
  auto inote = std::make_unique<tk::Label>(
      *index_box_,
      "Word/PDF table: S.No. \u00b7 Particulars \u00b7 Page No.\nOnly pages that exist in THIS PDF are bookmarked.\n"
      "Missing / out-of-range index pages are skipped & listed.",
      note);
  inote->pack({"-anchor", "w", "-padx", 8});
  parts_.keep(std::move(inote));
  parts_.add_button(*index_box_, "\U0001F4C2 Load index file\u2026", [this] { _import_index_file(); },
             coloured(BLUE, "#1565C0", 0))
      ->pack({"-fill", "x", "-padx", 8, "-pady", tk::Word(std::vector<std::string>{"6", "2"})});
  parts_.add_button(*index_box_, "Paste index text\u2026", [this] { _paste_index_text(); }, plain)
      ->pack({"-fill", "x", "-padx", 8, "-pady", 2});
  auto check = [&](const std::string& text, bool on) {
    auto c = std::make_unique<tk::CheckBox>(*index_box_, text, on);
    c->pack({"-anchor", "w", "-padx", 8});
    return c;
  };
  // These check boxes and the offset field are read by import_options when an import starts, not
  // while it runs.
  range_suffix_ = check("Title = Particulars - Page No.", true);
  keep_existing_ = check("Keep existing bookmarks", false);
  insert_pages_ = check("Also insert index PDF pages at start", false);
  auto_offset_ = check("Auto-detect page offset (index before body)", true);
  tk::Frame* off = add_frame(*index_box_, box_bg);
  off->pack({"-fill", "x", "-padx", 8, "-pady", tk::Word(std::vector<std::string>{"2", "8"})});
  tk::TextStyle ol;
  ol.bg = box_bg;
  auto olabel = std::make_unique<tk::Label>(*off, "Page offset", ol);
  olabel->configure({"-width", 11});
  olabel->pack({"-side", "left"});
  parts_.keep(std::move(olabel));
  offset_entry_ = std::make_unique<tk::Entry>(*off, "", false, 5);
  offset_entry_->set("0");
  offset_entry_->pack({"-side", "left", "-padx", 2});
  tk::TextStyle small = note;
  small.size = 10;
  small.wrap = 0;
  auto onote = std::make_unique<tk::Label>(*off, "(PDF page = index page + offset)", small);
  onote->pack({"-side", "left", "-padx", 4});
  parts_.keep(std::move(onote));
  tk::ButtonStyle detect = plain;
  detect.width = 60;
  detect.height = 26;
  parts_.add_button(*off, "Detect", [this] { _detect_offset_ui(); }, detect)->pack({"-side", "left", "-padx", 2});

  tk::Frame* row3 = add_frame(side);
  row3->grid({"-row", 5, "-column", 0, "-sticky", "ew"});
  parts_.add_button(*row3, "Auto: every page", [this] { _auto_every_page(); }, sized(120))->pack({"-side", "left", "-padx", 2});
  parts_.add_button(*row3, "Clear all", [this] { _clear_all(); }, coloured("#7f8c8d", darken_hex("#7f8c8d"), 90))
      ->pack({"-side", "left", "-padx", 2});
}

// A closed document counts as zero pages, which turns off adding bookmarks and all page moves.
int BookmarkEditor::page_count() const { return doc_ ? doc_.page_count() : 0; }

// Bookmarks written by _apply_toc_to_doc and pages inserted by an import both live in plain_, so
// saving puts the password back onto those bytes.
Bytes BookmarkEditor::document_bytes() { return protect_again(*plain_, context().password); }

void BookmarkEditor::close_document() { doc_.reset(); }

// The list box is filled again from every row, and the remembered selection is restored.
void BookmarkEditor::refresh_list() {
  std::vector<std::string> lines;
  for (const auto& r : rows_.rows()) lines.push_back(editors::bookmark_list_line(r));
  listbox_->set_items(lines);
  if (auto sel = rows_.selected()) listbox_->select(static_cast<int>(*sel));
}

// Marks the editor unsaved and shows the current row count in the status line.
void BookmarkEditor::changed() {
  mark_dirty();
  set_status(unsaved_status_text(rows_.size()), STATUS_ORANGE);
}

// Draws the titles of this page's bookmarks as one strip 26 pixels below the top of the page
// image, at most 520 pixels wide, with the text cut by text::prefix to 90. Both items carry the
// bmbadge tag, which badge_items searches for. A page without bookmarks draws nothing.
void BookmarkEditor::draw_badge(int page_index) {
  badge_text_ = editors::bookmark_badge_text(rows_.rows(), page_index + 1);
  if (badge_text_.empty()) return;
  auto [x, y] = view_->raster_origin();
  auto [w, h] = view_->raster_size();
  (void)h;
  // Below the view's own page badge, which holds the corner.
  double top = y + 26;
  tk::Canvas& c = view_->canvas();
  c.create_rectangle(x, top, x + std::min(w, 520), top + 26, BADGE_FILL, "", {"bmbadge"});
  c.create_text(x + 8, top + 13, tk::displayable(badge_for_screen(text::prefix(badge_text_, 90))), tk::font(10, true), "#ffffff", "w",
                {"bmbadge"});
}

std::vector<std::string> BookmarkEditor::badge_items() const { return view_->canvas().find_withtag("bmbadge"); }

// Indices outside the document are ignored, so callers can pass values such as result->first_page
// - 1 without checking them first.
void BookmarkEditor::_load_page(int index) {
  int n = page_count();
  if (index < 0 || index >= n) return;
  current_page = index;
  page_lbl_->set_text(page_label_text(index + 1, n));
  page_entry_->set(std::to_string(index + 1));
  view_->show_page(index);
  set_status(page_status_text(index + 1, rows_.count_on_page(index + 1)), STATUS_GREY);
}

void BookmarkEditor::_prev_page() {
  if (current_page > 0) _load_page(current_page - 1);
}

void BookmarkEditor::_next_page() {
  if (current_page + 1 < page_count()) _load_page(current_page + 1);
}

void BookmarkEditor::_goto_page() {
  std::string s = text::trim_ascii(page_entry_->get());
  // Takes only 1 to 9 ASCII digits, which keeps stoi from throwing or overflowing int; "12" loads
  // index 11, while "0" or a number past the last page does nothing.
  if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return;
  int n = std::stoi(s);
  if (n >= 1 && n <= page_count()) _load_page(n - 1);
}

void BookmarkEditor::_add_for_current_page() {
  if (page_count() == 0) return;
  int page = current_page + 1;
  // Cancelling the prompt adds nothing; a name that is empty after trimming brings a warning
  // instead.
  auto name = tk::dialogs().ask_text(*this, "Bookmark name", "Name for bookmark on page " + std::to_string(page) + ":", "");
  if (!name) return;
  std::string title = text::trim(*name);
  if (title.empty()) {
    tk::dialogs().warning(*this, "Name required", "Please enter a bookmark name.");
    return;
  }
  rows_.add(title, page);
  changed();
  refresh_list();
  view_->render();
  set_status(added_status_text(title, page), STATUS_GREEN);
}

void BookmarkEditor::_on_list_select(int index) {
  // A negative index from the list box means nothing is selected.
  rows_.select(index < 0 ? std::nullopt : std::optional<size_t>(static_cast<size_t>(index)));
}

void BookmarkEditor::_delete_selected() {
  if (!rows_.selected()) {
    tk::dialogs().info(*this, "Delete", "Select a bookmark in the list first.");
    return;
  }
  // A selection was checked above, so remove_selected has a removed row to return.
  auto removed = rows_.remove_selected();
  changed();
  refresh_list();
  view_->render();
  set_status(removed_status_text(removed->title), RED);
}

void BookmarkEditor::_move_selected(int delta) {
  // When move_selected reports that nothing moved, the editor isn't marked dirty.
  if (!rows_.move_selected(delta)) return;
  changed();
  refresh_list();
}

void BookmarkEditor::_edit_selected() {
  const OutlineRow* row = rows_.selected_row();
  if (!row) return;
  auto name = tk::dialogs().ask_text(*this, "Rename bookmark", "Bookmark name:", row->title);
  // Cancelling the prompt, or rename_selected returning false, leaves the editor unmarked.
  if (!name || !rows_.rename_selected(*name)) return;
  changed();
  refresh_list();
}

void BookmarkEditor::_set_level() {
  const OutlineRow* row = rows_.selected_row();
  if (!row) return;
  // The prompt starts at the row's current level and limits input to BOOKMARK_LEVEL_MIN through
  // BOOKMARK_LEVEL_MAX.
  auto level = tk::dialogs().ask_integer(*this, "Outline level", "Level (1 = top, 2 = nested, \u2026 6):", row->level,
                                         tk::NumberLimits{editors::BOOKMARK_LEVEL_MIN, editors::BOOKMARK_LEVEL_MAX});
  if (!level || !rows_.set_level_selected(static_cast<int>(*level))) return;
  changed();
  refresh_list();
}

void BookmarkEditor::_goto_selected_page() {
  const OutlineRow* row = rows_.selected_row();
  // A row whose page lies outside the current document is ignored.
  if (row && row->page >= 1 && row->page <= page_count()) _load_page(row->page - 1);
}

void BookmarkEditor::_clear_all() {
  if (rows_.empty()) return;
  if (!tk::dialogs().ask_yes_no(*this, "Clear bookmarks", "Remove all bookmarks from this PDF?")) return;
  rows_.clear();
  changed();
  refresh_list();
  view_->render();
}

void BookmarkEditor::_auto_every_page() {
  int n = page_count();
  if (!tk::dialogs().ask_yes_no(*this, "Auto bookmark",
                                "Create one bookmark per page (1\u2013" + std::to_string(n) +
                                    ")?\nThis replaces the current list."))
    return;
  // Replaces every row with one bookmark per page, from page 1 to page n.
  rows_.fill_every_page(n);
  changed();
  refresh_list();
  view_->render();
}

long long BookmarkEditor::_page_offset_int() const { return editors::page_offset_from_field(offset_entry_->get()); }

// A detected offset is written into the field and auto-detect is unticked, so the next import
// passes that typed offset with auto_offset off. A failed detection shows an error and leaves both
// as they were.
void BookmarkEditor::_detect_offset_ui() {
  int offset = 0;
  try {
    offset = detect_page_offset(*plain_);
  } catch (const std::exception& e) {
    tk::dialogs().error(*this, "Detect offset failed", e.what());
    return;
  }
  offset_entry_->set(std::to_string(offset));
  auto_offset_->set_checked(false);
  set_status(detected_status_text(offset), BLUE);
}

// Read on the UI thread before a worker starts, so the worker only sees this copy of the settings.
editors::IndexImportOptions BookmarkEditor::import_options() const {
  editors::IndexImportOptions o;
  o.range_suffix = range_suffix_->checked();
  o.keep_existing = keep_existing_->checked();
  o.insert_pages = insert_pages_->checked();
  o.auto_offset = auto_offset_->checked();
  o.typed_offset = _page_offset_int();
  return o;
}

// While busy, the three import buttons, found by their exact label text, are disabled. The
// progress bar is packed just before the status label the first time it shows and is removed when
// busy ends; text and fraction are used only when busy is true.
void BookmarkEditor::set_busy(bool busy, const std::string& text, double fraction) {
  busy_ = busy;
  for (const char* b : {"\U0001F4C2 Load index file\u2026", "Paste index text\u2026", "Detect"})
    if (tk::Button* btn = button(b)) btn->set_enabled(!busy);
  tk::Interp& in = tk::Interp::get();
  if (busy) {
    if (!in.integer({"winfo", "ismapped", progress_->path()}))
      progress_->pack({"-side", "right", "-padx", 8, "-before", status_lbl_->path()});
    progress_->set(fraction);
    set_status(text, STATUS_BLUE);
  } else {
    in.try_call({"pack", "forget", progress_->path()});
  }
}

// Ends the busy state and clears the status before showing an error or a warning dialog.
void BookmarkEditor::fail_import(bool error, const std::string& title, const std::string& message) {
  set_busy(false);
  set_status("");
  if (error)
    tk::dialogs().error(*this, title, message);
  else
    tk::dialogs().warning(*this, title, message);
}

void BookmarkEditor::_import_index_file() {
  // A second import can't start while one is running.
  if (busy_) return;
  auto path = tk::dialogs().open_file(*this, "Select court index (PDF with S.No. / Particulars / Page No.)",
                                      file_types(INDEX_FILE_TYPES()));
  if (!path) return;
  start_import(*path, std::nullopt);
}

void BookmarkEditor::_paste_index_text() {
  if (busy_) return;
  std::optional<std::string> text;
  {
    // The dialog sits in its own scope, so it is destroyed and the global paste pointer cleared
    // before the import starts.
    IndexTextDialog dialog(*this);
    text = dialog.run_dialog();
  }
  if (!text) return;
  start_import(std::nullopt, *text);
}

// Takes the options, the current plain bytes and the page count on the UI thread, then on a worker
// parses the file, or the pasted text when no file is given, and builds a preview. Every step goes
// back to the UI thread through port->post with this editor's token: a progress update, then the
// confirmation, or a failure that ends the busy state.
void BookmarkEditor::start_import(std::optional<fs::path> file, std::optional<std::string> pasted) {
  editors::IndexImportOptions options = import_options();
  std::shared_ptr<const Bytes> document = plain_;
  int n = page_count();
  set_busy(true, file ? "Reading " + file->filename().string() + "\u2026" : "Reading the pasted index\u2026", 0.1);
  tk::Token token = this->token();
  tk::WorkerPort* port = &tk::worker_port();
  port->start([this, port, token, file, pasted, options, document, n] {
    try {
      std::vector<IndexEntry> entries = file ? load_index_entries(*file) : parse_index_text(*pasted);
      // An index with no parsed rows ends with a warning, not an error.
      if (entries.empty()) {
        port->post(token, [this] { fail_import(false, "No entries found", editors::INDEX_NO_ENTRIES_MESSAGE); });
        return;
      }
      std::string mapping = "Mapping " + std::to_string(entries.size()) + " index row(s) onto " + std::to_string(n) +
                            " page(s)\u2026";
      port->post(token, [this, mapping] { set_busy(true, mapping, 0.5); });
      auto preview = std::make_shared<editors::IndexImportPreview>(
          editors::preview_index_import(std::move(entries), file, *document, n, options));
      port->post(token, [this, preview, options] {
        set_busy(false);
        confirm_import(preview, options);
      });
    } catch (const std::exception& e) {
      std::string message = e.what();
      port->post(token, [this, message] { fail_import(true, "Index import failed", message); });
    }
  });
}

void BookmarkEditor::confirm_import(std::shared_ptr<editors::IndexImportPreview> preview,
                                    editors::IndexImportOptions options) {
  // An offset found by auto-detection is written back to the field, so the value used is shown.
  if (preview->offset_detected) offset_entry_->set(std::to_string(preview->offset));
  if (preview->insert_refused) tk::dialogs().info(*this, "Insert pages", editors::INDEX_INSERT_PDF_ONLY_MESSAGE);
  // Puts back the page status that the busy messages replaced.
  set_status(page_status_text(current_page + 1, rows_.count_on_page(current_page + 1)), STATUS_GREY);
  if (preview->nothing_to_bookmark()) {
    tk::dialogs().warning(*this, "Nothing to bookmark",
                          preview->summary +
                              "\nNo index page maps into this PDF.\nCheck the index Page No. values, or set Page "
                              "offset, or open the correct PDF.");
    return;
  }
  if (!tk::dialogs().ask_yes_no(*this, "Apply index bookmarks",
                                preview->summary + "\nApply only the valid bookmarks (skipped rows stay out)?"))
    return;
  // Without page insertion the result is built here on the UI thread; with insertion the build
  // runs on a worker and ends in the same land_import.
  if (!preview->insert_pages) {
    land_import(std::make_shared<editors::IndexImportResult>(editors::build_index_import(*preview, *plain_, options)),
                options);
    return;
  }
  std::shared_ptr<const Bytes> document = plain_;
  set_busy(true, "Inserting the index pages\u2026", 0.7);
  tk::Token token = this->token();
  tk::WorkerPort* port = &tk::worker_port();
  port->start([this, port, token, preview, options, document] {
    try {
      auto result = std::make_shared<editors::IndexImportResult>(editors::build_index_import(*preview, *document, options));
      port->post(token, [this, result, options] {
        set_busy(false);
        land_import(result, options);
      });
    } catch (const std::exception& e) {
      std::string message = e.what();
      port->post(token, [this, message] { fail_import(true, "Insert index pages failed", message); });
    }
  });
}

// A result that applied nothing only brings a warning. When pages were inserted, the new bytes
// replace plain_ and doc_, and the offset field takes the result's offset. The rows are then kept
// and merged or replaced, as keep_existing says, and the view jumps to the result's first page.
void BookmarkEditor::land_import(std::shared_ptr<editors::IndexImportResult> result, editors::IndexImportOptions options) {
  if (!result->applied) {
    tk::dialogs().warning(*this, "Nothing applied", result->message);
    return;
  }
  if (result->document) {
    // The new document must open before the old one goes; then pages and rows change together.
    pdf::Document fresh;
    try {
      fresh = open_document_bytes(*result->document, "");
    } catch (const std::exception& e) {
      tk::dialogs().error(*this, "Insert index pages failed", e.what());
      return;
    }
    plain_ = std::make_shared<const Bytes>(std::move(*result->document));
    doc_ = std::move(fresh);
    offset_entry_->set(std::to_string(result->offset));
  }
  // Rows are rebuilt from the old rows and the result together, so existing bookmarks survive only
  // when keep_existing is set.
  rows_.replace(editors::rows_after_import(rows_.rows(), *result, options.keep_existing));
  changed();
  refresh_list();
  _load_page(result->first_page - 1);
  set_status(result->status, STATUS_GREEN);
  // Index rows whose pages aren't in this PDF are listed after the import lands.
  if (result->skipped_report) tk::dialogs().info(*this, "Some index pages were not in the PDF", *result->skipped_report);
}

// Writes the rows into new plain bytes, then replaces rows_ with the rows that write_bookmarks
// returns with them, and refreshes the list.
void BookmarkEditor::_apply_toc_to_doc() {
  editors::WrittenBookmarks written = editors::write_bookmarks(*plain_, rows_.rows());
  plain_ = std::make_shared<const Bytes>(std::move(written.bytes));
  rows_.replace(std::move(written.rows));
  refresh_list();
}

}  // namespace vellora::app
