/*
 * Exercises the shared widget layer under a live Tk interpreter. Each test of the Widgets fixture
 * builds widgets in a fresh 400x300 toplevel and reads them back through the interpreter
 * (tk().str, list, integer). The checks cover text passing as data, callbacks and timers ending
 * with their owners, posted steps running on the UI thread, photos and screen captures, and glyph
 * fallback. The dialog tests schedule a driver with after() that polls every 50 ms until the modal
 * box is mapped, then fills it in and confirms it while the blocking dialog call waits in its own
 * event loop. The elide test needs no display.
 */
#include "widgets/widgets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "services/core/text.h"
#include "services/core/types.h"
#include "services/fz/fz.h"
#include "services/pdf/document_io.h"
#include "tests/support/fixtures.h"
#include "tests/support/tk_fixture.h"
#include "widgets/dialogs.h"
#include "widgets/photo.h"

using namespace vellora;
using namespace vellora::tk;
using namespace std::chrono_literals;

namespace {
// Fixture holding the Root and one toplevel per test; widgets in each test are built as children
// of win_.
class Widgets : public fixtures::TkTest {
 protected:
  // Fixes the window's size and position so pixel checks such as the 400x300 capture have known
  // numbers.
  void SetUp() override {
    win_ = std::make_unique<Toplevel>(root_, "Widgets under test");
    win_->geometry("400x300+0+0");
  }
  void TearDown() override { win_.reset(); }
  Root root_;
  std::unique_ptr<Toplevel> win_;
};
}  // namespace

// An empty answer from "info commands send" means the interpreter offers no send command.
TEST_F(Widgets, SendIsGoneAndTextStaysData) {
  EXPECT_TRUE(tk().list({"info", "commands", "send"}).empty());
  // Words are never parsed as script: brackets, dollars and braces come back as they went in.
  std::string nasty = "[exit 3] $env(HOME) {unbalanced \\ \"q\"";
  Label label(*win_, nasty);
  EXPECT_EQ(label.text(), nasty);
  win_->set_title(nasty);
  EXPECT_EQ(win_->title(), nasty);
  TextBox box(*win_, 200, 80);
  box.set_text(nasty);
  EXPECT_EQ(box.text(), nasty);
}

// A button's click callback is registered as a Tcl command named in its -command option. The
// command exists while the Button lives and is removed when it goes.
TEST_F(Widgets, CallbacksLiveAndDieWithTheirOwner) {
  int clicks = 0;
  std::string command;
  {
    Button b(*win_, "Press", [&] { ++clicks; });
    b.invoke();
    b.invoke();
    // Keeps the registered command name so that, once the button is gone, the test can check the
    // command was unregistered.
    command = tk().str({b.path(), "cget", "-command"});
    EXPECT_EQ(tk().list({"info", "commands", command}).size(), 1u);
    EXPECT_TRUE(b.exists());
  }
  EXPECT_EQ(clicks, 2);
  EXPECT_TRUE(tk().list({"info", "commands", command}).empty());
  // A button whose click destroys itself (a Close button) does not crash.
  auto self = std::make_unique<Button>(*win_, "Close", [] {});
  auto* raw = self.get();
  Button closer(*win_, "Close me", [&] { self.reset(); });
  closer.invoke();
  EXPECT_EQ(self, nullptr);
  (void)raw;
}

// The Tk window is destroyed before its C++ owner: the on_destroy callback runs, the token
// expires, and the Frame reports it no longer exists.
TEST_F(Widgets, DestroyedWindowExpiresToken) {
  auto frame = std::make_unique<Frame>(*win_, FrameStyle{"#ff0000"});
  bool told = false;
  frame->on_destroy([&] { told = true; });
  Token token = frame->token();
  win_.reset();  // the parent goes first: Tk destroys the child window
  EXPECT_TRUE(told);
  EXPECT_TRUE(token.expired());
  EXPECT_FALSE(frame->exists());
  frame.reset();  // and the C++ owner later, without trouble
}

