/*
 * Unit tests for the text-edit logic, with no real window. FakeScreen implements TextEditScreen by
 * recording every request as a string in `events` and answering from scripted fields. Timers
 * passed to `after` are stored, not run, so each test fires them by hand in the order it wants.
 * Fixture writes a PDF to a temp folder, opens it as an EditablePdf, and builds a TextEditSession
 * that loads page 0 at once, so every test starts with one "render" already recorded. Free
 * functions for hit testing, entry styling, geometry and the OCR-all runner are checked directly
 * against tables of cases.
 */
#include "app/editors/text_edit/text_edit_logic.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/core/files.h"
#include "tests/support/editor_fixtures.h"
#include "tests/support/fixtures.h"

using namespace vellora;
using namespace vellora::app;
namespace fx = vellora::fixtures;

namespace {

// Installs the fonts once when the file loads, so the font lookups below see the same set in every
// test.
const auto kWindir = fx::install_windows_fonts();

// Builds a unit that has only a box and text, enough for hit tests and geometry. Font, size and
// colour keep their defaults.
EditUnit unit_at(double x0, double y0, double x1, double y1, const std::string& text = "") {
  EditUnit u;
  u.bbox = {x0, y0, x1, y1};
  u.text = text;
  return u;
}

// A window that records what the session asked of it and answers from a script.
class FakeScreen : public TextEditScreen {
 public:
  // Everything the session asked for, in order. Tests compare exact sequences, so the order in
  // which the session calls the screen is part of what is checked.
  std::vector<std::string> events;  // "render", "entry:{text}", "remove", "status:{text}", "paint", box kinds
  std::vector<std::pair<std::string, std::string>> statuses;  // text, colour
  // Callbacks from `after`, never run automatically. A test calls `timers[i]()` to simulate the
  // delay elapsing at a chosen moment.
  std::vector<std::function<void()>> timers;
  // Plays the entry's contents. `show_entry` seeds it with the unit's text, and tests overwrite it
  // to simulate typing.
  std::string typed;
  bool answer_yes = false;
  // Lets a test re-enter the session from inside `remove_entry`, the way a real focus-out event
  // can fire while the entry is being destroyed.
  std::function<void()> on_remove;  // runs inside remove_entry, as a focus loss would
  std::vector<std::string> boxes;   // "{kind}|{title}|{message}"

  void render_page() override { events.push_back("render"); }
  std::string zoom = "Fit";
  std::string zoom_label() override { return zoom; }
  void set_page_label(int page, int count) override {
    events.push_back("label:" + std::to_string(page + 1) + "/" + std::to_string(count));
  }
  void show_entry(const EditUnit& unit) override {
    events.push_back("entry:" + unit.text);
    typed = unit.text;
  }
  void remove_entry() override {
    events.push_back("remove");
    if (on_remove) on_remove();
  }
  std::string entry_text() override { return typed; }
  void set_status(const std::string& text, const std::string& colour) override {
    events.push_back("status:" + text);
    statuses.emplace_back(text, colour);
  }
  void paint_now() override { events.push_back("paint"); }
  // The delay is ignored. Only the callback is kept.
  void after(int, std::function<void()> fn) override { timers.push_back(std::move(fn)); }
  void error_box(const std::string& t, const std::string& m) override { box("error", t, m); }
  void warning_box(const std::string& t, const std::string& m) override { box("warning", t, m); }
  void info_box(const std::string& t, const std::string& m) override { box("info", t, m); }
  // Records the question as a "yesno" box, then returns the scripted `answer_yes`.
  bool ask_yes_no(const std::string& t, const std::string& m) override {
    box("yesno", t, m);
    return answer_yes;
  }

  // The most recent status, or "" if none was set. Most assertions read only the last one.
  std::string status() const { return statuses.empty() ? "" : statuses.back().first; }
  std::string colour() const { return statuses.empty() ? "" : statuses.back().second; }
  int count(const std::string& event) const {
    return static_cast<int>(std::count(events.begin(), events.end(), event));
  }

 private:
  void box(const std::string& kind, const std::string& t, const std::string& m) {
    boxes.push_back(kind + "|" + t + "|" + m);
    events.push_back(kind);
  }
};

// A document on disk, opened by the engine, with a session over it.
struct Fixture {
  fx::TempDir dir;
  std::unique_ptr<EditablePdf> doc;
  FakeScreen screen;
  std::unique_ptr<TextEditSession> session;

