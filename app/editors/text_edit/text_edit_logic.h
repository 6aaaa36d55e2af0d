// The inline text editor without a display: which text unit a click hits, how the entry over a unit
// looks, the page geometry of a render, and the editing session itself (open entry, commit, cancel,
// OCR, navigation, zoom) driven through `TextEditScreen`, which the Tk view implements.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/editors/editor_save_flow.h"  // STATUS_* colours
#include "services/core/types.h"
#include "services/editors/pdf_editor_facade.h"

namespace vellora::app {

// The theme's accent colour (the other status colours are the save flow's STATUS_*).
std::string accent_colour();

inline constexpr int OCR_ALL_ASK_ABOVE = 20;  // pages
inline constexpr int FOCUS_OUT_COMMIT_MS = 80;

// ---- The hit test ----------------------------------------------------------------------------------

// The unit under a PDF point (page space), as a position in `units`: among the boxes grown by 1.5 pt that
// hold the point the smallest wins (earlier on a tie); failing that the unit whose box centre is nearest,
// when nearer than 12 pt.
std::optional<size_t> span_at(const std::vector<EditUnit>& units, double x, double y);

// ---- The entry's look ------------------------------------------------------------------------------

// The family a PDF font name maps to: "Times New Roman", "Arial", "Calibri", "Courier New" or "Segoe UI".
std::string span_font_family(const std::string& pdf_font);
// The first of that family and its installed stand-ins (Liberation, Carlito, DejaVu) found in
// `installed`; empty when none is (the screen then uses its own interface font).
std::string installed_font_family(const std::string& family, const std::vector<std::string>& installed);
// "#rrggbb" from a style colour (0xRRGGBB, or three or more components 0..1); "black" for anything else.
std::string span_tk_color(const Value& color);
// The unit's size times the display scale, halves to even, at least 8 (points).
int entry_font_size(std::optional<double> size, double scale);

struct EntryStyle {
  std::string family;  // installed family, or empty for the interface font
  int size = 8;        // points
  std::string colour;
};
EntryStyle entry_style(const EditUnit& unit, double scale, const std::vector<std::string>& installed_families);

// "Editing: {preview}  (Enter to apply)": texts over 60 characters show their first 57 and "…".
std::string editing_status(const std::string& text);

// ---- Geometry --------------------------------------------------------------------------------------

struct EntryPlace {
  double x = 0, y = 0;  // top-left of the entry's canvas window
  int width = 0, height = 0;
  EditBox frame;  // the highlight rectangle around it
};
// `box`: the unit's box on the canvas.
EntryPlace entry_place(const EditBox& box, int canvas_widget_width);

// ---- The session -----------------------------------------------------------------------------------

// What the session asks of its window. Every call comes on the user-interface thread.
class TextEditScreen {
 public:
  virtual ~TextEditScreen() = default;
  // Draws the current page afresh; the screen drops an open entry first (`TextEditSession::drop_entry`).
  virtual void render_page() = 0;
  virtual void set_page_label(int page_index, int page_count) = 0;
  virtual std::string zoom_label() = 0;
  // Lays the entry over the unit, pre-filled and selected, with the keyboard focus.
  virtual void show_entry(const EditUnit& unit) = 0;
  // Takes the entry and its frame away (its focus loss may call back into the session).
  virtual void remove_entry() = 0;
  virtual std::string entry_text() = 0;
  virtual void set_status(const std::string& text, const std::string& colour) = 0;
  // Lets the window paint what is pending before a long step on this thread.
  virtual void paint_now() = 0;
  // Runs `fn` after `delay_ms` unless the editor has gone by then.
  virtual void after(int delay_ms, std::function<void()> fn) = 0;
  virtual void error_box(const std::string& title, const std::string& message) = 0;
  virtual void warning_box(const std::string& title, const std::string& message) = 0;
  virtual void info_box(const std::string& title, const std::string& message) = 0;
  virtual bool ask_yes_no(const std::string& title, const std::string& message) = 0;
  // The document has changes that are not saved yet.
  virtual void document_changed() {}
};

// What the whole-document OCR worker hands back.
struct OcrAllOutcome {
  std::optional<Value> result;  // on success
  std::string error;            // on failure
  long long pages_done = 0;     // pages finished before a failure
  long long total = 0;
};
// Runs on the worker: `ocr_pages` with a progress callback that also counts the pages reached, then
// the outcome. `report` gets every progress call (to post to the user-interface thread).
OcrAllOutcome run_ocr_all(const std::function<Value(const ProgressCb&)>& ocr_pages, long long page_count,
                          const ProgressCb& report);

class TextEditSession {
 public:
  TextEditSession(EditablePdf& doc, TextEditScreen& screen);

  int current_page() const { return current_page_; }
  bool dirty() const { return dirty_; }
  void set_dirty(bool d) { dirty_ = d; }
  const std::vector<EditUnit>& spans() const { return spans_; }
  const std::optional<EditUnit>& active_span() const { return active_; }
  bool entry_open() const { return entry_open_; }
  bool committing() const { return committing_; }
  // The whole-document OCR owns the document.
  bool busy() const { return busy_; }

  // While the whole-document OCR runs: sets the status telling the user to wait and answers true.
  bool refuse_while_busy();

  void load_page(int index);
  void prev_page();
  void next_page();
  void go_to(const std::string& typed);

  // A click at a PDF point of the current page.
  void click(double x, double y);
  void open_span_editor(const EditUnit& unit);
  void cancel_editor();
  void commit_span_edit();
  void entry_focus_lost();
  // Removes an open entry without applying it (a render, closing the editor).
  void drop_entry();
  void apply_span_change(const EditUnit& unit, const std::string& new_text);

  // Before a zoom command: answers false when it must not run; an open entry is applied first.
  bool before_zoom();

  void ocr_current_page();
  // Answers true when the worker should start now (the session is then busy until `finish_ocr_all`).
  bool begin_ocr_all();
  void ocr_progress(long long step, long long total, const std::string& word, const std::string& detail);
  void finish_ocr_all(const OcrAllOutcome& outcome);

  // Before Save, Save As and Apply & return: an open entry is applied.
  void prepare_save() { commit_span_edit(); }

 private:
  void mark_changed();

  EditablePdf& doc_;
  TextEditScreen& screen_;
  int current_page_ = 0;
  bool dirty_ = false;
  std::vector<EditUnit> spans_;
  std::optional<EditUnit> active_;
  bool entry_open_ = false;
  unsigned long long entry_generation_ = 0;
  bool committing_ = false;
  bool busy_ = false;
};

}  // namespace vellora::app