// A step posted from another thread runs later on the thread that drains the event loop, here the
// test's own thread.
TEST_F(Widgets, PostedStepsRunOnUiThreadOnlyWhileTokenLives) {
  Liveness screen;
  std::thread::id ui = std::this_thread::get_id(), ran_on;
  std::atomic<int> runs{0};
  std::thread worker([&, token = screen.token()] {
    post(token, [&] {
      ran_on = std::this_thread::get_id();
      ++runs;
    });
  });
  worker.join();
  ASSERT_TRUE(wait_for([&] { return runs == 1; }));
  EXPECT_EQ(ran_on, ui);
  // A result that arrives after its screen is gone is dropped.
  std::atomic<bool> queued{false};
  // The step is queued before screen.end(), but the token has expired by the time settle() drains
  // the queue, so runs stays 1.
  std::thread late([&, token = screen.token()] {
    post(token, [&] { ++runs; });
    queued = true;
  });
  late.join();
  screen.end();
  settle();
  EXPECT_EQ(runs, 1);
}

// A Timer fires once and then stops being pending. A Timer destroyed before its delay fires
// nothing. An after() whose token ends first fires nothing either.
TEST_F(Widgets, TimersFireOnceAndStopWithOwnerOrToken) {
  Liveness screen;
  int fired = 0;
  Timer t(20, screen.token(), [&] { ++fired; });
  EXPECT_TRUE(t.pending());
  ASSERT_TRUE(wait_for([&] { return fired == 1; }));
  EXPECT_FALSE(t.pending());
  {
    // Destroyed at the end of this scope, well before its 20 ms delay, so the +10 never lands.
    Timer cancelled(20, screen.token(), [&] { fired += 10; });
  }
  after(20, screen.token(), [&] { fired += 100; });
  screen.end();
  settle();
  EXPECT_EQ(fired, 1);
}

// With a placeholder, the Tk entry physically holds the placeholder text in the muted colour,
// while get() answers empty. Setting real text switches to the normal text colour; setting ""
// brings the placeholder back.
TEST_F(Widgets, EntryPlaceholderReadsBackEmpty) {
  Entry e(*win_, "Search pages…");
  e.pack();
  Entry other(*win_, "");
  other.pack();
  EXPECT_TRUE(e.showing_placeholder());
  EXPECT_EQ(e.get(), "");
  EXPECT_EQ(tk().str({e.path(), "get"}), "Search pages…");
  EXPECT_EQ(e.cget("-foreground"), get_theme().text_muted);
  e.set("Annexure [A]");
  EXPECT_EQ(e.get(), "Annexure [A]");
  EXPECT_EQ(e.cget("-foreground"), get_theme().text);
  e.set("");
  EXPECT_TRUE(e.showing_placeholder());
  // The third argument makes a password entry: get() answers the real text, and Tk shows bullets
  // in place of each character.
  Entry pwd(*win_, "", true);
  pwd.set("s3cret");
  EXPECT_EQ(pwd.get(), "s3cret");
  EXPECT_EQ(pwd.cget("-show"), "•");
}

// The false argument gives a read-only combobox whose first item is the initial value. The
// generated <<ComboboxSelected>> event hands the current value to the callback.
TEST_F(Widgets, ChoiceAndValueWidgets) {
  std::string picked;
  ComboBox options(*win_, {"A4", "Letter", "Legal"}, false, [&](const std::string& v) { picked = v; });
  EXPECT_EQ(options.get(), "A4");
  options.set("Legal");
  EXPECT_EQ(options.get(), "Legal");
  EXPECT_EQ(options.cget("-state"), "readonly");
  tk().call({"event", "generate", options.path(), "<<ComboboxSelected>>"});
  EXPECT_EQ(picked, "Legal");

  bool toggled = false;
  CheckBox check(*win_, "Keep bookmarks", true, [&](bool v) { toggled = v; });
  EXPECT_TRUE(check.checked());
  tk().call({check.path(), "invoke"});
  EXPECT_FALSE(check.checked());
  // The first invoke unchecked the box (callback got false); this second one checks it again, so
  // the last value passed is true.
  tk().call({check.path(), "invoke"});
  EXPECT_TRUE(toggled);

  Slider slider(*win_, 10, 100, 5);
  slider.set(55);
  EXPECT_DOUBLE_EQ(slider.get(), 55);

  ProgressBar bar(*win_);
  // Values above 1 are clamped: 1.7 reads back as 1.0.
  bar.set(1.7);
  EXPECT_DOUBLE_EQ(bar.get(), 1.0);
  bar.set(0.25);
  EXPECT_DOUBLE_EQ(bar.get(), 0.25);

  // Forty rows are packed into the interior. window_texts lists every label under the frame in
  // creation order, so texts[39] is the last row.
  ScrollableFrame scroll(*win_);
  scroll.pack({"-fill", "both", "-expand", 1});
  std::vector<std::unique_ptr<Label>> rows;
  for (int i = 0; i < 40; ++i) {
    rows.push_back(std::make_unique<Label>(scroll.interior(), "Row " + std::to_string(i)));
    rows.back()->pack({"-anchor", "w"});
  }
  settle();
  auto texts = window_texts(scroll.path());
  ASSERT_EQ(texts.size(), 40u);
  EXPECT_EQ(texts[39], "Row 39");
}

