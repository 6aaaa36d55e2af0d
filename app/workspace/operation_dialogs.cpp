/*
 * Modal option dialogs for page operations, built on OperationDialog. Each ask_ function lays out
 * labels and inputs in the dialog body and registers each input under a field name in entries,
 * radios, menus or checks. It then calls run with a check that reads those fields and returns a
 * DialogVerdict. run adds Cancel and an accept button, blocks in the modal loop, and returns the
 * verdict's value only when accepted with no warning and, where asked, after a Yes to the
 * confirmation. A module pointer records the most recently built dialog for active().
 */
#include "app/workspace/operation_dialogs.h"

#include <tuple>

#include "services/desktop/ui_theme.h"
#include "widgets/dialogs.h"

namespace vellora::app {

namespace {
// Set by each constructor. A destructor clears it only when it still points at that dialog.
OperationDialog* g_active = nullptr;

// A text style with only the size and bold set.
tk::TextStyle bold(int size) {
  tk::TextStyle s;
  s.size = size;
  s.bold = true;
  return s;
}

// A text style with only the size and a gray foreground set; used for hints and secondary lines.
tk::TextStyle grey(int size = 11) {
  tk::TextStyle s;
  s.size = size;
  s.fg = "gray";
  return s;
}
}  // namespace

OperationDialog::OperationDialog(const tk::Widget& parent, const std::string& title, int min_w, int min_h)
    : dialog_(std::make_unique<tk::ModalDialog>(parent, title)), min_w_(min_w), min_h_(min_h) {
  g_active = this;
}

OperationDialog::~OperationDialog() {
  if (g_active == this) g_active = nullptr;
  // Clearing here destroys the kept widgets inside the destructor body, before dialog_ is
  // destroyed as a member afterwards.
  widgets_.clear();
}

OperationDialog* OperationDialog::active() { return g_active; }

// Searches entries, then radios, then menus, and the first match wins. An unknown name, or a check
// box name, gives "". For example, "source_pages" reads "" when that entry was never created.
std::string OperationDialog::field(const std::string& name) const {
  if (auto e = entries.find(name); e != entries.end()) return e->second->get();
  if (auto r = radios.find(name); r != radios.end()) return r->second->get();
  if (auto m = menus.find(name); m != menus.end()) return m->second->get();
  return {};
}

// on_accept_ is set only while run is in its modal loop, so accept does nothing outside it.
void OperationDialog::accept() {
  if (on_accept_) on_accept_();
}

void OperationDialog::cancel() { dialog_->close(); }

std::optional<Value> OperationDialog::run(const std::function<DialogVerdict()>& check, const std::string& accept_text,
                                          const std::string& accept_colour) {
  std::optional<Value> result;
  const Theme& th = get_theme();
  // keep gives the widget to the dialog's store and returns a pointer used for layout.
  auto row = keep(std::make_unique<tk::Frame>(body(), tk::FrameStyle{}));
  row->pack({"-side", "bottom", "-fill", "x", "-pady", tk::Word(std::vector<std::string>{"12", "0"})});
  // Captures result and check by reference. That is why it is cleared once run returns.
  on_accept_ = [&, this] {
    DialogVerdict v = check();
    // A warning shows a box and leaves the dialog open for correction.
    if (v.warned()) {
      tk::dialogs().warning(*dialog_, v.warn_title, v.warn_text);
      return;
    }
    // Answering No to the confirmation also leaves the dialog open, with result unset.
    if (v.needs_confirmation() && !tk::dialogs().ask_yes_no(*dialog_, v.confirm_title, v.confirm_text)) return;
    result = v.value;
    dialog_->close();
  };
  tk::ButtonStyle cs = tk::ButtonStyles::grey();
  cs.width = 90;
  cs.height = 32;
  // Both buttons pack from the right: Cancel is rightmost, and the accept button sits 8 px to its
  // left.
  keep(std::make_unique<tk::Button>(*row, "Cancel", [this] { cancel(); }, cs))->pack({"-side", "right"});
  // The hover colour is a darkened copy of the accept colour.
  tk::ButtonStyle as{accept_colour, darken_hex(accept_colour), th.text_on_accent, 12, true, 100, 32};
  keep(std::make_unique<tk::Button>(*row, accept_text, [this] { accept(); }, as))->pack({"-side", "right", "-padx", 8});
  dialog_->center(min_w_, min_h_);
  // Blocks until accept or cancel closes the dialog.
  dialog_->run();
  // Cleared so the callback, which refers to run's locals, cannot fire after they are gone.
  on_accept_ = nullptr;
  return result;
}

std::optional<std::vector<int>> ask_delete_pages(const tk::Widget& parent, int cur, int total) {
  const Theme& th = get_theme();
  OperationDialog d(parent, "Delete pages", 460, 420);
  d.keep(std::make_unique<tk::Label>(d.body(), "Document: " + std::to_string(total) + " page(s) \u00b7 Current page: " +
                                                   std::to_string(cur), bold(13)))
      ->pack({"-anchor", "w"});
  auto box = d.keep(std::make_unique<tk::Frame>(d.body(), tk::FrameStyle{th.bg_card}));
  box->pack({"-fill", "x", "-pady", 10});
  d.keep(std::make_unique<tk::Label>(*box, "Delete", bold(12)))->pack({"-anchor", "w", "-padx", 10, "-pady", 6});
  d.radios["choice"] = d.keep(std::make_unique<tk::RadioGroup>(
      *box,
      tk::RadioGroup::Choices{{"current", "Current page only (" + std::to_string(cur) + ")"},
                              {"range", "Page range (from \u2192 to)"},
                              {"custom", "Custom pages / ranges (e.g. 1,3-5,8)"}},
      "current"));
  d.radios["choice"]->pack({"-anchor", "w", "-padx", 10});
  auto range = d.keep(std::make_unique<tk::Frame>(*box, tk::FrameStyle{}));
  range->pack({"-anchor", "w", "-padx", 10, "-pady", 4});
  d.keep(std::make_unique<tk::Label>(*range, "From"))->pack({"-side", "left"});
  d.entries["from"] = d.keep(std::make_unique<tk::Entry>(*range, "", false, 5));
  d.entries["from"]->pack({"-side", "left", "-padx", 6});
  // From starts at the current page. To uses min(cur, total): cur 7 with total 5 gives 5.
  d.entries["from"]->set(std::to_string(cur));
  d.keep(std::make_unique<tk::Label>(*range, "To"))->pack({"-side", "left"});
  d.entries["to"] = d.keep(std::make_unique<tk::Entry>(*range, "", false, 5));
  d.entries["to"]->pack({"-side", "left", "-padx", 6});
  d.entries["to"]->set(std::to_string(std::min(cur, total)));
  d.keep(std::make_unique<tk::Label>(*box, "Custom pages"))->pack({"-anchor", "w", "-padx", 10});
  d.entries["custom"] = d.keep(std::make_unique<tk::Entry>(*box, "1,3-5,8", false, 30));
  d.entries["custom"]->pack({"-anchor", "w", "-padx", 10, "-pady", 6});
  auto value = d.run(
      [&] {
        // The fields are passed in the order choice, from, to, custom. The check's value is what
        // run returns.
        return check_delete_pages({d.field("choice"), d.field("from"), d.field("to"), d.field("custom")}, cur, total);
      },
      "Delete", th.danger);
  if (!value) return std::nullopt;
  // Converts the accepted verdict's value into the list of page numbers.
  return value->get<std::vector<int>>();
}

std::optional<Value> ask_insert_options(const tk::Widget& parent, const std::string& title, bool for_blank,
                                        const std::string& source_name, int source_page_count, int cur, int total) {
  const Theme& th = get_theme();
  OperationDialog d(parent, title, 460, 480);
  d.keep(std::make_unique<tk::Label>(d.body(), "Current page: " + std::to_string(cur) + " of " + std::to_string(total),
                                     bold(13)))
      ->pack({"-anchor", "w"});
  // The source line appears only for a named source. The page count is added only when it is
  // positive.
  if (!source_name.empty()) {
    std::string line = "Insert from: " + source_name;
    if (source_page_count > 0) line += "  (" + std::to_string(source_page_count) + " page(s))";
    d.keep(std::make_unique<tk::Label>(d.body(), line, grey(12)))->pack({"-anchor", "w"});
  }
  // The box colour is chosen by theme name: the dark theme gets one value and any other theme the
  // other.
  std::string box_bg = get_theme().name == "dark" ? "#2a2a2a" : "#f0f4f8";
  auto box = d.keep(std::make_unique<tk::Frame>(d.body(), tk::FrameStyle{box_bg}));
  box->pack({"-fill", "x", "-pady", 10});
  d.keep(std::make_unique<tk::Label>(*box, "Insert at", bold(12)))->pack({"-anchor", "w", "-padx", 10, "-pady", 6});
  d.radios["choice"] = d.keep(std::make_unique<tk::RadioGroup>(
      *box,
      tk::RadioGroup::Choices{{"before", "Before this page (" + std::to_string(cur) + ")"},
                              {"after", "After this page (" + std::to_string(cur) + ")"},
                              {"start", "At start (page 1)"},
                              {"end", "At end (after last page)"},
                              {"custom", "Custom page \u2116"}},
      "after"));
  d.radios["choice"]->pack({"-anchor", "w", "-padx", 10});
  auto row = d.keep(std::make_unique<tk::Frame>(*box, tk::FrameStyle{}));
  row->pack({"-anchor", "w", "-padx", 10, "-pady", 6});
  d.keep(std::make_unique<tk::Label>(*row, "Page \u2116 (1-based)"))->pack({"-side", "left"});
  d.entries["custom_page"] = d.keep(std::make_unique<tk::Entry>(*row, "", false, 5));
  d.entries["custom_page"]->pack({"-side", "left", "-padx", 6});
  d.entries["custom_page"]->set(std::to_string(cur));
  // Blank insertion asks for a count, which starts at "1". Insertion from a PDF asks for source
  // pages and bookmarks instead.
  if (for_blank) {
    auto crow = d.keep(std::make_unique<tk::Frame>(d.body(), tk::FrameStyle{}));
    crow->pack({"-anchor", "w", "-pady", 4});
    d.keep(std::make_unique<tk::Label>(*crow, "Blank page count"))->pack({"-side", "left"});
    d.entries["count"] = d.keep(std::make_unique<tk::Entry>(*crow, "", false, 4));
    d.entries["count"]->pack({"-side", "left", "-padx", 6});
    d.entries["count"]->set("1");
  } else {
    // With an unknown or zero source page count there is no source_pages entry, and field() then
    // returns "".
    if (source_page_count > 0) {
      d.keep(std::make_unique<tk::Label>(d.body(), "Pages from insert PDF (optional)", bold(12)))->pack({"-anchor", "w"});
      d.keep(std::make_unique<tk::Label>(d.body(), "Leave blank for ALL pages. Examples: 1-3  \u00b7  2,5  \u00b7  1", grey()))
          ->pack({"-anchor", "w"});
      d.entries["source_pages"] = d.keep(std::make_unique<tk::Entry>(d.body(), "", false, 30));
      d.entries["source_pages"]->pack({"-anchor", "w", "-pady", 4});
    }
    d.checks["keep_bookmarks"] = d.keep(std::make_unique<tk::CheckBox>(d.body(), "Keep bookmarks from inserted PDF", true));
    d.checks["keep_bookmarks"]->pack({"-anchor", "w", "-pady", 4});
  }
  return d.run(
      [&] {
        InsertFields f;
        f.choice = d.field("choice");
        f.custom_page = d.field("custom_page");
        f.for_blank = for_blank;
        if (for_blank) f.count = d.field("count");
        f.source_pages = d.field("source_pages");
        // The && short-circuits in blank mode, so the keep_bookmarks check box, which exists only
        // in PDF mode, is never read there.
        f.keep_source_bookmarks = !for_blank && d.checks["keep_bookmarks"]->checked();
        f.source_page_count = source_page_count;
        return check_insert_options(f, cur, total);
      },
      "Insert", th.accent);
}

std::optional<Value> ask_page_number_options(const tk::Widget& parent, int total) {
  const Theme& th = get_theme();
  OperationDialog d(parent, "Add page numbers", 520, 560);
  d.keep(std::make_unique<tk::Label>(d.body(), "Number pages in this PDF (" + std::to_string(total) + " page(s))", bold(14)))
      ->pack({"-anchor", "w"});
  auto pages = d.keep(std::make_unique<tk::Frame>(d.body(), tk::FrameStyle{th.bg_card}));
  pages->pack({"-fill", "x", "-pady", 8});
  d.keep(std::make_unique<tk::Label>(*pages, "Pages to number", bold(12)))->pack({"-anchor", "w", "-padx", 10, "-pady", 4});
  d.radios["choice"] = d.keep(std::make_unique<tk::RadioGroup>(
      *pages, tk::RadioGroup::Choices{{"all", "All pages"}, {"range", "From page \u2192 To page"}, {"custom", "Custom pages / ranges"}},
      "all"));
  d.radios["choice"]->pack({"-anchor", "w", "-padx", 10});
  auto range = d.keep(std::make_unique<tk::Frame>(*pages, tk::FrameStyle{}));
  range->pack({"-anchor", "w", "-padx", 10, "-pady", 4});
  // Packs a label and an entry side by side, registers the entry under name, and fills it with
  // value.
  auto labelled_entry = [&](tk::Widget& where, const std::string& label, const std::string& name, const std::string& value,
                            int chars) {
    d.keep(std::make_unique<tk::Label>(where, label))->pack({"-side", "left"});
    d.entries[name] = d.keep(std::make_unique<tk::Entry>(where, "", false, chars));
    d.entries[name]->pack({"-side", "left", "-padx", 6});
    d.entries[name]->set(value);
  };
  labelled_entry(*range, "From page", "from", "1", 5);
  // The range starts as the whole document, from 1 to total.
  labelled_entry(*range, "To page", "to", std::to_string(total), 5);
  d.entries["custom"] = d.keep(std::make_unique<tk::Entry>(*pages, "e.g. 1,3-5,8  (for Custom)", false, 30));
  d.entries["custom"]->pack({"-anchor", "w", "-padx", 10, "-pady", 4});

  auto style = d.keep(std::make_unique<tk::Frame>(d.body(), tk::FrameStyle{th.bg_card}));
  style->pack({"-fill", "x", "-pady", 8});
  d.keep(std::make_unique<tk::Label>(*style, "Numbering style", bold(12)))->pack({"-anchor", "w", "-padx", 10, "-pady", 4});
  auto r1 = d.keep(std::make_unique<tk::Frame>(*style, tk::FrameStyle{}));
  r1->pack({"-anchor", "w", "-padx", 10, "-pady", 2});
  labelled_entry(*r1, "Start number", "start", "1", 5);
  d.keep(std::make_unique<tk::Label>(*r1, "Format"))->pack({"-side", "left"});
  d.menus["format"] = d.keep(std::make_unique<tk::ComboBox>(*r1, std::vector<std::string>{"numeric", "roman", "alpha"}));
  d.menus["format"]->configure({"-width", 9});
  d.menus["format"]->pack({"-side", "left", "-padx", 6});
  d.keep(std::make_unique<tk::Label>(*style, "numeric = 1,2,3  \u00b7  roman = i,ii,iii  \u00b7  alpha = a,b,c", grey()))
      ->pack({"-anchor", "w", "-padx", 10});
  auto r2 = d.keep(std::make_unique<tk::Frame>(*style, tk::FrameStyle{}));
  r2->pack({"-anchor", "w", "-padx", 10, "-pady", 2});
  d.keep(std::make_unique<tk::Label>(*r2, "Position"))->pack({"-side", "left"});
  d.menus["position"] = d.keep(std::make_unique<tk::ComboBox>(
      *r2, std::vector<std::string>{"bottom-center", "bottom-left", "bottom-right", "top-center", "top-left", "top-right"}));
  d.menus["position"]->configure({"-width", 13});
  d.menus["position"]->pack({"-side", "left", "-padx", 6});
  auto r3 = d.keep(std::make_unique<tk::Frame>(*style, tk::FrameStyle{}));
  r3->pack({"-anchor", "w", "-padx", 10, "-pady", 2});
  d.keep(std::make_unique<tk::Label>(*r3, "Font"))->pack({"-side", "left"});
  d.menus["font_family"] = d.keep(std::make_unique<tk::ComboBox>(
      *r3, std::vector<std::string>{"helvetica", "times", "arial", "calibri", "georgia", "courier", "verdana"}));
  d.menus["font_family"]->configure({"-width", 10});
  d.menus["font_family"]->pack({"-side", "left", "-padx", 6});
  labelled_entry(*r3, "Size", "size", "11", 4);
  d.checks["bold"] = d.keep(std::make_unique<tk::CheckBox>(*r3, "Bold"));
  d.checks["bold"]->pack({"-side", "left", "-padx", 4});
  d.checks["italic"] = d.keep(std::make_unique<tk::CheckBox>(*r3, "Italic"));
  d.checks["italic"]->pack({"-side", "left", "-padx", 4});
  auto r4 = d.keep(std::make_unique<tk::Frame>(*style, tk::FrameStyle{}));
  r4->pack({"-anchor", "w", "-padx", 10, "-pady", 6});
  labelled_entry(*r4, "Colour (#RRGGBB)", "color", "#262626", 8);
  // Each swatch button writes its colour into the colour entry. The text colour differs only for
  // Gold.
  for (auto [name, colour, fg] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"Black", "#262626", "#ffffff"}, {"Red", "#B71C1C", "#ffffff"}, {"Blue", "#0D47A1", "#ffffff"},
           {"Gold", "#D4A84B", "#0F1419"}}) {
    tk::ButtonStyle sw{colour, darken_hex(colour), fg, 11, false, 54, 26};
    // Captures the entry pointer and a copy of the colour, so the button does not depend on the
    // loop variables.
    tk::Entry* field = d.entries["color"];
    std::string c = colour;
    d.keep(std::make_unique<tk::Button>(*r4, name, [field, c] { field->set(c); }, sw))->pack({"-side", "left", "-padx", 2});
  }
  return d.run(
      [&] {
        PageNumberFields f;
        f.choice = d.field("choice");
        f.from = d.field("from");
        f.to = d.field("to");
        f.custom = d.field("custom");
        f.start = d.field("start");
        f.format = d.field("format");
        f.position = d.field("position");
        f.font_family = d.field("font_family");
        f.size = d.field("size");
        f.color = d.field("color");
        // Check boxes are read directly, because field() does not search checks.
        f.bold = d.checks["bold"]->checked();
        f.italic = d.checks["italic"]->checked();
        return check_page_number_options(f, total);
      },
      "Apply", th.accent);
}

}  // namespace vellora::app