  // Loading page 0 here sends the initial render and status to the screen before any test code
  // runs.
  explicit Fixture(const Bytes& pdf) {
    write_file_bytes(dir.path() / "document.pdf", pdf);
    doc = std::make_unique<EditablePdf>(dir.path() / "document.pdf");
    session = std::make_unique<TextEditSession>(*doc, screen);
    session->load_page(0);
  }
  const EditUnit& unit(const std::string& part) const {
    for (const auto& u : session->spans())
      if (u.text.find(part) != std::string::npos) return u;
    throw std::runtime_error("no unit holding " + part);
  }
  // Clicks at the centre of the first unit whose text contains `part`. This depends on the hit
  // test choosing that unit at its own centre.
  void click_on(const std::string& part) {
    const EditBox& b = unit(part).bbox;
    session->click((b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2);
  }
  // Serialises the in-memory document, not the file on disk, so edits show up without any save
  // step.
  std::string saved_page_text(int page) const { return fx::page_text(doc->to_bytes(), page); }
};

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Hit test

TEST(TextEditHitTest, GrownBoxesSmallestFirstThenNearestCentre) {
  // 0: a wide line; 1: a word inside it; 2: a same-size twin of 1 further right; 3: a lone word.
  std::vector<EditUnit> units = {unit_at(50, 100, 400, 112), unit_at(100, 100, 140, 112),
                                 unit_at(300, 100, 340, 112), unit_at(100, 300, 140, 310)};
  // Each case gives a point in page units and the index the hit test should return, or none.
  struct Case {
    const char* what;
    double x, y;
    std::optional<size_t> want;
  } cases[] = {
      {"inside the word and the line: the smaller wins", 120, 106, 1},
      {"inside the line only", 200, 106, 0},
      {"1 pt left of the word: its grown box still holds it", 99, 106, 1},
      {"1 pt below the lone word", 120, 311, 3},
      {"2 pt below the lone word: no grown box, centre 7 pt away", 120, 312, 3},
      {"11.9 pt from the lone word's centre", 120, 305 + 11.9, 3},
      {"12 pt away is too far", 120, 305 + 12.0, std::nullopt},
      {"empty page area", 500, 600, std::nullopt},
  };
  // The cases show the rule. Boxes grown by about 1 pt that hold the point win, the smallest area
  // first. Otherwise the nearest centre wins if it is under 12 pt away. Example: (120, 312) is 2
  // pt below the lone word's box, but only 7 pt from its centre (120, 305), so it still hits unit
  // 3.
  for (const auto& c : cases) EXPECT_EQ(span_at(units, c.x, c.y), c.want) << c.what;

  // Equal areas and equal distances: the earlier unit wins.
  std::vector<EditUnit> twins = {unit_at(10, 10, 20, 20), unit_at(10, 10, 20, 20)};
  EXPECT_EQ(span_at(twins, 15, 15), 0u);
  std::vector<EditUnit> sides = {unit_at(0, 0, 10, 10), unit_at(20, 0, 30, 10)};
  // The point (15, 5) is 10 pt from both centres, (5, 5) and (25, 5). The tie goes to index 0.
  EXPECT_EQ(span_at(sides, 15, 5), 0u) << "outside both grown boxes, 10 pt from both centres";
  // The distance is sqrt(10² + 7²) ≈ 12.2, which is past the 12 pt limit.
  EXPECT_EQ(span_at(sides, 15, 12), std::nullopt) << "12.2 pt from both centres";
  // A degenerate box still counts with area 1 and cannot beat a real one holding the point less closely.
  std::vector<EditUnit> thin = {unit_at(5, 5, 5, 5), unit_at(0, 0, 10, 10)};
  // The zero-size box grown around (5, 5) holds the point with area 1, less than the 100 of the
  // 10×10 box, so index 0 wins.
  EXPECT_EQ(span_at(thin, 5, 5), 0u);
  // An empty list gives no hit rather than failing.
  EXPECT_EQ(span_at({}, 1, 1), std::nullopt);
}

// ---------------------------------------------------------------------------------------------------
// The entry's look

TEST(TextEditEntryStyle, FontFamiliesAndInstalledStandIns) {
  struct Case {
    const char* pdf_font;
    const char* family;
  } cases[] = {{"Times-Roman", "Times New Roman"},    {"ABCDEF+TimesNewRomanPS-BoldMT", "Times New Roman"},
               {"Arial,Bold", "Arial"},               {"Helvetica-Oblique", "Arial"},
               {"BCDEEE+Calibri-Light", "Calibri"},   {"CourierNewPSMT", "Courier New"},
               {"Courier", "Courier New"},            {"ABCDEF+LiberationSerif", "Segoe UI"},
               {"", "Segoe UI"},                      {"TIMES-COURIER", "Times New Roman"}};
  // Subset prefixes such as "ABCDEF+" and suffixes after "-" or "," are ignored when mapping to a
  // family. Names matching no known family fall back to "Segoe UI". When a name fits two families,
  // as with "TIMES-COURIER", Times is the one chosen.
  for (const auto& c : cases) EXPECT_EQ(span_font_family(c.pdf_font), c.family) << c.pdf_font;

  const std::vector<std::string> linux_fonts = {"DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono", "Liberation Mono",
                                                "Liberation Sans", "Liberation Serif"};
  struct Fallback {
    const char* family;
    std::vector<std::string> installed;
    const char* want;
  } fallbacks[] = {
      {"Times New Roman", linux_fonts, "Liberation Serif"},
      {"Arial", linux_fonts, "Liberation Sans"},
      {"Calibri", linux_fonts, "Liberation Sans"},
      {"Calibri", {"Carlito", "Liberation Sans"}, "Carlito"},
      {"Courier New", linux_fonts, "Liberation Mono"},
      {"Segoe UI", linux_fonts, "DejaVu Sans"},
      {"Times New Roman", {"DejaVu Serif"}, "DejaVu Serif"},
      {"Times New Roman", {"Times New Roman", "Liberation Serif"}, "Times New Roman"},
      {"Courier New", {"Noto Sans"}, ""},
  };
  // Each case picks an installed family for a wanted one. An exact match wins, then a known
  // equivalent in list order. If nothing fits, the result is "", as with Courier New when only
  // Noto Sans is installed.
  for (const auto& f : fallbacks) EXPECT_EQ(installed_font_family(f.family, f.installed), f.want) << f.family;

  EditUnit u = unit_at(0, 0, 10, 10);
  u.font = "Courier";
  u.size = 20;
  u.color = 0x1F3A93;
  // Worked example: "Courier" maps to Courier New, which falls back to Liberation Mono. A size of
  // 20 at scale 0.75 gives 15. The packed integer colour is written as lowercase six-digit hex.
  EntryStyle s = entry_style(u, 0.75, linux_fonts);
  EXPECT_EQ(s.family, "Liberation Mono");
  EXPECT_EQ(s.size, 15);
  EXPECT_EQ(s.colour, "#1f3a93");
}

TEST(TextEditEntryStyle, ColoursAndSizes) {
  struct Colour {
    Value in;
    const char* want;
  } colours[] = {
      {0x1E88E5, "#1e88e5"},
      {Value::array({1.0, 0.5, 0.0}), "#ff7f00"},
      {0, "#000000"},
      {Value::array({1.0, 0.0, 0.0, 0.3}), "#ff0000"},       // a fourth component is ignored
      {Value::array({2.0, -1.0, 0.5}), "#ff007f"},           // components kept within 0..255
      {Value::array({0.5, 0.5}), "black"},                   // too few
      {Value::array({"a", 0, 0}), "black"},                  // not numbers
      {"red", "black"},
      {Value(), "black"},
      {true, "black"},
      {-5, "black"},
      {255.0, "#0000ff"},
  };
  // Integers are packed RGB. Arrays of three or more numbers are 0..1 components, scaled by 255,
  // truncated (0.5 gives 7f) and clamped. A whole-valued double such as 255.0 is read as a packed
  // integer. Anything else, including negatives, gives "black".
  for (const auto& c : colours) EXPECT_EQ(span_tk_color(c.in), c.want) << c.in.dump();
  EXPECT_EQ(span_tk_color(EditUnit{}.color), "#000000") << "a style without a colour reads as 0";

  struct Size {
    std::optional<double> size;
    double scale;
    int want;
  } sizes[] = {{11, 0.5, 8},  {12, 1.125, 14}, {12.5, 1.0, 12}, {13.5, 1.0, 14},
               {std::nullopt, 2.0, 22}, {7, 1.0, 8}, {20, 1.5, 30}};
  // The table shows the rule. Size times scale is rounded half to even (12.5 gives 12, 13.5 gives
  // 14), with 8 as the minimum (5.5 and 7 give 8). A missing size counts as 11 (11 × 2 gives 22).
  for (const auto& s : sizes)
    EXPECT_EQ(entry_font_size(s.size, s.scale), s.want) << s.size.value_or(-1) << " x " << s.scale;
}

TEST(TextEditEntryStyle, EditingStatusShortensLongTexts) {
  std::string sixty(60, 'a');
  // Sixty characters fit with no cut. The next case, one character longer, is cut.
  EXPECT_EQ(editing_status(sixty), "Editing: " + sixty + "  (Enter to apply)");
  // Characters, not bytes: 61 two-byte letters show 57 of them.
  std::string long_text;
  for (int i = 0; i < 61; ++i) long_text += "é";
  std::string want;
  for (int i = 0; i < 57; ++i) want += "é";
  EXPECT_EQ(editing_status(long_text), "Editing: " + want + "…  (Enter to apply)");
}

// ---------------------------------------------------------------------------------------------------
// Geometry and zoom

TEST(TextEditGeometry, EntryPlace) {
  // The box is 30 wide and 10 high. Width is max(30 + 24, 120) = 120, and height is max(10 + 8,
  // 22) = 22. The entry sits 2 pt left of and 1 pt above the box, and `frame.x1` is x plus width.
  EntryPlace e = entry_place({100, 50, 130, 60}, 800);
  EXPECT_EQ(e.width, 120) << "never narrower than 120";
  EXPECT_EQ(e.height, 22);
  EXPECT_DOUBLE_EQ(e.x, 98);
  EXPECT_DOUBLE_EQ(e.y, 49);
  EXPECT_DOUBLE_EQ(e.frame.x1, 98 + 120);
  EntryPlace wide_unit = entry_place({100, 50, 700.5, 80}, 800);
  // 600.5 + 24 = 624.5, truncated to 624.
  EXPECT_EQ(wide_unit.width, 624) << "the unit's width and 24";
  // The cap is the canvas width less 20 less the box's x0: 600 − 20 − 100 = 480.
  EXPECT_EQ(entry_place({100, 50, 700.5, 80}, 600).width, 480) << "capped at the canvas's right edge less 20";
  EXPECT_EQ(wide_unit.height, 38);
  // Here 800 − 20 − 750 = 30, which is below the minimum, so the width rises back to 120.
  EXPECT_EQ(entry_place({750, 50, 790, 60}, 800).width, 120) << "the cap never goes below 120";
}

// ---------------------------------------------------------------------------------------------------
// The editing session over a real document

TEST(TextEditSessionTest, ReturnAppliesTheTypedTextAndRedraws) {
  Fixture f(fx::several_fonts_pdf());
  EXPECT_EQ(f.screen.status().rfind("Page 1: click a blue box to edit (", 0), 0u) << f.screen.status();
  // The page status includes the zoom label, which comes from FakeScreen::zoom_label.
  EXPECT_NE(f.screen.status().find(" · Zoom Fit"), std::string::npos);
  f.click_on("Filed on");
  ASSERT_TRUE(f.session->entry_open());
  EXPECT_EQ(f.screen.events.back(), "status:Editing: Filed on 12 March 2024  (Enter to apply)");
  EXPECT_EQ(f.screen.colour(), accent_colour());
  // The count is taken before the commit, so the check below proves that the commit draws the page
  // exactly once.
  int renders = f.screen.count("render");
  f.screen.typed = "Filed on 14 March 2024";
  f.session->commit_span_edit();
  EXPECT_FALSE(f.session->entry_open());
  EXPECT_TRUE(f.session->dirty());
  EXPECT_EQ(f.screen.count("render"), renders + 1);
  EXPECT_EQ(f.screen.status(), "Text updated — original font / size / colour kept · Save when done");
  EXPECT_EQ(f.screen.colour(), STATUS_GREEN);
  std::string text = f.saved_page_text(0);
  EXPECT_NE(text.find("14 March 2024"), std::string::npos) << text;
  EXPECT_EQ(text.find("12 March 2024"), std::string::npos) << text;
  // The units were fetched again: the new text is clickable at once.
  EXPECT_NO_THROW(f.unit("14 March"));
}

TEST(TextEditSessionTest, UnchangedTextEscapeAndStaleUnits) {
  Fixture f(fx::several_fonts_pdf());
  Bytes before = f.doc->to_bytes();

  // Trailing blanks and a no-break space compare equal: nothing is written.
  f.click_on("Filed on");
  // Typed text that differs only by a no-break space and trailing blanks counts as unchanged.
  f.screen.typed = "Filed\u00a0on 12 March 2024   ";
  f.session->commit_span_edit();
  EXPECT_EQ(f.screen.status(), "No change");
  EXPECT_EQ(f.screen.colour(), STATUS_GREY);
  EXPECT_FALSE(f.session->dirty());

  // Escape drops the entry and changes nothing, even with new text typed.
  f.click_on("Filed on");
  f.screen.typed = "Something else";
  f.session->cancel_editor();
  EXPECT_EQ(f.screen.status(), "Edit cancelled");
  EXPECT_FALSE(f.session->entry_open());
  f.session->commit_span_edit();  // Return after Escape: nothing open, nothing happens
  EXPECT_EQ(f.screen.status(), "Edit cancelled");
  EXPECT_FALSE(f.session->dirty());
  EXPECT_EQ(f.saved_page_text(0), fx::page_text(before, 0));
  // The counted render is the one from the Fixture constructor. Neither "No change" nor Escape
  // redrew the page.
  EXPECT_EQ(f.screen.count("render"), 1) << "only the first load drew the page";

  // A unit from before an edit is no longer on the page: refused with the engine's message, page redrawn.
  EditUnit stale = f.unit("Filed on");
  f.session->apply_span_change(stale, "Filed today");
  ASSERT_TRUE(f.session->dirty());
  // Clearing dirty shows that the failed apply does not set it again.
  f.session->set_dirty(false);
  int renders = f.screen.count("render");
  f.session->apply_span_change(stale, "Filed yesterday");
  ASSERT_FALSE(f.screen.boxes.empty());
  EXPECT_EQ(f.screen.boxes.back().rfind("error|Edit failed|The selected text is no longer on this page", 0), 0u)
      << f.screen.boxes.back();
  EXPECT_EQ(f.screen.status().rfind("Edit failed: The selected text", 0), 0u);
  EXPECT_EQ(f.screen.colour(), STATUS_RED);
  EXPECT_EQ(f.screen.count("render"), renders + 1);
  EXPECT_FALSE(f.session->dirty());
  EXPECT_NE(f.saved_page_text(0).find("Filed today"), std::string::npos);
}

TEST(TextEditSessionTest, CommitRunsOnceWhateverTriggersIt) {
  Fixture f(fx::several_fonts_pdf());
  // Taking the entry away loses its focus; that and a second Return arrive while the commit runs.
  int nested_calls = 0;
  // The first removal makes a nested focus loss and Return arrive while the outer commit is still
  // running. The counter stops later removals from nesting again.
  f.screen.on_remove = [&] {
    if (nested_calls++ > 0) return;
    f.session->entry_focus_lost();
    f.session->commit_span_edit();
  };
  f.click_on("Amount due");
  f.screen.typed = "Amount payable:";
  f.session->commit_span_edit();
  // A focus loss that arrives while a commit is running schedules nothing, and the edit is applied
  // once.
  EXPECT_TRUE(f.screen.timers.empty()) << "a focus loss during the commit schedules nothing";
  EXPECT_EQ(f.screen.count("status:Text updated — original font / size / colour kept · Save when done"), 1);
  std::string text = f.saved_page_text(0);
  EXPECT_NE(text.find("Amount payable:"), std::string::npos) << text;
  f.screen.on_remove = nullptr;

  // Focus loss: the commit comes a moment later.
  f.click_on("Petitioner");
  f.screen.typed = "Respondent:";
  // A focus loss does not commit at once. It queues a timer through `after`, and the entry stays
  // open until that timer runs.
  f.session->entry_focus_lost();
  ASSERT_EQ(f.screen.timers.size(), 1u);
  EXPECT_TRUE(f.session->entry_open()) << "not at once";
  f.screen.timers[0]();
  EXPECT_FALSE(f.session->entry_open());
  EXPECT_NE(f.saved_page_text(0).find("Respondent:"), std::string::npos);

  // A focus loss followed by a click on another unit: the first entry is applied by the click, and the
  // late timer leaves the second entry open.
  f.screen.timers.clear();
  f.click_on("Ramesh");
  f.screen.typed = "Suresh Kumar";
  f.session->entry_focus_lost();
  // Clicking another unit commits the open entry before opening the new one.
  f.click_on("Filed on");
  ASSERT_TRUE(f.session->entry_open());
  EXPECT_EQ(f.session->active_span()->text.find("Filed on"), 0u);
  // The first entry's timer fires late. It must not commit or close the second entry.
  f.screen.timers.at(0)();
  EXPECT_TRUE(f.session->entry_open()) << "the new entry was applied by the old entry's focus loss";
  EXPECT_NE(f.saved_page_text(0).find("Suresh Kumar"), std::string::npos);
  // Escape with no entry open does nothing; a focus loss with no entry schedules nothing.
  f.session->cancel_editor();
  f.screen.timers.clear();
  f.session->entry_focus_lost();
  EXPECT_TRUE(f.screen.timers.empty());
}

TEST(TextEditSessionTest, RenderAndNavigationDropOrCommitTheEntry) {
  Fixture f(fx::several_fonts_pdf());
  // A render drops the entry without applying it.
  f.click_on("Filed on");
  f.screen.typed = "Never applied";
  // Dropping the entry, as a render does, discards what was typed.
  f.session->drop_entry();
  EXPECT_FALSE(f.session->entry_open());
  EXPECT_FALSE(f.session->dirty());

  // Navigation and zoom commit first.
  f.click_on("Filed on");
  f.screen.typed = "Filed on 1 April 2024";
  // Moving to another page commits the open entry first, so page 0 is changed before page 1 loads.
  f.session->next_page();
  EXPECT_EQ(f.session->current_page(), 1);
  EXPECT_NE(f.saved_page_text(0).find("1 April 2024"), std::string::npos);
  f.session->prev_page();
  f.click_on("Amount due");
  f.screen.typed = "Total due:";
  // `before_zoom` commits the entry and returns true, so the zoom can proceed.
  EXPECT_TRUE(f.session->before_zoom());
  EXPECT_FALSE(f.session->entry_open());
  EXPECT_NE(f.saved_page_text(0).find("Total due:"), std::string::npos);
  f.click_on("Petitioner");
  f.screen.typed = "Applicant:";
  // Preparing a save commits the open entry, so the save includes it.
  f.session->prepare_save();
  EXPECT_NE(f.saved_page_text(0).find("Applicant:"), std::string::npos);

  // Page 3 is a scan: no units, the scan status, and a click says to run OCR.
  f.session->go_to("3");
  EXPECT_EQ(f.session->current_page(), 2);
  EXPECT_TRUE(f.session->spans().empty());
  EXPECT_EQ(f.screen.status(), "Page 3: scanned/image page — no clickable text. Click “OCR page” to make tables & "
                               "text editable.");
  EXPECT_EQ(f.screen.colour(), STATUS_ORANGE);
  f.session->click(100, 100);
  EXPECT_EQ(f.screen.status(), "No text here to click — use “OCR page” first for scanned tables.");
  EXPECT_FALSE(f.session->entry_open());
  // The last event is the click's own status. The one before it is still the scan status, which
  // shows the click caused no render.
  EXPECT_EQ(f.screen.events[f.screen.events.size() - 2], "status:" + std::string("Page 3: scanned/image page — no "
                                                                              "clickable text. Click “OCR page” to "
                                                                              "make tables & text editable."))
      << "the click rendered nothing";

  struct Go {
    const char* typed;
    std::string warning;
    int page;
  } gos[] = {{"abc", "warning|Invalid page|Enter a valid page number.", 2},
             {"0", "warning|Invalid page|Enter a page between 1 and 3.", 2},
             {"4", "warning|Invalid page|Enter a page between 1 and 3.", 2},
             {"99999999999999999999", "warning|Invalid page|Enter a page between 1 and 3.", 2},
             {"  ", "", 2},
             {" 2 ", "", 1}};
  // Invalid input leaves the page unchanged and shows a warning. A number too large to fit is
  // reported as out of range. Blank input is ignored silently. " 2 " is trimmed and goes to index
  // 1.
  for (const auto& g : gos) {
    f.screen.boxes.clear();
    f.session->go_to(g.typed);
    EXPECT_EQ(f.screen.boxes.empty() ? "" : f.screen.boxes.back(), g.warning) << g.typed;
    EXPECT_EQ(f.session->current_page(), g.page) << g.typed;
  }
}

TEST(TextEditSessionTest, OcrOfOnePageMakesAScanEditable) {
  Fixture f(fx::several_fonts_pdf());
  f.session->load_page(2);
  // Events are cleared so the indexes below count only what the OCR run produces.
  f.screen.events.clear();
  f.session->ocr_current_page();
  // The status is painted before the recognition starts.
  ASSERT_GE(f.screen.events.size(), 2u);
  EXPECT_EQ(f.screen.events[0], "status:Running OCR on page 3…");
  // The status is painted before recognition starts, so the user sees it while recognition runs.
  EXPECT_EQ(f.screen.events[1], "paint");
  EXPECT_TRUE(f.session->dirty());
  ASSERT_FALSE(f.session->spans().empty());
  EXPECT_EQ(f.screen.status().rfind("OCR done on page 3: ", 0), 0u) << f.screen.status();
  ASSERT_FALSE(f.screen.boxes.empty());
  EXPECT_EQ(f.screen.boxes.back().rfind("info|OCR complete|Page 3 is now editable.", 0), 0u);

  // The recognised line edits like typed text.
  f.click_on("Invoice");
  std::string line = f.session->active_span()->text;
  f.screen.typed = "Invoice number 750 dated 12 March 2024";
  f.session->commit_span_edit();
  std::string text = f.saved_page_text(2);
  EXPECT_NE(text.find("750"), std::string::npos) << "line was: " << line << "\npage: " << text;
}

TEST(TextEditSessionTest, OcrWithoutTesseractFailsAndChangesNothing) {
  Fixture f(fx::several_fonts_pdf());
  f.session->load_page(2);
  fx::TempDir empty;
  const char* old = std::getenv("TESSDATA_PREFIX");
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  // Pointing the language-data path at an empty folder makes recognition fail as if Tesseract were
  // missing.
  setenv("TESSDATA_PREFIX", empty.path().c_str(), 1);
  f.session->ocr_current_page();
  // The variable is restored before any assertion, so a failed check cannot leave the changed
  // environment for later tests.
  if (saved)
    setenv("TESSDATA_PREFIX", saved->c_str(), 1);
  else
    unsetenv("TESSDATA_PREFIX");
  ASSERT_FALSE(f.screen.boxes.empty());
  EXPECT_EQ(f.screen.boxes.back().rfind("error|OCR failed|Tesseract OCR is not installed", 0), 0u);
  EXPECT_EQ(f.screen.status().rfind("OCR failed: Tesseract OCR is not installed", 0), 0u);
  EXPECT_FALSE(f.session->dirty());
  EXPECT_TRUE(f.session->spans().empty());
}

TEST(TextEditSessionTest, OcrAllAsksAboveTwentyPagesAndHoldsEveryCommandWhileRunning) {
  // At 20 pages the run starts without asking. At 21 it asks, and the scripted No stops it.
  for (int pages : {20, 21}) {
    Fixture f(fx::numbered_pdf(pages));
    f.screen.answer_yes = false;
    bool started = f.session->begin_ocr_all();
    bool asked = !f.screen.boxes.empty() && f.screen.boxes.back().rfind("yesno|OCR entire PDF|This PDF has 21 pages.", 0) == 0;
    EXPECT_EQ(asked, pages == 21) << pages;
    EXPECT_EQ(started, pages == 20) << pages << ": No stops it";
    EXPECT_EQ(f.session->busy(), started);
  }

  Fixture f(fx::several_fonts_pdf());
  f.click_on("Filed on");
  f.screen.typed = "Filed on 2 May 2024";
  // Starting OCR-all commits the open entry, then paints the status before handing the document to
  // the worker.
  ASSERT_TRUE(f.session->begin_ocr_all());
  EXPECT_NE(f.saved_page_text(0).find("2 May 2024"), std::string::npos) << "an open entry is applied first";
  EXPECT_EQ(f.screen.status(), "OCR all 3 pages… please wait");
  EXPECT_EQ(f.screen.events.back(), "paint");
  ASSERT_TRUE(f.session->busy());

  // While the worker owns the document nothing on this thread touches it.
  const std::string wait = "OCR of all pages is still running — please wait until it finishes.";
  // While busy, each command must emit exactly the wait status and nothing else: no render, no
  // dialog, no page change.
  std::vector<std::pair<const char*, std::function<void()>>> commands = {
      {"next", [&] { f.session->next_page(); }},
      {"go", [&] { f.session->go_to("2"); }},
      {"click", [&] { f.click_on("Amount"); }},
      {"zoom", [&] { EXPECT_FALSE(f.session->before_zoom()); }},
      {"ocr page", [&] { f.session->ocr_current_page(); }},
      {"ocr all", [&] { EXPECT_FALSE(f.session->begin_ocr_all()); }},
  };
  for (auto& [name, run] : commands) {
    f.screen.events.clear();
    run();
    EXPECT_EQ(f.screen.events, std::vector<std::string>{"status:" + wait}) << name;
  }
  EXPECT_EQ(f.session->current_page(), 0);

  f.session->ocr_progress(2, 3, "ocr", "OCR page 2");
  EXPECT_EQ(f.screen.status(), "OCR 2/3: OCR page 2");
  // When the detail text is empty, the stage name is shown instead.
  f.session->ocr_progress(3, 3, "ocr", "");
  EXPECT_EQ(f.screen.status(), "OCR 3/3: ocr");

  OcrAllOutcome done;
  // This result has no count of text pieces, and the expected message shows 0 for it.
  done.result = Value{{"ocr_pages", 1}, {"skipped", 2}};
  done.total = 3;
  // Clearing dirty first shows that a successful finish sets it.
  f.session->set_dirty(false);
  f.session->finish_ocr_all(done);
  EXPECT_FALSE(f.session->busy());
  EXPECT_TRUE(f.session->dirty());
  EXPECT_EQ(f.screen.boxes.back(),
            "info|OCR complete|OCR finished.\n\nPages OCR’d: 1\nSkipped (already text): 2\nText pieces added: 0\n\n"
            "Open the table page, click blue boxes, edit, then Save.");
  // Progress that arrives after `finish_ocr_all` is ignored.
  f.session->ocr_progress(1, 3, "ocr", "late");
  EXPECT_NE(f.screen.status(), "OCR 1/3: late") << "progress after the end is dropped";
}

TEST(TextEditSessionTest, OcrAllFailingPartWayMarksTheDocumentAndCountsPages) {
  // The worker's side: pages reached are counted through the progress callback.
  std::vector<std::string> reported;
  // The job reports pages 1 to 3, then throws while on page 3.
  auto fails_on_third = [](const ProgressCb& progress) -> Value {
    for (int i = 1; i <= 5; ++i) {
      progress(i, 5, "ocr", "OCR page " + std::to_string(i));
      if (i == 3) throw std::runtime_error("Page 3 could not be read.");
    }
    return Value::object();
  };
  // `run_ocr_all` catches the job's exception as `error` and leaves `result` empty. `pages_done`
  // is one less than the last page reported: the failing page 3 gives 2.
  OcrAllOutcome failed = run_ocr_all(fails_on_third, 5, [&](long long k, long long, const std::string&,
                                                             const std::string& d) {
    reported.push_back(std::to_string(k) + d);
  });
  EXPECT_FALSE(failed.result);
  EXPECT_EQ(failed.error, "Page 3 could not be read.");
  EXPECT_EQ(failed.pages_done, 2);
  EXPECT_EQ(failed.total, 5);
  EXPECT_EQ(reported, (std::vector<std::string>{"1OCR page 1", "2OCR page 2", "3OCR page 3"}));
  // A job that throws before reporting any progress counts 0 pages done.
  OcrAllOutcome early = run_ocr_all([](const ProgressCb&) -> Value { throw std::runtime_error("no engine"); }, 5, {});
  EXPECT_EQ(early.pages_done, 0);
  OcrAllOutcome fine = run_ocr_all([](const ProgressCb& p) -> Value { p(1, 1, "ocr", ""); return Value{{"ocr_pages", 1}}; }, 1, {});
  ASSERT_TRUE(fine.result);
  EXPECT_EQ((*fine.result)["ocr_pages"], 1);

  // The screen's side.
  Fixture f(fx::several_fonts_pdf());
  ASSERT_TRUE(f.session->begin_ocr_all());
  f.screen.events.clear();
  // A failure with pages done still marks the document dirty, renders the current page once, and
  // tells the user how many pages were kept.
  f.session->finish_ocr_all(failed);
  EXPECT_FALSE(f.session->busy());
  EXPECT_TRUE(f.session->dirty()) << "pages finished before the failure changed the document";
  EXPECT_EQ(f.screen.count("render"), 1) << "the page is shown as it now is";
  EXPECT_EQ(f.screen.boxes.back(), "error|OCR failed|Page 3 could not be read.\n\n2 of 5 page(s) were done before the "
                                   "failure and keep their recognised text; save to keep them.");
  EXPECT_EQ(f.screen.status().rfind("OCR failed: Page 3 could not be read. · 2 of 5 page(s)", 0), 0u);
  EXPECT_EQ(f.screen.colour(), STATUS_RED);

  Fixture g(fx::several_fonts_pdf());
  ASSERT_TRUE(g.session->begin_ocr_all());
  // With 0 pages done the message has no page count and the document stays clean.
  g.session->finish_ocr_all(early);
  EXPECT_FALSE(g.session->dirty()) << "nothing was done";
  EXPECT_EQ(g.screen.boxes.back(), "error|OCR failed|no engine");
  EXPECT_EQ(g.screen.status(), "OCR failed: no engine");
}