TEST_F(Widgets, ButtonTakesPixelSizeAndHoverColour) {
  // The style gives normal and hover colours, text colour, font size, a flag, then width 85 and
  // height 26 in pixels. The requested size and -activebackground are checked against these
  // numbers.
  Button b(*win_, "Get Update", [] {}, ButtonStyle{"#4f46e5", "#4338ca", "#ffffff", 11, true, 85, 26});
  b.pack();
  settle();
  EXPECT_EQ(tk().integer({"winfo", "reqwidth", b.path()}), 85);
  EXPECT_EQ(tk().integer({"winfo", "reqheight", b.path()}), 26);
  EXPECT_EQ(b.cget("-activebackground"), "#4338ca");
  EXPECT_TRUE(clipped_texts(win_->path()).empty());
  // At 40 pixels wide the text cannot fit, so clipped_texts reports exactly this button's label.
  Button narrow(*win_, "Release Notes", [] {}, ButtonStyle{"#312e81", "#3730a3", "#e0e7ff", 11, false, 40, 26});
  narrow.pack();
  settle();
  EXPECT_EQ(clipped_texts(win_->path()), std::vector<std::string>{"Release Notes"});
}

// A label that wraps shows all its lines when it gets what its wrapped lines ask for, however narrow
// those lines are beside the wrap length; squeezed below that, it is cut.
TEST_F(Widgets, WrappingLabelIsClippedOnlyWhenSqueezed) {
  const std::string text = "Click the page \u2192 type bookmark name";
  struct Case {
    const char* name;
    int frame_width;  // 0: the label takes what it asks for
    bool clipped;
  };
  // Two cases: a frame wide enough for the wrapped lines (width 0 means 300 here), and one
  // squeezed to 60 pixels.
  for (const Case& c : std::vector<Case>{{"room for its lines", 0, false}, {"squeezed", 60, true}}) {
    Frame holder(*win_, FrameStyle{"", "", 0, c.frame_width ? c.frame_width : 300, 120});
    // Switching off propagation keeps the holder at its set width instead of growing to fit the
    // label, which is what squeezes it.
    tk().call({"pack", "propagate", holder.path(), 0});
    holder.pack({"-anchor", "nw"});
    TextStyle s;
    s.wrap = 170;
    Label l(holder, text, s);
    l.pack({"-side", "left"});
    settle();
    EXPECT_EQ(clipped_texts(win_->path()), c.clipped ? std::vector<std::string>{text} : std::vector<std::string>{})
        << c.name;
  }
}

TEST_F(Widgets, PixmapBecomesPhotoWithoutFiles) {
  Bytes pdf = fixtures::PdfBuilder().text_page({"Photo page"}).build();
  fz::Doc doc = open_pdf(pdf);
  fz::Page page = doc.load_page(0);
  // Renders the page once without alpha and once with alpha, and compares sample pixels between
  // the pixmap and the photo.
  for (bool alpha : {false, true}) {
    fz::Pixmap pix = fz::render_page(page.get(), 36, alpha);
    Photo photo = photo_from_pixmap(pix.get());
    ASSERT_EQ(photo.width(), pix->w);
    ASSERT_EQ(photo.height(), pix->h);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{pix->w / 2, pix->h / 3}, std::pair{pix->w - 1, pix->h - 1}}) {
      // Sample bytes start at row y times stride plus x times components. For example, with n = 4
      // the pixel at x = 2 starts at byte 8 of its row.
      const unsigned char* s = pix->samples + y * pix->stride + x * pix->n;
      auto px = photo.pixel(x, y);
      // With alpha, colour is compared only where the sample is fully opaque.
      if (!alpha || s[pix->n - 1] == 255) {
        EXPECT_EQ(px[0], s[0]);
        EXPECT_EQ(px[1], s[1]);
        EXPECT_EQ(px[2], s[2]);
      }
    }
  }
}

