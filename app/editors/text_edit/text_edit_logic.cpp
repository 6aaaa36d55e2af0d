/*
 * Holds the inline editor's rules apart from the screen: hit-testing clicks against text units,
 * choosing the entry's font, size, colour and place, and wrapping whole-document OCR so a failure
 * reports how many pages finished. TextEditSession keeps the page's units, the unit being edited,
 * an entry generation counter, a re-entry guard for commits, a busy flag while OCR of all pages
 * runs, and a dirty flag. Almost every action first refuses while busy, then applies any open edit
 * before it changes the page, so an edit is always written against the page it came from. The
 * session reaches the display only through TextEditScreen.
 */
#include "app/editors/text_edit/text_edit_logic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

#include "services/core/text.h"
#include "services/desktop/ui_theme.h"

namespace vellora::app {

std::string accent_colour() { return accent(); }

// ---------------------------------------------------------------------------------------------------
// Hit test

std::optional<size_t> span_at(const std::vector<EditUnit>& units, double x, double y) {
  // Boxes are grown by GROW so clicks on a thin line still hit, and among hits the smallest grown
  // area wins. A click inside both a 40×10 cell and a 400×10 row picks the cell, and ties keep the
  // lower index.
  constexpr double GROW = 1.5, NEAR = 12.0;
  std::optional<size_t> best;
  double best_area = 0;
  for (size_t i = 0; i < units.size(); ++i) {
    const EditBox& b = units[i].bbox;
    double x0 = b.x0 - GROW, y0 = b.y0 - GROW, x1 = b.x1 + GROW, y1 = b.y1 + GROW;
    if (x < x0 || x > x1 || y < y0 || y > y1) continue;
    double area = std::max((x1 - x0) * (y1 - y0), 1.0);
    if (!best || area < best_area) {
      best = i;
      best_area = area;
    }
  }
  if (best) return best;
  // With no box hit, the unit whose centre lies nearest, under NEAR points, is taken; empty units
  // give nothing.
  double best_distance = NEAR;
  for (size_t i = 0; i < units.size(); ++i) {
    const EditBox& b = units[i].bbox;
    double d = std::hypot((b.x0 + b.x1) / 2 - x, (b.y0 + b.y1) / 2 - y);
    if (d < best_distance) {
      best = i;
      best_distance = d;
    }
  }
  return best;
}

// ---------------------------------------------------------------------------------------------------
// The entry's look

std::string span_font_family(const std::string& pdf_font) {
  // Substrings of the lower-cased PDF font name are checked in order, so a name with both "times"
  // and "arial" maps to Times New Roman; anything unmatched maps to Segoe UI.
  std::string f = text::to_lower_ascii(pdf_font);
  auto has = [&](const char* part) { return f.find(part) != std::string::npos; };
  if (has("times")) return "Times New Roman";
  if (has("arial") || has("helvetica")) return "Arial";
  if (has("calibri")) return "Calibri";
  if (has("courier")) return "Courier New";
  return "Segoe UI";
}

std::string installed_font_family(const std::string& family, const std::vector<std::string>& installed) {
  // Metric-compatible free families first, so an edited line takes about the width it had.
  static const std::map<std::string, std::vector<std::string>> stand_ins = {
      {"Times New Roman", {"Liberation Serif", "Tinos", "DejaVu Serif"}},
      {"Arial", {"Liberation Sans", "Arimo", "DejaVu Sans"}},
      {"Calibri", {"Carlito", "Liberation Sans", "DejaVu Sans"}},
      {"Courier New", {"Liberation Mono", "Cousine", "DejaVu Sans Mono"}},
      {"Segoe UI", {"DejaVu Sans", "Liberation Sans"}},
  };
  std::vector<std::string> chain{family};
  if (auto it = stand_ins.find(family); it != stand_ins.end())
    chain.insert(chain.end(), it->second.begin(), it->second.end());
  for (const auto& want : chain)
    if (std::find(installed.begin(), installed.end(), want) != installed.end()) return want;
  return "";
}

std::string span_tk_color(const Value& color) {
  auto hex = [](long long r, long long g, long long b) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02llx%02llx%02llx", r, g, b);
    return std::string(buf);
  };
  // Channels are 0..1 values scaled by 255, truncated and clamped; [1, 0.5, 0] gives "#ff7f00". A
  // non-finite value throws and ends as black.
  auto channel = [](double v) -> long long {
    double c = v * 255;
    if (!std::isfinite(c)) throw std::invalid_argument("colour");
    return std::clamp<long long>(static_cast<long long>(c), 0, 255);
  };
  try {
    if (color.is_array()) {
      if (color.size() < 3) return "black";
      for (size_t i = 0; i < 3; ++i)
        if (!color[i].is_number()) return "black";
      return hex(channel(color[0].get<double>()), channel(color[1].get<double>()), channel(color[2].get<double>()));
    }
    // A single number is packed 0xRRGGBB, with any fraction dropped: 16711680 gives "#ff0000".
    // Negative or larger values, and any other kind of value, give black.
    if (color.is_number()) {
      double d = color.get<double>();
      if (!std::isfinite(d) || d < 0 || d > 0xFFFFFF) return "black";
      long long c = static_cast<long long>(d);
      return hex((c >> 16) & 255, (c >> 8) & 255, c & 255);
    }
  } catch (const std::exception&) {
    // A value that cannot be read as a colour shows as plain black, as the rule says.
  }
  return "black";
}

