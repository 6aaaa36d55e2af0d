/*
 * Implements the "pages" editor on the shared DocumentEditor base. The constructor opens the
 * document and builds the toolbar, the action rows, a single-page view on `doc_` and the status
 * rows. Each delete or insert sends the password-free bytes from operation_bytes to a page
 * operation. The result is re-protected and reopened by reload_from_bytes, and mark_changed
 * records a note. Saving goes through the base, which calls document_bytes and then after_save.
 */
#include "app/editors/page_manager/page_manager_ui.h"

#include "app/editors/editor_document.h"
#include "app/editors/editor_modes.h"
#include "services/core/files.h"
#include "services/core/page_ranges.h"
#include "services/core/text.h"
#include "services/desktop/ui_theme.h"
#include "services/ops/organize.h"
#include "widgets/dialogs.h"

namespace vellora::app {

namespace fs = std::filesystem;

namespace {

// Registers the "pages" mode during static initialisation. The factory builds a PageManager on the
// given host. The constructor's `(void)registered` refers to this variable.
const bool registered = register_editor_mode(
    {"pages", "Manage pages", 96, 2, [](const tk::Widget& host, EditorContext ctx) -> std::unique_ptr<DocumentEditor> {
       return std::make_unique<PageManager>(host, std::move(ctx));
     }});

const std::string RED = "#c0392b";

}  // namespace

PageManager::PageManager(const tk::Widget& master, EditorContext ctx) : DocumentEditor(master, std::move(ctx), "pages") {
  (void)registered;
  // The document must be open before build(), because the page view is given `&doc_`.
  // _load_page(0) comes after build() because it writes to the labels and entries that build()
  // creates.
  doc_ = open_document_file(context().pdf_path, context().password);
  build();
  _load_page(0);
}

// Runs before any member or the base is destroyed.
PageManager::~PageManager() { alive_.end(); }

tk::Button* PageManager::button(const std::string& text) { return parts_.button(text); }

void PageManager::build() {
  const Theme& th = get_theme();
  tk::Interp& in = tk::Interp::get();
  // Grid rows: 0 is the toolbar, 1 the action rows, 2 the page view and 3 the status. Only column
  // 0 and row 2 grow, so the view takes any extra space.
  in.call({"grid", "columnconfigure", path(), 0, "-weight", 1});
  in.call({"grid", "rowconfigure", path(), 2, "-weight", 1});

  top_ = std::make_unique<tk::Frame>(*this, tk::FrameStyle{th.bg_elevated});
  top_->grid({"-row", 0, "-column", 0, "-sticky", "ew"});
  tk::Frame& tools = build_bar_rows(*top_);
  tk::ButtonStyle plain = tk::ButtonStyles::plain();
  plain.height = 30;
  tk::TextStyle ps;
  ps.bold = true;
  page_lbl_ = std::make_unique<tk::Label>(tools, "Page 1", ps);
  page_lbl_->pack({"-side", "left", "-padx", 8});
  parts_.add_button(tools, "\u25c0 Prev", [this] { _prev_page(); }, plain)->pack({"-side", "left", "-padx", 2});
  parts_.add_button(tools, "Next \u25b6", [this] { _next_page(); }, plain)->pack({"-side", "left", "-padx", 2});
  auto go = std::make_unique<tk::Label>(tools, "Go:");
  go->pack({"-side", "left", "-padx", tk::Word(std::vector<std::string>{"8", "2"})});
  parts_.keep(std::move(go));
  go_entry_ = std::make_unique<tk::Entry>(tools, "", false, 5);
  go_entry_->configure({"-justify", "center"});
  go_entry_->pack({"-side", "left"});
  // Return in the entry and the Go button both run _go_to on the entry's text.
  go_entry_->bind("<Return>", [this](const auto&) { _go_to(go_entry_->get()); });
  parts_.add_button(tools, "Go", [this] { _go_to(go_entry_->get()); }, plain)->pack({"-side", "left", "-padx", 2});
  auto zl = std::make_unique<tk::Label>(tools, "Zoom");
  zl->pack({"-side", "left", "-padx", tk::Word(std::vector<std::string>{"10", "2"})});
  parts_.keep(std::move(zl));
  tk::ButtonStyle small = plain;
  small.width = 30;
  // The zoom buttons only call the view. Label and status updates come back through
  // view_->on_zoom.
  parts_.add_button(tools, "\u2212", [this] { view_->zoom_out(); }, small)->pack({"-side", "left", "-padx", 1});
  tk::TextStyle zs;
  zs.fg = th.accent;
  zs.bold = true;
  zs.anchor = "center";
  zoom_lbl_ = std::make_unique<tk::Label>(tools, "Fit", zs);
  zoom_lbl_->configure({"-width", 5});
  zoom_lbl_->pack({"-side", "left"});
  parts_.add_button(tools, "+", [this] { view_->zoom_in(); }, small)->pack({"-side", "left", "-padx", 1});
  parts_.add_button(tools, "Fit", [this] { view_->zoom_fit(); }, plain)->pack({"-side", "left", "-padx", 1});
  parts_.add_button(tools, "100%", [this] { view_->zoom_actual(); }, plain)->pack({"-side", "left", "-padx", 1});
  tk::TextStyle ds;
  ds.fg = STATUS_ORANGE;
  ds.bold = true;
  // Sits in the base's contract row. mark_changed sets it and after_save clears it.
  dirty_lbl_ = std::make_unique<tk::Label>(contract_row(), "", ds);
  dirty_lbl_->pack({"-side", "right", "-padx", 8});

  actions_ = std::make_unique<tk::Frame>(*this, tk::FrameStyle{"#f8f0f0"});
  actions_->grid({"-row", 1, "-column", 0, "-sticky", "ew", "-padx", 6, "-pady", 4});
  // Builds one headed row inside actions_. The frame and the heading are moved into parts_, which
  // owns them, so the raw pointer returned stays valid while parts_ lives.
  auto row = [&](const std::string& heading, const std::string& colour) {
    auto r = std::make_unique<tk::Frame>(*actions_, tk::FrameStyle{});
    r->pack({"-fill", "x", "-padx", 8, "-pady", 3});
    tk::TextStyle hs;
    hs.bold = true;
    hs.fg = colour;
    auto h = std::make_unique<tk::Label>(*r, heading, hs);
    h->configure({"-width", 9});
    h->pack({"-side", "left"});
    tk::Frame* raw = r.get();
    parts_.keep(std::move(h));
    parts_.keep(std::move(r));
    return raw;
  };
  // Coloured action button: the given colour, a darkened variant of it from darken_hex, and white
  // text.
  auto coloured = [](const std::string& colour) {
    return tk::ButtonStyle{colour, darken_hex(colour), "#ffffff", 12, false, 0, 28};
  };
  tk::TextStyle note;
  note.fg = "gray";
  note.size = 11;
  tk::Frame* del = row("Delete", RED);
  parts_.add_button(*del, "\U0001F5D1 Delete this page", [this] { _delete_current(); }, coloured(RED))->pack({"-side", "left", "-padx", 3});
  parts_.add_button(*del, "Delete pages\u2026", [this] { _delete_range_dialog(); }, coloured("#e74c3c"))->pack({"-side", "left", "-padx", 3});
  auto dn = std::make_unique<tk::Label>(*del, "(bookmarks remapped \u00b7 OCR kept)", note);
  dn->pack({"-side", "left", "-padx", 6});
  parts_.keep(std::move(dn));

  tk::Frame* at = row("Insert at", th.accent);
  // The stored values ("before", "after", "start", "end", "custom") are what
  // resolve_insert_position reads. The default is "after".
  position_ = std::make_unique<tk::RadioGroup>(
      *at,
      tk::RadioGroup::Choices{{"before", "Before this page"}, {"after", "After this page"}, {"start", "At start"},
                              {"end", "At end"}, {"custom", "Custom page \u2116"}},
      "after", nullptr, false, 11);
  position_->pack({"-side", "left"});
  // While "custom" is not selected, _load_page overwrites this entry with the current page number.
  // A typed custom page survives only with that choice.
  custom_entry_ = std::make_unique<tk::Entry>(*at, "", false, 5);
  custom_entry_->set("1");
  custom_entry_->pack({"-side", "left", "-padx", 4});
  auto one = std::make_unique<tk::Label>(*at, "(1-based)", note);
  one->pack({"-side", "left"});
  parts_.keep(std::move(one));

  tk::Frame* ins = row("Insert", "#1E88E5");
  parts_.add_button(*ins, "\U0001F4C4 Insert blank page(s)", [this] { _insert_blank(); }, coloured("#1E88E5"))
      ->pack({"-side", "left", "-padx", 3});
  auto cl = std::make_unique<tk::Label>(*ins, "Count");
  cl->pack({"-side", "left", "-padx", tk::Word(std::vector<std::string>{"8", "2"})});
  parts_.keep(std::move(cl));
  count_entry_ = std::make_unique<tk::Entry>(*ins, "", false, 4);
  count_entry_->set("1");
  count_entry_->pack({"-side", "left"});
  auto sl = std::make_unique<tk::Label>(*ins, "Size");
  sl->pack({"-side", "left", "-padx", tk::Word(std::vector<std::string>{"8", "2"})});
  parts_.keep(std::move(sl));
  // The choice is trimmed and lower-cased in _insert_blank, and empty text becomes "match" there.
  size_box_ = std::make_unique<tk::ComboBox>(*ins, std::vector<std::string>{"match", "a4", "letter", "legal", "a3", "a5"}, true);
  size_box_->configure({"-width", 7});
  size_box_->pack({"-side", "left"});
  parts_.add_button(*ins, "\U0001F4CE Insert from PDF\u2026", [this] { _insert_from_pdf(); }, coloured("#8E24AA"))
      ->pack({"-side", "left", "-padx", 8});
  keep_bm_ = std::make_unique<tk::CheckBox>(*ins, "Keep insert bookmarks", true);
  keep_bm_->pack({"-side", "left"});

  tk::PageViewLimits limits;  // 0.25 .. 5.0 in steps of 0.2, 6000 pixels at most
  // The view reads pages through a pointer to `doc_`. reload_from_bytes move-assigns into `doc_`,
  // so the address stays the same and the view sees the new document.
  view_ = std::make_unique<tk::SinglePageView>(*this, tk::document_source(&doc_), limits);
  view_->grid({"-row", 2, "-column", 0, "-sticky", "nsew"});
  view_->bind_zoom_keys(*this);
  view_->on_render = [this](int) { refresh_zoom_label(); };
  // Refreshes the zoom label first, then writes a status line that depends on which command caused
  // the zoom.
  view_->on_zoom = [this](tk::ZoomCommand c) {
    refresh_zoom_label();
    std::string p = std::to_string(tk::zoom_percent(view_->zoom()));
    switch (c) {
      case tk::ZoomCommand::In: set_status("Zoom " + p + "% (relative to Fit width) \u2014 Ctrl+wheel also zooms"); break;
      case tk::ZoomCommand::Out: set_status("Zoom " + p + "% (relative to Fit width)"); break;
      case tk::ZoomCommand::Fit: set_status("Zoom: Fit page width"); break;
      case tk::ZoomCommand::Actual: set_status("Zoom: 100% (screen size)"); break;
    }
  };

  status_row_ = std::make_unique<tk::Frame>(*this, tk::FrameStyle{});
  status_row_->grid({"-row", 3, "-column", 0, "-sticky", "ew"});
  tk::TextStyle ss;
  ss.fg = "gray";
  ss.size = 11;
  status_lbl_ = std::make_unique<tk::Label>(*status_row_,
                                            "Ready \u2014 Zoom \u2212 / + \u00b7 Ctrl+wheel \u00b7 Fit / 100%  \u00b7  then "
                                            "Delete / Insert / Save",
                                            ss);
  status_lbl_->pack({"-fill", "x", "-padx", 8});
  attach_status_label(status_lbl_.get());
  tk::TextStyle hs;
  hs.fg = "#666";
  hs.size = 10;
  hs.wrap = 900;
  // Shows history_.line(), wrapped at 900, and is refreshed by each mark_changed.
  history_lbl_ = std::make_unique<tk::Label>(*status_row_, "", hs);
  history_lbl_->pack({"-fill", "x", "-padx", 8});
}

void PageManager::refresh_zoom_label() {
  if (zoom_lbl_) zoom_lbl_->set_text(view_->zoom_label());
}

// Gives 0 when no document is open, for example after close_document has reset `doc_`. Callers
// treat 0 as "nothing to show".
int PageManager::page_count() const { return doc_ ? doc_.page_count() : 0; }

// Saves the document as it stands. operation_bytes instead passes the saved bytes through
// plain_bytes with the password, so the page operations get bytes without protection.
Bytes PageManager::document_bytes() { return doc_.save(); }

void PageManager::close_document() { doc_.reset(); }

void PageManager::after_save(bool, const fs::path&) { dirty_lbl_->set_text(""); }

Bytes PageManager::operation_bytes() const { return plain_bytes(doc_.save(), context().password); }

// Out-of-range indices and an empty document are ignored. For index 2 of 5 the label reads "Page 3
// of 5", and the Go entry and the custom entry (unless "custom" is chosen) are set to "3".
void PageManager::_load_page(int index) {
  int n = page_count();
  if (n == 0 || index < 0 || index >= n) return;
  current_page = index;
  std::string page = std::to_string(index + 1);
  page_lbl_->set_text("Page " + page + " of " + std::to_string(n));
  go_entry_->set(page);
  if (position_->get() != "custom") custom_entry_->set(page);
  view_->show_page(index);
  set_status("Page " + page + " of " + std::to_string(n) + "  \u00b7  Zoom " + view_->zoom_label() +
             "  \u00b7  Zoom \u2212/+ \u00b7 Ctrl+wheel \u00b7 Fit / 100%");
}

void PageManager::_prev_page() {
  if (current_page > 0) _load_page(current_page - 1);
}

void PageManager::_next_page() {
  if (current_page + 1 < page_count()) _load_page(current_page + 1);
}

// Accepts only 1 to 9 digits, so std::stoi cannot overflow. "0", numbers above the page count and
// non-digit text are ignored silently.
void PageManager::_go_to(const std::string& typed) {
  std::string s = text::trim_ascii(typed);
  if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return;
  int n = std::stoi(s);
  if (n >= 1 && n <= page_count()) _load_page(n - 1);
}

void PageManager::reload_from_bytes(const Bytes& plain, std::optional<int> stay) {
  // The operation returns bytes without protection. They are protected again with the session
  // password before opening, so `doc_` keeps the same password state as the file that was loaded.
  pdf::Document fresh = open_document_bytes(protect_again(plain, context().password), context().password);
  doc_ = std::move(fresh);
  int n = page_count();
  if (n == 0) {
    current_page = 0;
    view_->clear();
    page_lbl_->set_text("No pages");
    return;
  }
  // With no `stay`, the current page is kept. The index is clamped to the new count: stay 7 on 5
  // pages shows index 4.
  _load_page(std::clamp(stay.value_or(current_page), 0, n - 1));
}

// Sets the base's dirty flag, which the unsaved-changes question and Save read. It then shows the
// marker and adds the note to the history line.
void PageManager::mark_changed(const std::string& note) {
  mark_dirty();
  dirty_lbl_->set_text("\u25cf Unsaved changes");
  history_.add(note);
  history_lbl_->set_text(history_.line());
}

void PageManager::_delete_current() {
  int n = page_count(), p = current_page + 1;
  // A single-page document cannot lose its last page, so the operation is never called.
  if (n <= 1) {
    tk::dialogs().warning(*this, "Cannot delete", "This is the only page left. Keep at least one page in the PDF.");
    return;
  }
  if (!tk::dialogs().ask_yes_no(*this, "Delete page",
                                "Delete page " + std::to_string(p) + " of " + std::to_string(n) +
                                    "?\n\nRemaining page content (including OCR) is kept.\nBookmarks are remapped "
                                    "automatically."))
    return;
  try {
    PagesResult r = manage_pages_remove(operation_bytes(), {p});
    // Stays on the page at the same position, or on the new last page. Deleting index 1 of 5 stays
    // on index 1, now the page that followed. Deleting index 4 of 5 gives min(4, 3) = 3.
    reload_from_bytes(r.bytes, std::min(current_page, n - 2));
    mark_changed("Deleted page " + std::to_string(p));
    std::string note = result_note(r.meta);
    // The operation's own note wins over the fallback text when it is not empty.
    set_status(note.empty() ? "Deleted page " + std::to_string(p) : note, RED);
  } catch (const std::exception& e) {
    tk::dialogs().error(*this, "Delete failed", e.what());
  }
}

void PageManager::_delete_range_dialog() {
  int n = page_count();
  if (n <= 1) {
    tk::dialogs().warning(*this, "Cannot delete", "This PDF has only one page. Keep at least one page.");
    return;
  }
  auto typed = tk::dialogs().ask_text(*this, "Delete pages",
                                      "Pages to delete (PDF has " + std::to_string(n) +
                                          " pages).\n\nExamples:  2   \u00b7  1,3,5   \u00b7  2-4   \u00b7  1-2,5,8-10",
                                      std::to_string(current_page + 1));
  if (!typed) return;
  // The typed ranges are expanded against the current page count n. An empty result means nothing
  // in the text was usable.
  std::vector<int> pages = expand_pages(Value(*typed), n);
  if (pages.empty()) {
    tk::dialogs().warning(*this, "Invalid", "No valid page numbers found.");
    return;
  }
  // Refuses a selection as large as the document, so at least one page remains.
  if (static_cast<int>(pages.size()) >= n) {
    tk::dialogs().warning(*this, "Cannot delete all", "That would remove every page. Keep at least one.");
    return;
  }
  std::string preview = format_pages_preview(pages);
  if (!tk::dialogs().ask_yes_no(*this, "Confirm delete",
                                "Delete page(s) " + preview + "?\n(" + std::to_string(pages.size()) + " of " +
                                    std::to_string(n) + " pages)"))
    return;
  try {
    PagesResult r = manage_pages_remove(operation_bytes(), pages);
    // "result_pages" from the result meta (0 when absent) chooses the page to stay on through
    // page_after_range_delete.
    reload_from_bytes(r.bytes, page_after_range_delete(pages, result_int(r.meta, "result_pages", 0)));
    mark_changed("Deleted " + preview);
    std::string note = result_note(r.meta);
    set_status(note.empty() ? "Pages deleted" : note, RED);
  } catch (const std::exception& e) {
    tk::dialogs().error(*this, "Delete failed", e.what());
  }
}

void PageManager::_insert_blank() {
  long long count = blank_count_from(count_entry_->get());
  // Counts over 100 need a Yes before any work is done. A No leaves the document untouched.
  if (count > 100 && !tk::dialogs().ask_yes_no(*this, "Many blank pages", "Insert " + std::to_string(count) + " blank pages?"))
    return;
  InsertPosition at = resolve_insert_position(position_->get(), current_page, page_count(), custom_entry_->get());
  std::string size = text::to_lower_ascii(text::trim_ascii(size_box_->get()));
  if (size.empty()) size = "match";
  try {
    PagesResult r = manage_pages_insert_blank(operation_bytes(), count, at.position, at.at_page, size);
    // Shows the first inserted page. It uses the "insert_at" the operation reports, falling back
    // to the requested page: insert_at 4 gives index 3.
    long long first = result_int(r.meta, "insert_at", at.at_page);
    reload_from_bytes(r.bytes, static_cast<int>(first - 1));
    std::string note = "Inserted " + std::to_string(count) + " blank page(s) at " + at.position;
    // Only "before" and "after" name a page in the history note. "start" and "end" stand alone.
    if (at.position == "before" || at.position == "after") note += " page " + std::to_string(at.at_page);
    mark_changed(note);
    std::string meta = result_note(r.meta);
    set_status(meta.empty() ? "Blank pages inserted" : meta, STATUS_GREEN);
  } catch (const std::exception& e) {
    tk::dialogs().error(*this, "Insert blank failed", e.what());
  }
}

void PageManager::_insert_from_pdf() {
  auto chosen = tk::dialogs().open_file(*this, "Select PDF page(s) to insert",
                                        {{"PDF files", {"*.pdf"}}, {"All files", {"*.*"}}});
  if (!chosen) return;
  int count = 0;
  try {
    // The chosen file is opened once here only to count its pages. It is read again below for the
    // operation itself.
    count = pdf::Document::open(read_file_bytes(*chosen)).page_count();
  } catch (const std::exception& e) {
    tk::dialogs().error(*this, "Cannot open PDF", e.what());
    return;
  }
  if (count == 0) {
    tk::dialogs().warning(*this, "Empty PDF", "That PDF has no pages.");
    return;
  }
  std::string name = chosen->filename().string();
  auto typed = tk::dialogs().ask_text(*this, "Pages from insert PDF",
                                      "\u201c" + name + "\u201d has " + std::to_string(count) +
                                          " page(s).\n\nLeave blank to insert ALL pages.\nOr enter pages/ranges:  1-3  "
                                          "\u00b7  2,5  \u00b7  1",
                                      "");
  if (!typed) return;
  std::optional<std::vector<int>> pages;
  // Blank text leaves `pages` empty, which passes "all pages" to the operation. Typed ranges are
  // checked against the source file's own page count.
  if (!text::trim_ascii(*typed).empty()) {
    pages = expand_pages(Value(*typed), count);
    if (pages->empty()) {
      tk::dialogs().warning(*this, "Invalid", "No valid source pages selected.");
      return;
    }
  }
  InsertPosition at = resolve_insert_position(position_->get(), current_page, page_count(), custom_entry_->get());
  try {
    Bytes other = read_file_bytes(*chosen);
    PagesResult r = manage_pages_insert(operation_bytes(), {other}, at.position, at.at_page, pages, keep_bm_->checked());
    long long first = result_int(r.meta, "insert_at", at.at_page);
    reload_from_bytes(r.bytes, static_cast<int>(first - 1));
    // "inserted_count" is 0 when the result meta lacks it, and the note and status then report 0
    // pages.
    long long k = result_int(r.meta, "inserted_count", 0);
    mark_changed("Inserted " + std::to_string(k) + " page(s) from " + name);
    std::string meta = result_note(r.meta);
    set_status(meta.empty() ? "Inserted " + std::to_string(k) + " page(s)" : meta, STATUS_GREEN);
  } catch (const std::exception& e) {
    tk::dialogs().error(*this, "Insert failed", e.what());
  }
}

}  // namespace vellora::app
