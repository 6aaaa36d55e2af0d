/*
 * Keeps an ordered list of file paths for merging and shows one row of widgets per path. set_files
 * and every user action first edit files_, then rebuild throws away all row widgets and creates
 * fresh ones numbered from 1, so each row knows only the index it captured when it was built.
 * Button clicks and drag motion go through later(), so the rows are rebuilt only after the event
 * that caused the change has returned. drag_ holds the index of the row being dragged and moves
 * with the file as drag_to reorders it.
 */
#include "app/batch/merge_list_ui.h"

#include <utility>

namespace vellora::app {

namespace fs = std::filesystem;

namespace {
const char* ROW_BG = "#f0f0f0";
const char* GREY = "#888888";
}  // namespace

// Builds the hint line, a scrollable area of the given height and the empty-list label. The label
// is created but not packed, so nothing shows in the area until rebuild runs.
ReorderableFileList::ReorderableFileList(const tk::Widget& parent, int height_px) : tk::Frame(parent, tk::FrameStyle{}) {
  hint_ = std::make_unique<tk::Label>(*this, "Drag \u2630 rows to reorder merge sequence (top = first)",
                                      tk::TextStyle{.size = 11, .fg = GREY});
  hint_->pack({"-fill", "x", "-pady", tk::Word(std::vector<tk::Word>{0, 6})});
  scroll_ = std::make_unique<tk::ScrollableFrame>(*this, cget("-background"));
  scroll_->configure({"-height", height_px});
  scroll_->pack({"-fill", "both", "-expand", 1});
  empty_ = std::make_unique<tk::Label>(scroll_->interior(), "No files \u2014 drag & drop PDFs here or click Select Files",
                                       tk::TextStyle{.fg = GREY});
}

bool ReorderableFileList::empty_text_shown() const {
  // winfo manager answers with an empty string for a widget that no geometry manager holds, so a
  // non-empty answer means the empty label is packed right now.
  return !tk::Interp::get().str({"winfo", "manager", empty_->path()}).empty();
}

void ReorderableFileList::set_files(const std::vector<fs::path>& files) {
  files_ = files;
  // A drag still in progress must not keep an index into the old list.
  drag_.reset();
  rebuild();
}

// Only the user's actions come through here; set_files rebuilds without calling on_change.
void ReorderableFileList::changed() {
  rebuild();
  if (on_change) on_change();
}

void ReorderableFileList::rebuild() {
  // The previous Row widgets are released, then every other child of the interior except the
  // long-lived empty label is destroyed, before new rows are built.
  rows_.clear();
  tk::Interp& in = tk::Interp::get();
  for (const auto& child : in.list({"winfo", "children", scroll_->interior().path()}))
    if (child != empty_->path()) in.try_call({"destroy", child});
  // With no files, only the empty label is packed and no rows are built.
  if (files_.empty()) {
    empty_->pack({"-pady", 20});
    return;
  }
  in.try_call({"pack", "forget", empty_->path()});
  for (size_t i = 0; i < files_.size(); ++i) {
    Row r;
    r.frame = std::make_unique<tk::Frame>(scroll_->interior(), tk::FrameStyle{.bg = ROW_BG});
    r.frame->configure({"-height", 36});
    // Turning propagation off keeps each row at its fixed 36 pixel height instead of resizing to
    // fit its children.
    in.try_call({"pack", "propagate", r.frame->path(), 0});
    r.frame->pack({"-fill", "x", "-pady", 2});
    r.grip = std::make_unique<tk::Label>(*r.frame, "\u2630", tk::TextStyle{.size = 16, .bg = ROW_BG, .anchor = "center"});
    r.grip->configure({"-cursor", "hand2", "-width", 2});
    r.grip->pack({"-side", "left", "-padx", tk::Word(std::vector<tk::Word>{8, 4}), "-pady", 6});
    r.number = std::make_unique<tk::Label>(*r.frame, std::to_string(i + 1), tk::TextStyle{.bold = true, .bg = ROW_BG});
    r.number->configure({"-width", 3});
    r.number->pack({"-side", "left"});
    // A non-empty bg gives the button one solid colour for normal and hover, with white text; an
    // empty bg keeps the plain style.
    auto button = [&](const std::string& text, std::function<void()> fn, const std::string& bg) {
      tk::ButtonStyle s = tk::ButtonStyles::plain();
      s.width = 28;
      s.height = 26;
      if (!bg.empty()) {
        s.bg = bg;
        s.hover = bg;
        s.fg = "#ffffff";
      }
      auto b = std::make_unique<tk::Button>(*r.frame, text, std::move(fn), s);
      return b;
    };
    // Packed right to left so that they read ↑ ↓ ✕.
    // A row's own callbacks rebuild the rows, so they run on the next turn of the event loop, never
    // inside the callback of a widget they destroy.
    r.remove = button("\u2715", [this, i] { later([this, i] { remove(i); }); }, "#c0392b");
    r.down = button("\u2193", [this, i] { later([this, i] { move(i, +1); }); }, "");
    r.up = button("\u2191", [this, i] { later([this, i] { move(i, -1); }); }, "");
    for (auto* b : {r.remove.get(), r.down.get(), r.up.get()}) b->pack({"-side", "right", "-padx", 1});
    r.name = std::make_unique<tk::Label>(*r.frame, files_[i].filename().string(), tk::TextStyle{.size = 12, .bg = ROW_BG});
    r.name->pack({"-side", "left", "-fill", "x", "-expand", 1});
    // Pressing on the grip or on the row's bare background starts a drag of that row.
    for (tk::Widget* w : {static_cast<tk::Widget*>(r.grip.get()), static_cast<tk::Widget*>(r.frame.get())}) {
      w->bind("<ButtonPress-1>", [this, i](const std::vector<std::string>&) { begin_drag(i); });
      w->bind("<B1-Motion>", [this](const std::vector<std::string>& a) {
        if (a.empty()) return;
        // %Y is the pointer's screen y, which drag_to compares against each row's rooty; the move
        // is deferred because it rebuilds the rows.
        int y = std::stoi(a[0]);
        later([this, y] { drag_to(y); });
      }, {"%Y"});
      w->bind("<ButtonRelease-1>", [this](const std::vector<std::string>&) { end_drag(); });
    }
    rows_.push_back(std::move(r));
  }
}

// Queues fn with zero delay under this list's token, so it runs on a later turn of the event loop
// rather than inside the current handler.
void ReorderableFileList::later(std::function<void()> fn) { tk::after(0, token(), std::move(fn)); }

void ReorderableFileList::move(size_t index, int direction) {
  // The target is computed in a signed type, so index 0 moving up gives -1 and is rejected instead
  // of wrapping; index 2 with direction -1 swaps entries 2 and 1.
  long long target = static_cast<long long>(index) + direction;
  if (index >= files_.size() || target < 0 || target >= static_cast<long long>(files_.size())) return;
  std::swap(files_[index], files_[static_cast<size_t>(target)]);
  changed();
}

void ReorderableFileList::remove(size_t index) {
  // The last remaining file can't be removed, and an index past the end is ignored.
  if (files_.size() <= 1 || index >= files_.size()) return;
  files_.erase(files_.begin() + static_cast<long>(index));
  changed();
}

void ReorderableFileList::begin_drag(size_t index) {
  if (index < files_.size()) drag_ = index;
}

void ReorderableFileList::end_drag() { drag_.reset(); }

// Finds the first row whose screen span holds y_root, edges included, then moves the dragged file
// there by erase and insert, which shifts the rows in between. Dragging 0 over 2 in [A, B, C]
// gives [B, C, A], and drag_ becomes 2 so that further motion continues from the file's new place.
void ReorderableFileList::drag_to(int y_root) {
  if (!drag_) return;
  tk::Interp& in = tk::Interp::get();
  std::optional<size_t> over;
  for (size_t i = 0; i < rows_.size(); ++i) {
    const std::string& p = rows_[i].frame->path();
    long long top = in.integer({"winfo", "rooty", p});
    long long bottom = top + in.integer({"winfo", "height", p});
    if (y_root >= top && y_root <= bottom) {
      over = i;
      break;
    }
  }
  // A pointer outside every row, or still over the dragged row, changes nothing.
  if (!over || *over == *drag_) return;
  fs::path moving = files_[*drag_];
  files_.erase(files_.begin() + static_cast<long>(*drag_));
  files_.insert(files_.begin() + static_cast<long>(*over), moving);
  drag_ = over;
  changed();
}

}  // namespace vellora::app