int entry_font_size(std::optional<double> size, double scale) {
  // A missing size counts as 11 points; at scale 1.5 that is 16.5, which rounds to 16, and the
  // result is never under 8.
  double s = size.value_or(11) * scale;
  if (!std::isfinite(s)) return 8;
  // nearbyint in the default rounding mode takes halves to the even neighbour.
  return static_cast<int>(std::clamp(std::nearbyint(s), 8.0, 1e6));
}

EntryStyle entry_style(const EditUnit& unit, double scale, const std::vector<std::string>& installed_families) {
  EntryStyle s;
  s.family = installed_font_family(span_font_family(unit.font), installed_families);
  s.size = entry_font_size(unit.size, scale);
  s.colour = span_tk_color(unit.color);
  return s;
}

std::string editing_status(const std::string& text) {
  // Texts over 60 characters, counted by text::length, keep 57 plus an ellipsis.
  std::string preview = text::length(text) > 60 ? text::prefix(text, 57) + "…" : text;
  return "Editing: " + preview + "  (Enter to apply)";
}

// ---------------------------------------------------------------------------------------------------
// Geometry

EntryPlace entry_place(const EditBox& box, int canvas_widget_width) {
  EntryPlace e;
  // Width is the box plus 24, at least 120, capped so it stays 20 short of the widget's right edge
  // but never under 120. Example: x0 = 100, x1 = 400 on a 350-wide canvas gives 324 capped to 230.
  e.width = std::max(static_cast<int>(box.x1 - box.x0) + 24, 120);
  e.width = std::min(e.width, std::max(static_cast<int>(canvas_widget_width - box.x0 - 20), 120));
  e.height = std::max(static_cast<int>(box.y1 - box.y0) + 8, 22);
  e.x = box.x0 - 2;
  e.y = box.y0 - 1;
  // The frame sits one pixel outside the entry on every side.
  e.frame = {box.x0 - 3, box.y0 - 2, box.x0 - 2 + e.width, box.y0 - 1 + e.height};
  return e;
}

// ---------------------------------------------------------------------------------------------------
// Whole-document OCR on the worker