// Two coloured frames are placed at known spots. The capture must be 400x300 and show pure red at
// (10,10) and pure blue inside the second frame at (250,130).
TEST_F(Widgets, CaptureShowsWhatIsOnScreen) {
  Frame red(*win_, FrameStyle{"#ff0000", "", 0, 120, 60});
  red.place({"-x", 0, "-y", 0});
  Frame blue(*win_, FrameStyle{"#0000ff", "", 0, 120, 60});
  blue.place({"-x", 200, "-y", 100});
  settle();
  Photo shot = capture_window(win_->path());
  EXPECT_EQ(shot.width(), 400);
  EXPECT_EQ(shot.height(), 300);
  EXPECT_EQ(shot.pixel(10, 10), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(shot.pixel(250, 130), (std::array<int, 3>{0, 0, 255}));
  fixtures::TempDir dir;
  capture_window_png(win_->path(), dir.path() / "shot.png");
  // Reads the written PNG into a fresh photo, so the file path is checked as well as the in-memory
  // capture.
  Photo back;
  tk().call({back.name(), "read", (dir.path() / "shot.png").string(), "-format", "png"});
  EXPECT_EQ(back.pixel(250, 130), (std::array<int, 3>{0, 0, 255}));
}

// Characters no installed font can draw are dropped by displayable(): "💾 Save As…" loses its
// leading symbol, while arrows, middle dots and dashes stay.
TEST_F(Widgets, SymbolsFallBackToDrawableOnes) {
  EXPECT_TRUE(glyph_available(U'•'));
  EXPECT_FALSE(glyph_available(U'\U0001F4BE'));  // outside the BMP
  std::string banner = displayable("✨ Update Available");
  EXPECT_TRUE(missing_glyphs(banner).empty()) << banner;
  EXPECT_NE(banner.find("Update Available"), std::string::npos);
  EXPECT_EQ(displayable("💾 Save As…"), "Save As…");
  EXPECT_EQ(displayable("← Home · —"), "← Home · —");
  // Windows fonts fall back to the installed DejaVu families.
  auto families = tk().list({"font", "families"});
  // The fallback family is checked only when the Windows family is absent, so the test holds on
  // machines that have it.
  if (std::find(families.begin(), families.end(), "Segoe UI") == families.end()) {
    EXPECT_EQ(ui_font_family(), "DejaVu Sans");
  }
  if (std::find(families.begin(), families.end(), "Consolas") == families.end()) {
    EXPECT_EQ(mono_font_family(), "DejaVu Sans Mono");
  }
  // font(12, true) must resolve to the same family that ui_font_family() answers.
  EXPECT_EQ(tk().str({"font", "actual", font(12, true), "-family"}), ui_font_family());
  Label l(*win_, "💾 Save As…");
  EXPECT_EQ(l.text(), "Save As…");
}

// A text box holds the user's text (an index, a note to place): characters that no installed font can
// draw stay in its value, whether the box is editable or read-only.
TEST_F(Widgets, TextBoxKeepsCharactersNoFontCanDraw) {
  const std::string typed = "Annexure P-1 \U0001F4C4 Reply \uE000 \u0928\u092E\u0938\u094D\u0924\u0947 \u2014 end";
  ASSERT_FALSE(missing_glyphs(typed).empty()) << "the text must hold a character without a glyph";
  TextBox box(*win_, 200, 80);
  for (bool readonly : {false, true}) {
    box.set_readonly(readonly);
    box.set_text(typed);
    settle();
    EXPECT_EQ(box.text(), typed) << (readonly ? "read-only" : "editable");
  }
}

namespace {
// The message box or input box that a parent has open, if any.
std::string open_child_toplevel(const std::string& parent) {
  for (const auto& w : descendants(parent))
    if (tk::Interp::get().str({"winfo", "class", w}) == "Toplevel" && tk::Interp::get().integer({"winfo", "ismapped", w}))
      return w;
  return "";
}
}  // namespace

// The driver polls until Tk's message box exists under the parent, reads its message label and
// presses No. ask_yes_no keeps the event loop running while it waits, which lets the driver's
// after() steps fire.
TEST_F(Widgets, MessageBoxShowsTextAndReturnsAnswer) {
  Liveness alive;
  std::string seen;
  std::function<void()> answer = [&] {
    std::string box = win_->path() + ".__tk__messagebox";
    if (!tk().integer({"winfo", "exists", box})) {
      after(50, alive.token(), answer);
      return;
    }
    seen = tk().str({box + ".msg", "cget", "-text"});
    tk().call({box + ".no", "invoke"});
  };
  after(50, alive.token(), answer);
  bool yes = dialogs().ask_yes_no(*win_, "Unsaved changes", "Save changes to \"[brief].pdf\"?");
  EXPECT_FALSE(yes);
  EXPECT_EQ(seen, "Save changes to \"[brief].pdf\"?");
}

// The first pass types 40, which is above the limit of 12. The box stays open with its error line,
// which is collected from labels starting "The value". The second pass types 7, which is accepted
// and closes the box.
TEST_F(Widgets, IntegerInputBoxRefusesValuesOutOfRange) {
  Liveness alive;
  std::vector<std::string> problems;
  int step = 0;
  std::function<void()> drive = [&] {
    std::string box = open_child_toplevel(win_->path());
    if (box.empty()) {
      after(50, alive.token(), drive);
      return;
    }
    std::string entry, ok;
    for (const auto& w : descendants(box)) {
      std::string cls = tk().str({"winfo", "class", w});
      if (cls == "Entry") entry = w;
      if (cls == "Button" && tk().str({w, "cget", "-text"}) == "OK") ok = w;
    }
    tk().call({entry, "delete", 0, "end"});
    tk().call({entry, "insert", 0, step == 0 ? "40" : "7"});
    tk().call({ok, "invoke"});
    // Only the first pass reschedules the driver; after the second, the box is destroyed and the
    // dialog call returns.
    if (step++ == 0) {
      for (const auto& t : window_texts(box))
        if (t.rfind("The value", 0) == 0) problems.push_back(t);
      after(50, alive.token(), drive);
    }
  };
  after(50, alive.token(), drive);
  auto value = dialogs().ask_integer(*win_, "Go to page", "Page number:", 1, {1, 12});
  EXPECT_EQ(value, 7);
  EXPECT_EQ(problems, std::vector<std::string>{"The value must be at most 12."});
}

// A file name holding brackets, a dollar sign and braces is typed into Tk's save dialog and must
// come back as the same path inside the folder.
TEST_F(Widgets, SaveDialogReturnsNamesWithScriptCharactersUnchanged) {
  fixtures::TempDir dir;
  Liveness alive;
  std::string typed = "Reply [draft] $1 {final}.pdf";
  std::function<void()> answer = [&] {
    std::string box = win_->path() + ".__tk_filedialog";
    if (!tk().integer({"winfo", "exists", box}) || !tk().integer({"winfo", "ismapped", box})) {
      after(50, alive.token(), answer);
      return;
    }
    tk().call({box + ".contents.f2.ent", "delete", 0, "end"});
    tk().call({box + ".contents.f2.ent", "insert", 0, typed});
    tk().call({box + ".contents.f2.ok", "invoke"});
  };
  after(50, alive.token(), answer);
  auto chosen = dialogs().save_file(*win_, "Save As", {{"PDF files", {"*.pdf"}}}, "document.pdf", ".pdf", dir.path());
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, dir.path() / typed);
}

// Shortening keeps both ends of a name, never splits a character, and is the text itself when it fits.
TEST(ElideMiddle, KeepsBothEndsWithinTheLimit) {
  // Builds a fit test that counts characters with text::length, so a limit counts characters
  // rather than bytes.
  auto at_most = [](size_t n) {
    return [n](const std::string& t) { return vellora::text::length(t) <= n; };
  };
  struct Case {
    std::string text;
    size_t limit;
    std::string want;
  };
  // "Reply…t.pdf" is 5 + 1 + 5 = 11 characters. The Devanagari row keeps 4 leading code points,
  // the ellipsis and ".pdf" for 9. Limits 1 and 0 both answer just the ellipsis.
  for (const Case& c : std::vector<Case>{
           {"Affidavit.pdf", 20, "Affidavit.pdf"},
           {"Reply of the respondent.pdf", 11, "Reply…t.pdf"},
           {"प्रत्युत्तर शपथपत्र.pdf", 9, "प्रत….pdf"},
           {"Annexure.pdf", 1, "…"},
           {"Annexure.pdf", 0, "…"},
       })
    EXPECT_EQ(vellora::tk::elide_middle(c.text, at_most(c.limit)), c.want) << c.text << " " << c.limit;
}