OcrAllOutcome run_ocr_all(const std::function<Value(const ProgressCb&)>& ocr_pages, long long page_count,
                          const ProgressCb& report) {
  OcrAllOutcome out;
  out.total = page_count;
  long long reached = 0;  // the page being worked on, 1-based
  // Remembers the last step reported, so a failure can tell how far it got; an empty report is
  // skipped.
  ProgressCb progress = [&](long long step, long long total, const std::string& word, const std::string& detail) {
    reached = step;
    out.total = total;
    if (report) report(step, total, word, detail);
  };
  try {
    out.result = ocr_pages(progress);
    out.pages_done = reached;
  } catch (const std::exception& e) {
    out.error = e.what();
    // The step in progress did not finish, so a failure reported during step 4 counts 3 pages
    // done, never below 0.
    out.pages_done = std::max(reached - 1, 0LL);
  } catch (...) {
    out.error = "OCR stopped for an unknown reason. Try again, or run OCR page by page.";
    out.pages_done = std::max(reached - 1, 0LL);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------------
// The session

namespace {

std::string page_status(int page, size_t units, bool has_images, const std::string& zoom) {
  std::string p = std::to_string(page + 1);
  if (units > 0)
    return "Page " + p + ": click a blue box to edit (" + std::to_string(units) + " region(s)) · Zoom " + zoom;
  if (has_images)
    return "Page " + p +
           ": scanned/image page — no clickable text. Click “OCR page” to make tables & text editable.";
  return "Page " + p + ": no text found. Try “OCR page” if this is a scan.";
}

// Lowers a flag however the guarded step ends.
struct FlagGuard {
  bool& flag;
  explicit FlagGuard(bool& f) : flag(f) { flag = true; }
  ~FlagGuard() { flag = false; }
};

}  // namespace

TextEditSession::TextEditSession(EditablePdf& doc, TextEditScreen& screen) : doc_(doc), screen_(screen) {}

void TextEditSession::mark_changed() {
  dirty_ = true;
  screen_.document_changed();
}

bool TextEditSession::refuse_while_busy() {
  if (!busy_) return false;
  screen_.set_status("OCR of all pages is still running — please wait until it finishes.", STATUS_ORANGE);
  return true;
}

void TextEditSession::load_page(int index) {
  if (refuse_while_busy()) return;
  int n = doc_.page_count();
  // An out-of-range index is ignored without a message.
  if (index < 0 || index >= n) return;
  // The open edit is applied while current_page_ still names the page it belongs to.
  commit_span_edit();
  current_page_ = index;
  spans_ = doc_.page_units(index);
  screen_.set_page_label(index, n);
  screen_.render_page();
  // The image check runs only for a page without units, to pick the scan message.
  bool images = spans_.empty() && doc_.page_has_images(index);
  screen_.set_status(page_status(index, spans_.size(), images, screen_.zoom_label()), spans_.empty() ? STATUS_ORANGE : STATUS_GREY);
}

void TextEditSession::prev_page() {
  if (refuse_while_busy()) return;
  if (current_page_ > 0) load_page(current_page_ - 1);
}

void TextEditSession::next_page() {
  if (refuse_while_busy()) return;
  if (current_page_ + 1 < doc_.page_count()) load_page(current_page_ + 1);
}

void TextEditSession::go_to(const std::string& typed) {
  if (refuse_while_busy()) return;
  std::string t = text::trim(typed);
  if (t.empty()) return;
  // An optional sign then digits, with at least one digit, so "+" alone is refused; "-3" passes
  // here and fails the range check.
  bool digits = std::all_of(t.begin() + (t[0] == '-' || t[0] == '+' ? 1 : 0), t.end(),
                            [](char c) { return c >= '0' && c <= '9'; }) &&
                t.find_first_of("0123456789") != std::string::npos;
  if (!digits) {
    screen_.warning_box("Invalid page", "Enter a valid page number.");
    return;
  }
  int n = doc_.page_count();
  // More than 12 characters is treated as too large instead of risking stoll overflow.
  long long page = t.size() > 12 ? std::numeric_limits<long long>::max() : std::stoll(t);
  if (page < 1 || page > n) {
    screen_.warning_box("Invalid page", "Enter a page between 1 and " + std::to_string(n) + ".");
    return;
  }
  load_page(static_cast<int>(page - 1));
}

void TextEditSession::click(double x, double y) {
  if (refuse_while_busy()) return;
  // An open entry is applied first; the click is then looked up on the page as it now is, so a
  // redrawn line is never edited through a stale unit.
  commit_span_edit();
  if (auto hit = span_at(spans_, x, y)) {
    open_span_editor(spans_[*hit]);
    return;
  }
  // A miss on a page that has units says nothing.
  if (spans_.empty())
    screen_.set_status("No text here to click — use “OCR page” first for scanned tables.", STATUS_ORANGE);
}

void TextEditSession::open_span_editor(const EditUnit& unit) {
  if (refuse_while_busy()) return;
  EditUnit chosen = unit;  // the commit below may replace the list the unit came from
  commit_span_edit();
  active_ = chosen;
  entry_open_ = true;
  // Each opening gets a new generation, which entry_focus_lost uses to tell entries apart.
  ++entry_generation_;
  screen_.show_entry(chosen);
  screen_.set_status(editing_status(chosen.text), accent_colour());
}

void TextEditSession::cancel_editor() {
  if (!entry_open_) return;
  active_.reset();
  entry_open_ = false;
  screen_.remove_entry();
  screen_.set_status("Edit cancelled", STATUS_GREY);
}

// Unlike cancel_editor, no status is set, and the active unit is cleared even when no entry is
// open.
void TextEditSession::drop_entry() {
  active_.reset();
  if (!entry_open_) return;
  entry_open_ = false;
  screen_.remove_entry();
}

void TextEditSession::commit_span_edit() {
  // committing_ blocks re-entry from the focus loss that removing the entry causes.
  if (committing_ || !entry_open_ || !active_) return;
  FlagGuard guard(committing_);
  // The text must be read before remove_entry destroys the entry.
  std::string typed = screen_.entry_text();
  EditUnit unit = std::move(*active_);
  active_.reset();
  entry_open_ = false;
  // Taken away before the change lands, so the focus loss this causes schedules nothing.
  screen_.remove_entry();
  apply_span_change(unit, typed);
}

void TextEditSession::entry_focus_lost() {
  if (!entry_open_ || !active_ || committing_) return;
  // Only the entry that lost the focus is committed: a click that has since closed it and opened
  // another must not see the new one applied a moment later.
  unsigned long long generation = entry_generation_;
  screen_.after(FOCUS_OUT_COMMIT_MS, [this, generation] {
    if (generation == entry_generation_) commit_span_edit();
  });
}

void TextEditSession::apply_span_change(const EditUnit& unit, const std::string& new_text) {
  std::string cleaned = clean_edit_text(new_text);
  // Cleaned texts are compared, so edits that cleaning removes count as no change.
  if (cleaned == clean_edit_text(unit.text)) {
    screen_.set_status("No change", STATUS_GREY);
    return;
  }
  try {
    if (doc_.replace_unit_text(current_page_, unit, cleaned)) {
      mark_changed();
      // After a replacement the unit boxes change, so they are read again before the redraw.
      spans_ = doc_.page_units(current_page_);
      screen_.render_page();
      screen_.set_status("Text updated — original font / size / colour kept · Save when done", STATUS_GREEN);
    } else {
      screen_.set_status("No change applied", STATUS_GREY);
    }
  } catch (const std::exception& e) {
    std::string msg = e.what();
    screen_.error_box("Edit failed", msg);
    screen_.set_status("Edit failed: " + msg, STATUS_RED);
    try {
      // Reloaded after a failure too, since a partial change may have altered the page.
      spans_ = doc_.page_units(current_page_);
      screen_.render_page();
    } catch (const std::exception&) {
      // The failure above is what the user needs to see; a failed redraw adds nothing to it.
    }
  }
}

bool TextEditSession::before_zoom() {
  if (refuse_while_busy()) return false;
  commit_span_edit();
  return true;
}

void TextEditSession::ocr_current_page() {
  if (refuse_while_busy()) return;
  commit_span_edit();
  std::string p = std::to_string(current_page_ + 1);
  screen_.set_status("Running OCR on page " + p + "…", STATUS_BLUE);
  // OCR runs on this thread and blocks, so the status is painted first.
  screen_.paint_now();
  try {
    doc_.ocr_page(current_page_);
  } catch (const std::exception& e) {
    screen_.error_box("OCR failed", e.what());
    screen_.set_status(std::string("OCR failed: ") + e.what(), STATUS_RED);
    return;
  }
  mark_changed();
  spans_ = doc_.page_units(current_page_);
  screen_.render_page();
  if (!spans_.empty()) {
    std::string k = std::to_string(spans_.size());
    screen_.set_status("OCR done on page " + p + ": " + k +
                           " editable region(s). Click a blue box to edit a table cell / line.",
                       STATUS_GREEN);
    screen_.info_box("OCR complete", "Page " + p + " is now editable.\n\nFound " + k +
                                         " text region(s).\nBlue boxes mark what you can click and change.\n"
                                         "Press Enter after editing; then Save.");
  } else {
    screen_.set_status("OCR finished on page " + p + " but no text was detected.", STATUS_ORANGE);
  }
}

bool TextEditSession::begin_ocr_all() {
  if (refuse_while_busy()) return false;
  commit_span_edit();
  int n = doc_.page_count();
  if (n > OCR_ALL_ASK_ABOVE &&
      !screen_.ask_yes_no("OCR entire PDF", "This PDF has " + std::to_string(n) +
                                                " pages. OCR can take several minutes.\n\nTip: use “OCR page” for "
                                                "only the page with the table you need.\n\nContinue with full OCR?"))
    return false;
  screen_.set_status("OCR all " + std::to_string(n) + " pages… please wait", STATUS_BLUE);
  screen_.paint_now();
  // The busy flag is raised only after the user agrees and the status shows; the caller starts the
  // worker only when this returns true.
  busy_ = true;
  return true;
}

void TextEditSession::ocr_progress(long long step, long long total, const std::string& word,
                                   const std::string& detail) {
  // Progress posted after the run has finished is ignored.
  if (!busy_) return;
  screen_.set_status("OCR " + std::to_string(step) + "/" + std::to_string(total) + ": " +
                         (detail.empty() ? word : detail),
                     STATUS_BLUE);
}

void TextEditSession::finish_ocr_all(const OcrAllOutcome& outcome) {
  // Cleared first so the load_page calls below are not refused.
  busy_ = false;
  if (!outcome.result) {
    // Pages finished before the failure keep their new text: the document has changed.
    if (outcome.pages_done > 0) {
      mark_changed();
      load_page(current_page_);
    }
    std::string done;
    if (outcome.pages_done > 0)
      done = std::to_string(outcome.pages_done) + " of " + std::to_string(outcome.total) +
             " page(s) were done before the failure and keep their recognised text; save to keep them.";
    screen_.error_box("OCR failed", done.empty() ? outcome.error : outcome.error + "\n\n" + done);
    screen_.set_status("OCR failed: " + outcome.error + (done.empty() ? "" : " · " + done), STATUS_RED);
    return;
  }
  mark_changed();
  load_page(current_page_);
  auto count = [&](const char* key) {
    const Value& r = *outcome.result;
    // A count missing from the result, or not a number, shows as 0.
    return std::to_string(r.is_object() && r.contains(key) && r[key].is_number() ? r[key].get<long long>() : 0);
  };
  screen_.info_box("OCR complete", "OCR finished.\n\nPages OCR’d: " + count("ocr_pages") +
                                       "\nSkipped (already text): " + count("skipped") +
                                       "\nText pieces added: " + count("spans_added") +
                                       "\n\nOpen the table page, click blue boxes, edit, then Save.");
}

}  // namespace vellora::app
