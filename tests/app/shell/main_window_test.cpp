// The main window, document shell and workspace together under a private X server.
#include "app/shell/main_window.h"

#include "app/batch/batch_tool_ui.h"
#include "app/workspace/workspace_session.h"

#include <gtest/gtest.h>

#include <fstream>
#include <tuple>

#include "services/ops/security_ops.h"
#include "services/pdf/document.h"
#include "services/pdf/document_io.h"
#include "services/core/files.h"
#include "services/core/types.h"
#include "services/desktop/product_brand.h"
#include "services/desktop/recent_files.h"
#include "services/desktop/update_checker.h"
#include "tests/support/app_window_fixture.h"
#include "tests/support/fixtures.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/tk_fixture.h"
#include "widgets/photo.h"
#include "widgets/worker.h"

using namespace vellora;
using namespace vellora::app;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class ScriptedDialogs : public fixtures::RecordingDialogs {
 public:
  std::optional<std::string> text_answer;
  std::optional<fs::path> save_answer;
  std::deque<std::optional<std::string>> passwords;  // Cancel when empty
  std::optional<std::string> ask_password(const tk::Widget& p, const std::string& t, const std::string& m) override {
    shown.push_back({"password", p.path(), t, m});
    if (passwords.empty()) return std::nullopt;
    auto a = passwords.front();
    passwords.pop_front();
    return a;
  }
  std::optional<std::string> ask_text(const tk::Widget& p, const std::string& t, const std::string& m,
                                      const std::string&) override {
    shown.push_back({"text", p.path(), t, m});
    return text_answer;
  }
  std::optional<fs::path> save_file(const tk::Widget& p, const std::string& t, const tk::FileTypes&,
                                    const std::string& name, const std::string&, const fs::path&) override {
    shown.push_back({"save", p.path(), t, name});
    return save_answer;
  }
  bool saw(const std::string& title, const std::string& message = "") const {
    for (const auto& s : shown)
      if (s.title == title && (message.empty() || s.message == message)) return true;
    return false;
  }
};

class MainWindowView : public fixtures::AppWindowTest {
 protected:
  // Types into the header's search box key by key, as a user does.
  void type_search(const std::string& text) {
    app_->search_entry().focus();
    app_->search_entry().set(text);
    tk().call({"event", "generate", app_->search_entry().path(), "<KeyRelease>", "-keysym", "e"});
    settle();
  }
  BatchToolScreen& batch() { return dynamic_cast<BatchToolScreen&>(app_->batch_screen()); }
  static int vrex_folders() {
    int n = 0;
    for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
      if (e.path().filename().string().rfind("vrex_ws_", 0) == 0) ++n;
    return n;
  }
  ScriptedDialogs dialogs_;
};

}  // namespace

TEST_F(MainWindowView, HomeThenOpenedDocument) {
  EXPECT_EQ(app_->header_sub().text(), "PDF Solution  ·  v2.1.0  ·  29 tools · Local-first");
  EXPECT_FALSE(app_->back_btn_shown());
  EXPECT_EQ(app_->shell().mode(), "recent");
  auto texts = tk::window_texts(app_->shell().home_page().path());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "No recent files yet"), texts.end());
  // The product badge beside the title is the icon picture (the build puts the assets beside the
  // program), not the text stand-in.
  EXPECT_EQ(app_->badge().text(), "");
  EXPECT_FALSE(tk().str({app_->badge().path(), "cget", "-image"}).empty());

  fs::path pdf = fixture("Bail application.pdf", fixtures::numbered_pdf(12));
  open(pdf);
  ASSERT_TRUE(app_->workspace());
  EXPECT_TRUE(app_->back_btn_shown());
  EXPECT_EQ(app_->header_sub().text(), "Document — Bail application.pdf");
  EXPECT_EQ(app_->shell().mode(), "document");
  EXPECT_EQ(app_->workspace()->page_lbl().text(), "1 / 12");
  // The window is maximised, not full screen: the button offers full screen.
  EXPECT_EQ(app_->workspace()->fs_btn().text(), tk::displayable(FULL_SCREEN_LABEL));
  auto recent = list_recent();
  ASSERT_FALSE(recent.empty());
  EXPECT_EQ(recent.front().path, pdf.string());
  EXPECT_EQ(recent.front().page_count, 12);

  // Zoom, page keys and the view menu's forwarding.
  ASSERT_TRUE(wait_for([&] { return app_->workspace()->zoom_lbl().text() == "Fit"; }));
  app_->workspace()->_zoom_by(0.15);
  ASSERT_TRUE(wait_for([&] { return app_->workspace()->zoom_lbl().text() == "115%"; }));
  app_->workspace()->_on_ctrl_wheel(30, 0);
  ASSERT_TRUE(wait_for([&] { return app_->workspace()->zoom_lbl().text() == "123%"; }));
  app_->shell().forward_view("_zoom_fit");
  ASSERT_TRUE(wait_for([&] { return app_->workspace()->zoom_lbl().text() == "Fit"; }));
  app_->workspace()->_load_page(6);
  ASSERT_TRUE(wait_for([&] { return app_->workspace()->page_lbl().text() == "7 / 12"; }));
  // The canvas shows the page: its centre is white.
  tk::Photo shot = tk::capture_window(app_->workspace()->canvas().path());
  auto px = shot.pixel(shot.width() / 2, shot.height() / 2);
  EXPECT_GT(px[0], 240);
}

TEST_F(MainWindowView, MenusHoverAndRecentList) {
  for (int i = 0; i < 12; ++i) {
    fs::path p = fixture("doc" + std::to_string(i) + ".pdf", fixtures::numbered_pdf(1));
    add_recent(p, 1);
  }
  fs::remove(home_->path() / "doc11.pdf");  // the newest is missing and still listed
  auto items = app_->shell().menu_items("File");
  std::vector<std::string> names;
  for (const auto& it : items)
    if (it.kind == MenuItem::Cmd && it.text.rfind("doc", 0) == 0) names.push_back(it.text);
  ASSERT_EQ(names.size(), 10u);
  EXPECT_EQ(names.front(), "doc11.pdf");
  EXPECT_EQ(names.back(), "doc2.pdf");
  app_->shell().refresh_recent();
  settle();
  auto texts = tk::window_texts(app_->shell().home_page().path());
  bool missing_shown = false;
  for (const auto& t : texts)
    if (t.find("Missing — " + (home_->path() / "doc11.pdf").string()) != std::string::npos) missing_shown = true;
  EXPECT_TRUE(missing_shown);

  // Crossing a button quickly opens nothing; staying opens after the delay; another button switches at once.
  app_->shell().on_button_enter("File");
  EXPECT_TRUE(app_->shell().open_pending());
  app_->shell().on_leave();
  EXPECT_FALSE(app_->shell().open_pending());
  app_->shell().on_button_enter("File");
  ASSERT_TRUE(wait_for([&] { return app_->shell().open_label().has_value(); }, 2s));
  EXPECT_EQ(*app_->shell().open_label(), "File");
  app_->shell().on_button_enter("Edit");
  EXPECT_EQ(*app_->shell().open_label(), "Edit");
  app_->shell().open_menu("Edit");  // clicking the open menu's button keeps it
  EXPECT_EQ(*app_->shell().open_label(), "Edit");
  auto dd = tk::window_texts(app_->shell().dropdown()->path());
  EXPECT_EQ(dd, (std::vector<std::string>{"Add Page Numbers", "Add Watermark", "Crop PDF", "Uniform Page Size", "Edit PDF",
                                          "Sign & Annotate", "Redact PDF"}));
  app_->shell().dismiss();
  EXPECT_FALSE(app_->shell().dropdown());
}

// The window "." outlives a main-window object (a rebuilt window, the next test): the object takes its
// bindings on "." and "all" and its close-box handler with it. A click afterwards calls nothing that
// is gone, and the next main window still handles its clicks (a press away from an open menu closes it).
TEST_F(MainWindowView, DestroyedMainWindowLeavesNoBindingBehind) {
  std::vector<std::string> errors;
  tk::Command recorder([&](const std::vector<std::string>& a) { errors.push_back(a.empty() ? "?" : a[0]); });
  // Errors in bindings are background errors: recorded here, and the usual handler back at the end.
  struct HandlerGuard {
    std::string usual = tk().str({"interp", "bgerror", ""});
    ~HandlerGuard() { tk().try_call({"interp", "bgerror", "", usual}); }
  } guard;
  tk().call({"interp", "bgerror", "", recorder.script()});
  auto dead_commands = [&] {
    std::vector<std::string> dead;
    for (const auto& [tag, event] : std::vector<std::pair<std::string, std::string>>{
             {".", "<ButtonPress-1>"}, {".", "<Escape>"}, {"all", "<MouseWheel>"}, {"all", "<Control-MouseWheel>"},
             {"all", "<Button-4>"}, {"all", "<Button-5>"}}) {
      std::string script = tk().str({"bind", tag, event});
      size_t start = 0;
      while (start < script.size()) {
        size_t end = script.find('\n', start);
        std::string line = script.substr(start, end == std::string::npos ? std::string::npos : end - start);
        auto words = tk().list({"split", line});
        if (!words.empty() && !words[0].empty() && tk().list({"info", "commands", words[0]}).empty())
          dead.push_back(tag + " " + event + ": " + line);
        if (end == std::string::npos) break;
        start = end + 1;
      }
    }
    return dead;
  };
  EXPECT_EQ(dead_commands(), std::vector<std::string>{});

  app_.reset();
  settle();
  EXPECT_EQ(dead_commands(), std::vector<std::string>{});
  std::string close_box = tk().str({"wm", "protocol", ".", "WM_DELETE_WINDOW"});
  if (!close_box.empty()) EXPECT_FALSE(tk().list({"info", "commands", tk().list({"split", close_box}).at(0)}).empty());
  tk().call({"event", "generate", ".", "<ButtonPress-1>", "-x", 5, "-y", 5});
  tk().call({"event", "generate", ".", "<Escape>"});
  settle();
  EXPECT_EQ(errors, std::vector<std::string>{});

  app_ = std::make_unique<app::PDFSuiteApp>();
  tk().call({"wm", "geometry", ".", "1100x700+0+0"});
  settle();
  app_->shell().open_menu("File");
  ASSERT_TRUE(app_->shell().dropdown());
  tk().call({"event", "generate", ".", "<Motion>", "-warp", 1, "-x", 900, "-y", 600});
  settle();
  tk().call({"event", "generate", app_->shell().home_page().path(), "<ButtonPress-1>", "-x", 20, "-y", 20});
  settle();
  EXPECT_FALSE(app_->shell().dropdown()) << "the press away from the menu did not reach the new window";
  EXPECT_EQ(errors, std::vector<std::string>{});
}

TEST_F(MainWindowView, RoutingFromMenusAndRail) {
  app_->shell().route_tool("crop");
  EXPECT_TRUE(dialogs_.saw("Open a PDF first"));
  EXPECT_FALSE(app_->batch_screen().current_tool());
  app_->shell().route_tool("merge");
  ASSERT_TRUE(app_->batch_screen().current_tool());
  EXPECT_EQ(app_->batch_screen().current_tool()->id, "merge");
  EXPECT_EQ(app_->header_sub().text(), app_->batch_screen().current_tool()->description);
  auto texts = tk::window_texts(app_->batch_screen().frame().path());
  // the batch screen shows the merge tool's own Process label
  EXPECT_NE(std::find_if(texts.begin(), texts.end(),
                         [](const std::string& t) { return t.find("Merge in this order") != std::string::npos; }),
            texts.end());
  // tkdnd is installed with the other dependencies: the file panel takes dropped files.
  EXPECT_TRUE(app_->drag_and_drop_available());
  EXPECT_TRUE(wait_for([&] {
    auto now = tk::window_texts(app_->batch_screen().frame().path());
    return std::find(now.begin(), now.end(), "\u2b07  Drag & drop files onto this panel  \u00b7  release to add") !=
           now.end();
  }));
  EXPECT_TRUE(app_->back_btn_shown());
  app_->show_home();
  EXPECT_FALSE(app_->batch_screen().current_tool());
  EXPECT_FALSE(app_->back_btn_shown());

  app_->shell().forward_view("_zoom_by+");  // no document
  app_->_shell_save_as();
  EXPECT_TRUE(dialogs_.saw("Save As", "Open a PDF first."));
  app_->shell().find_text();
  EXPECT_TRUE(dialogs_.saw("Find text", "Open a PDF first, then use Find text."));

  open(fixture("find.pdf", fixtures::numbered_pdf(9)));
  // "Crop PDF" asks for its margin; Cancel leaves the document alone.
  app_->shell().route_tool("crop");
  EXPECT_TRUE(app_->workspace());
  EXPECT_TRUE(dialogs_.saw("Crop margins"));
  EXPECT_FALSE(app_->workspace()->dirty());
  dialogs_.text_answer = "  PAGE 7 ";
  app_->shell().find_text();
  ASSERT_TRUE(wait_for([&] { return app_->workspace()->page_lbl().text() == "7 / 9"; }));
  dialogs_.text_answer = "no such words";
  app_->shell().find_text();
  EXPECT_TRUE(dialogs_.saw("Find text", "No matches for:\nno such words"));
  EXPECT_FALSE(app_->workspace()->apply_tool_id(" FIND "));
  EXPECT_EQ(app_->workspace()->status_lbl().text(), "Use Find text on the left panel");
  // "Uniform Page Size" goes to the batch screen, closing the clean document.
  app_->shell().route_tool("uniform_pages");
  EXPECT_FALSE(app_->workspace());
  ASSERT_TRUE(app_->batch_screen().current_tool());
  EXPECT_EQ(app_->batch_screen().current_tool()->id, "uniform_pages");
}

TEST_F(MainWindowView, UnsavedQuestionsKeepOrReleaseTheDocument) {
  int before = vrex_folders();
  fs::path first = fixture("first.pdf", fixtures::numbered_pdf(2));
  fs::path second = fixture("second.pdf", fixtures::numbered_pdf(3));
  open(first);
  app_->workspace()->_replace_doc_from_bytes(fixtures::numbered_pdf(4), "changed");
  EXPECT_EQ(app_->workspace()->dirty_lbl().text(), "● Unsaved");
  // Cancel keeps the first document.
  dialogs_.answers = {std::nullopt};
  app_->_open_pdf_workspace(second);
  ASSERT_TRUE(app_->workspace());
  EXPECT_EQ(app_->workspace()->session().display_name(), "first.pdf");
  // Yes with a cancelled Save As keeps it too.
  dialogs_.answers = {true};
  app_->_open_pdf_workspace(second);
  EXPECT_EQ(app_->workspace()->session().display_name(), "first.pdf");
  EXPECT_TRUE(app_->workspace()->dirty());
  // Exit refused.
  dialogs_.answers = {std::nullopt};
  EXPECT_FALSE(app_->destroy());
  EXPECT_FALSE(app_->destroyed());
  // A deleted file: "File not found:" and nothing changes.
  app_->_open_pdf_workspace(home_->path() / "gone.pdf");
  EXPECT_TRUE(dialogs_.saw("Open PDF", "File not found:\n" + (home_->path() / "gone.pdf").string()));
  EXPECT_EQ(app_->workspace()->session().display_name(), "first.pdf");
  // Yes and a saved file: the second document opens.
  dialogs_.answers = {true};
  dialogs_.save_answer = home_->path() / "kept.pdf";
  app_->_open_pdf_workspace(second);
  ASSERT_TRUE(app_->workspace());
  EXPECT_EQ(app_->workspace()->session().display_name(), "second.pdf");
  EXPECT_TRUE(fs::exists(home_->path() / "kept.pdf"));
  // The workspace's own Home asks once and goes home.
  app_->workspace()->_replace_doc_from_bytes(fixtures::numbered_pdf(1));
  size_t asked = dialogs_.shown.size();
  dialogs_.answers = {false};
  app_->workspace()->_close();
  ASSERT_TRUE(wait_for([&] { return app_->workspace() == nullptr; }));
  int questions = 0;
  for (size_t i = asked; i < dialogs_.shown.size(); ++i)
    if (dialogs_.shown[i].title == "Unsaved changes") ++questions;
  EXPECT_EQ(questions, 1);
  EXPECT_EQ(app_->shell().mode(), "recent");
  EXPECT_EQ(vrex_folders(), before);
  // A file that is not a PDF: "Open PDF failed" and the home screen.
  std::ofstream(home_->path() / "notes.pdf") << "just text";
  app_->_open_pdf_workspace(home_->path() / "notes.pdf");
  EXPECT_TRUE(dialogs_.saw("Open PDF failed"));
  EXPECT_FALSE(app_->workspace());
  EXPECT_EQ(app_->shell().mode(), "recent");
}

// Pictures of pages are kept between renders at one scale; a document that takes the place of the
// open one must be drawn from its own pages, not from the pictures of the old one.
TEST_F(MainWindowView, ReplacedDocumentIsDrawnFromItsOwnPages) {
  open(fixture("white.pdf", fixtures::numbered_pdf(3)));
  PDFWorkspace& ws = *app_->workspace();
  auto centre = [&] {
    settle();
    tk::Photo shot = tk::capture_window(ws.canvas().path());
    return shot.pixel(shot.width() / 2, shot.height() / 2);
  };
  ASSERT_GT(centre()[0], 240);
  fixtures::PdfBuilder dark;
  for (int i = 0; i < 3; ++i) dark.page({.content = "0 0 0 rg 0 0 612 792 re f"});
  ws._replace_doc_from_bytes(dark.build(), "replaced");
  ASSERT_TRUE(wait_for([&] { return ws.status_lbl().text() == "replaced"; }));
  tk().run_until([] { return false; }, 300ms);
  EXPECT_LT(centre()[0], 40);
  // A page change at the same scale shows the new page's own picture too.
  ws._load_page(1);
  ASSERT_TRUE(wait_for([&] { return ws.page_lbl().text() == "2 / 3"; }));
  tk().run_until([] { return false; }, 300ms);
  EXPECT_LT(centre()[0], 40);
}

TEST_F(MainWindowView, LongDocumentRasterisesOnlyNearbyPages) {
  open(fixture("long.pdf", fixtures::numbered_pdf(1000)));
  PDFWorkspace& ws = *app_->workspace();
  ASSERT_TRUE(wait_for([&] { return !ws.rasterised_pages().empty(); }));
  EXPECT_EQ(ws.layout().size(), 80u);
  EXPECT_LE(ws.rasterised_pages().size(), 6u);
  ws._load_page(500);
  ASSERT_TRUE(wait_for([&] { return ws.page_lbl().text() == "501 / 1000"; }));
  ASSERT_TRUE(wait_for([&] { return ws.layout_start() == 460; }));
  settle();
  auto drawn = ws.rasterised_pages();
  ASSERT_FALSE(drawn.empty());
  EXPECT_LE(drawn.size(), 6u);
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), 500), drawn.end());
  for (int i = 0; i < 4; ++i) ws._zoom_by(0.15);
  ASSERT_TRUE(wait_for([&] { return ws.zoom_lbl().text() == "160%"; }));
  settle();
  EXPECT_LE(ws.rasterised_pages().size(), 6u);
}

// Every batch tool the menus offer shows its screen with the buttons a user needs, the first time
// and after going home and back.
TEST_F(MainWindowView, EveryBatchToolScreenFromTheMenusCanTakeFiles) {
  int screens = 0;
  const std::vector<Tool> tools = ui_tools();
  for (const auto& menu : _TOP_MENUS()) {
    if (menu.kind != "tools") continue;
    for (const auto& item : app_->shell().menu_items(menu.label)) {
      if (item.kind != MenuItem::Cmd) continue;
      const Tool* tool = nullptr;
      for (const auto& t : tools)
        if (t.name == item.text) tool = &t;
      ASSERT_TRUE(tool) << item.text;
      if (!BATCH_TOOL_IDS.count(tool->id) && tool->id != "uniform_pages") continue;
      for (int visit = 0; visit < 2; ++visit) {
        choose(menu.label, item.text);
        ASSERT_TRUE(app_->batch_screen().current_tool()) << item.text;
        EXPECT_EQ(app_->batch_screen().current_tool()->id, tool->id);
        EXPECT_TRUE(viewable(batch().select_button())) << item.text << " visit " << visit;
        EXPECT_TRUE(viewable(batch().process_button())) << item.text;
        EXPECT_TRUE(viewable(batch().open_output_button())) << item.text;
        EXPECT_TRUE(viewable(batch().options_frame())) << item.text;
        EXPECT_FALSE(viewable(app_->shell())) << item.text;
        app_->back_btn().invoke();
        settle();
        EXPECT_TRUE(viewable(app_->shell().home_page()));
        EXPECT_FALSE(viewable(batch().frame()));
      }
      ++screens;
    }
  }
  EXPECT_GE(screens, 14);
  // The rail's tools need a document: they say so instead of leaving a blank screen.
  app_->shell().run_rail_action("pages");
  EXPECT_TRUE(dialogs_.saw("Open a PDF first"));
  EXPECT_TRUE(viewable(app_->shell().home_page()));
}

TEST_F(MainWindowView, SearchBoxFiltersToolsAndEnterOpensTheFirst) {
  EXPECT_EQ(tools_matching("  MERGE ").size(), 1u);
  EXPECT_TRUE(tools_matching("   ").empty());
  // The category heading matches too.
  auto organize = tools_matching("organize");
  EXPECT_GT(organize.size(), 3u);

  type_search("compress");
  ASSERT_TRUE(app_->search_popup());
  EXPECT_TRUE(viewable(*app_->search_popup()));
  ASSERT_FALSE(app_->search_matches().empty());
  EXPECT_EQ(app_->search_matches().front(), "compress");
  type_search("zzzz nothing");
  EXPECT_TRUE(app_->search_matches().empty());
  auto texts = tk::window_texts(app_->search_popup()->path());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "No tool matches \u201czzzz nothing\u201d"), texts.end());

  type_search("merge");
  tk().call({"event", "generate", app_->search_entry().path(), "<Return>"});
  settle();
  ASSERT_TRUE(app_->batch_screen().current_tool());
  EXPECT_EQ(app_->batch_screen().current_tool()->id, "merge");
  EXPECT_TRUE(viewable(batch().select_button()));
  EXPECT_FALSE(app_->search_popup());

  // A click on a listed tool opens it as well.
  type_search("split");
  ASSERT_TRUE(app_->search_popup());
  std::string row;
  for (const auto& w : tk::descendants(app_->search_popup()->path()))
    if (tk().str({"winfo", "class", w}) == "Label" && tk().str({w, "cget", "-text"}).rfind("Split PDF", 0) == 0) row = w;
  ASSERT_FALSE(row.empty());
  tk().call({"event", "generate", row, "<ButtonPress-1>"});
  settle();
  ASSERT_TRUE(app_->batch_screen().current_tool());
  EXPECT_EQ(app_->batch_screen().current_tool()->id, "split");
  EXPECT_TRUE(viewable(batch().select_button()));
}

// Keys typed faster than the list is drawn queue up: each must be handled after the one before has
// finished, leaving one list for the whole text (a handler run inside another closed the list it
// was still placing, and the program crashed).
TEST_F(MainWindowView, FastTypingInTheSearchBoxLeavesOneListForTheWholeText) {
  const std::string entry = app_->search_entry().path();
  app_->search_entry().focus();
  std::string typed;
  for (char ch : std::string("merge")) {
    typed += ch;
    app_->search_entry().set(typed);
    for (int i = 0; i < 3; ++i)
      tk().call({"event", "generate", entry, "<KeyRelease>", "-keysym", std::string(1, ch), "-when", "tail"});
  }
  settle();
  ASSERT_TRUE(app_->search_popup());
  EXPECT_TRUE(viewable(*app_->search_popup()));
  ASSERT_FALSE(app_->search_matches().empty());
  EXPECT_EQ(app_->search_matches().front(), "merge");
  int lists = 0;
  for (const auto& w : tk().list({"winfo", "children", "."}))
    if (tk().str({"winfo", "class", w}) == "Toplevel" && tk().str({"wm", "title", w}) == "Search tools") ++lists;
  EXPECT_EQ(lists, 1);
}

// The pointer crossing the menu bar faster than a list is placed: each crossing is handled after the
// last has finished, leaving the list of the button it stopped on.
TEST_F(MainWindowView, FastPointerOverTheMenusLeavesOneListOpen) {
  app_->shell().open_menu("File");
  ASSERT_TRUE(app_->shell().dropdown());
  for (const char* label : {"Edit", "Organize", "Convert", "Optimize"}) {
    tk::Button* b = app_->shell().menu_button(label);
    ASSERT_NE(b, nullptr) << label;
    tk().call({"event", "generate", b->path(), "<Enter>", "-when", "tail"});
  }
  settle();
  ASSERT_TRUE(app_->shell().open_label().has_value());
  EXPECT_EQ(*app_->shell().open_label(), "Optimize");
  ASSERT_TRUE(app_->shell().dropdown());
  EXPECT_TRUE(viewable(*app_->shell().dropdown()));
  int lists = 0;
  for (const auto& w : tk().list({"winfo", "children", app_->shell().path()}))
    if (tk().str({"winfo", "class", w}) == "Toplevel") ++lists;
  EXPECT_EQ(lists, 1);
}

// A protected file asks for its password before the screen changes; a wrong one says so and asks
// again; the document then shows and stays protected when saved.
TEST_F(MainWindowView, ProtectedFileAsksForItsPasswordAndStaysProtected) {
  fs::path locked = fixture("Sealed order.pdf", protect_pdf(fixtures::numbered_pdf(3), "s3cret", std::nullopt, -1));
  open(fixture("first.pdf", fixtures::numbered_pdf(2)));
  // Cancel: the open document stays, nothing else is said.
  app_->_open_pdf_workspace(locked);
  ASSERT_TRUE(dialogs_.saw("Password required"));
  EXPECT_EQ(dialogs_.shown.back().message, "\u201cSealed order.pdf\u201d is protected by a password.\nEnter its password to open it:");
  ASSERT_TRUE(app_->workspace());
  EXPECT_EQ(app_->workspace()->session().display_name(), "first.pdf");
  EXPECT_FALSE(dialogs_.saw("Open PDF failed"));

  dialogs_.shown.clear();
  dialogs_.passwords = {"wrong", "s3cret"};
  open(locked);
  std::vector<std::string> asked;
  for (const auto& s : dialogs_.shown)
    if (s.kind == "password") asked.push_back(s.message);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1], "The password is not correct.\nEnter the password of \u201cSealed order.pdf\u201d again:");
  ASSERT_TRUE(app_->workspace());
  EXPECT_EQ(app_->workspace()->session().display_name(), "Sealed order.pdf");
  EXPECT_EQ(app_->workspace()->page_lbl().text(), "1 / 3");
  ASSERT_TRUE(wait_for([&] { return !app_->workspace()->rasterised_pages().empty(); }));
  settle();
  tk::Photo shot = tk::capture_window(app_->workspace()->canvas().path());
  EXPECT_GT(shot.pixel(shot.width() / 2, shot.height() / 2)[0], 240);  // a white page, not the dark canvas

  dialogs_.save_answer = home_->path() / "saved copy.pdf";
  app_->_shell_save_as();
  Bytes saved = read_file_bytes(home_->path() / "saved copy.pdf");
  EXPECT_TRUE(pdf::Document::needs_password(saved));
  EXPECT_THROW(pdf::Document::open(saved, "wrong"), pdf::PasswordRequired);
  EXPECT_EQ(pdf::Document::open(saved, "s3cret").page_count(), 3);
  // The working file is protected too and reopens with the same password.
  EXPECT_TRUE(pdf::Document::needs_password(read_file_bytes(app_->workspace()->session().work_path())));
}

// Files that cannot be shown are refused with a sentence that says what to try, and never listed.
TEST_F(MainWindowView, UnreadableFilesAreRefusedAndNotRemembered) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::vector<Case> cases = {
      {"renamed notes.pdf", "Meeting notes, not a PDF at all.\n"},
      {"no pages.pdf", "%PDF-1.7\n1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n"},
      {"cut short.pdf", fixtures::numbered_pdf(4).substr(0, 60)},
  };
  for (const auto& c : cases) {
    fs::path p = home_->path() / c.name;
    std::ofstream(p, std::ios::binary) << c.bytes;
    dialogs_.shown.clear();
    app_->_open_pdf_workspace(p);
    settle();
    ASSERT_TRUE(dialogs_.saw("Open PDF failed")) << c.name;
    const std::string& msg = dialogs_.shown.back().message;
    EXPECT_NE(msg.find(std::string("\u201c") + c.name + "\u201d"), std::string::npos) << msg;
    EXPECT_NE(msg.find("Repair PDF"), std::string::npos) << msg;
    EXPECT_EQ(msg.find("no objects"), std::string::npos) << msg;
    EXPECT_FALSE(app_->workspace()) << c.name;
    EXPECT_EQ(app_->shell().mode(), "recent");
    for (const auto& r : list_recent()) EXPECT_NE(r.path, p.string()) << c.name;
  }
}

// Save As and Close document only while a document is open.
TEST_F(MainWindowView, FileMenuFollowsTheOpenDocument) {
  auto state = [&](const std::string& text) {
    for (const auto& it : app_->shell().menu_items("File"))
      if (it.text == text) return it.kind;
    return MenuItem::Sep;
  };
  auto title = [&] { return tk().str({"wm", "title", "."}); };
  EXPECT_EQ(state("Save As…"), MenuItem::Disabled);
  EXPECT_EQ(state("Close document"), MenuItem::Disabled);
  EXPECT_EQ(title(), APP_NAME);
  open(fixture("Lease deed.pdf", fixtures::numbered_pdf(2)));
  EXPECT_EQ(state("Save As…"), MenuItem::Cmd);
  EXPECT_EQ(state("Close document"), MenuItem::Cmd);
  EXPECT_EQ(title(), "Lease deed.pdf \u2014 Vellora PDF Solution");
  // Save As renames the open document: the title follows.
  dialogs_.save_answer = home_->path() / "Lease deed signed.pdf";
  choose("File", "Save As…");
  EXPECT_EQ(title(), "Lease deed signed.pdf \u2014 Vellora PDF Solution");
  choose("File", "Close document");
  ASSERT_TRUE(wait_for([&] { return !app_->workspace(); }));
  EXPECT_EQ(state("Save As…"), MenuItem::Disabled);
  EXPECT_EQ(title(), APP_NAME);
}

// With a document open every tool click answers in the document's own status line, and the full
// screen button really toggles full screen.
TEST_F(MainWindowView, OpenDocumentAnswersEveryToolAndTogglesFullScreen) {
  open(fixture("Plaint.pdf", fixtures::numbered_pdf(3)));
  PDFWorkspace& ws = *app_->workspace();
  // The in-place tools ask their questions; Cancel leaves the document as it was.
  for (const auto& [menu, item, question] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"Protect", "Protect PDF", "Protect PDF"}, {"Edit", "Add Watermark", "Watermark"}, {"Edit", "Crop PDF", "Crop margins"}}) {
    ws.show_status("");
    choose(menu, item);
    EXPECT_TRUE(dialogs_.saw(question)) << item;
    EXPECT_EQ(ws.status_lbl().text().find("coming to the workspace"), std::string::npos) << item;
    EXPECT_FALSE(ws.dirty()) << item;
  }
  // The rail's editors open as modes once their editor is there; the others still say so.
  for (const auto& action : {"pages", "comments", "sign", "edit_text", "bookmarks"}) {
    ws.show_status("");
    app_->shell().run_rail_action(action);
    bool entered = ws.mode() != "view";
    EXPECT_TRUE(entered || ws.status_lbl().text().find("is coming to the workspace") != std::string::npos) << action;
    if (std::string(action) == "pages") EXPECT_TRUE(entered);
    EXPECT_TRUE(ws._leave_mode()) << action;  // a clean editor leaves without a question
  }
  // OCR of the whole document starts on the worker (held here, so it never runs).
  {
    tk::InlineWorker worker;
    worker.hold = true;
    choose("Optimize", "OCR PDF");
    EXPECT_TRUE(ws.busy());
    EXPECT_EQ(ws.progress_label().text(), tk::displayable("OCR all pages — starting…"));
  }
  // Full screen covers the whole screen (a window manager honours the attribute; without one the
  // window covers it itself) and the button says how to leave it.
  auto size = [&] { return std::make_pair(tk().integer({"winfo", "width", "."}), tk().integer({"winfo", "height", "."})); };
  auto screen = std::make_pair(tk().integer({"winfo", "screenwidth", "."}), tk().integer({"winfo", "screenheight", "."}));
  tk().call({"wm", "geometry", ".", "1100x700+0+0"});
  settle();
  EXPECT_EQ(ws.fs_btn().text(), tk::displayable(FULL_SCREEN_LABEL));
  ws.fs_btn().invoke();
  settle();
  EXPECT_EQ(size(), screen);
  EXPECT_TRUE(ws._fullscreen);
  EXPECT_EQ(ws.fs_btn().text(), tk::displayable(EXIT_FULL_SCREEN_LABEL));
  ws.fs_btn().invoke();
  settle();
  EXPECT_EQ(size(), std::make_pair(1100LL, 700LL));
  EXPECT_FALSE(ws._fullscreen);
  EXPECT_EQ(tk().str({"wm", "attributes", ".", "-fullscreen"}), "0");
  EXPECT_EQ(ws.fs_btn().text(), tk::displayable(FULL_SCREEN_LABEL));
}

// The batch screen tells the truth about its files, its last run and its folder.
TEST_F(MainWindowView, BatchScreenStateFollowsFilesRunsAndClosing) {
  std::vector<std::string> inputs;
  for (int i = 0; i < 4; ++i) inputs.push_back(fixture("part" + std::to_string(i) + ".pdf", fixtures::numbered_pdf(40)).string());
  choose("Organize", "Merge PDF");
  BatchToolScreen& b = batch();
  EXPECT_EQ(b.status_label().text(), "Select PDFs, then drag rows to set merge order");
  b.add_files(inputs);
  EXPECT_EQ(b.file_label().text(), "4 file(s) selected");
  EXPECT_EQ(b.status_label().text(), "4 file(s) ready \u2014 click \u201cMerge in this order\u201d");
  b.merge_list().remove(1);
  settle();
  EXPECT_EQ(b.selected_files().size(), 3u);
  EXPECT_EQ(b.file_label().text(), "3 file(s) selected");

  // Closing during the run asks first; No keeps the program and the run.
  b.process_button().invoke();
  ASSERT_TRUE(b.busy());
  dialogs_.answers = {false};
  EXPECT_FALSE(app_->destroy());
  EXPECT_TRUE(dialogs_.saw("Run in progress"));
  EXPECT_FALSE(app_->destroyed());
  ASSERT_TRUE(wait_for([&] { return !b.busy(); }, 60s));
  settle();
  EXPECT_TRUE(viewable(b.progress_panel()));
  fs::path run_folder;
  for (const auto& e : fs::directory_iterator(app_->output_dir()))
    if (e.path().filename().string().rfind("merge_", 0) == 0) run_folder = e.path();
  ASSERT_FALSE(run_folder.empty());
  ASSERT_FALSE(fs::is_empty(run_folder));

  // No file manager here: the button says where the last run's files are.
  std::string old_path = getenv("PATH") ? getenv("PATH") : "";
  fs::create_directories(home_->path() / "empty-bin");
  setenv("PATH", (home_->path() / "empty-bin").c_str(), 1);
  dialogs_.shown.clear();
  b.open_output_button().invoke();
  setenv("PATH", old_path.c_str(), 1);
  ASSERT_TRUE(dialogs_.saw("Open Output Folder"));
  EXPECT_NE(dialogs_.shown.back().message.find(run_folder.string()), std::string::npos);

  // The next tool starts clean: no last run's "Complete", and a single-file tool counts what it keeps.
  choose("Organize", "Split PDF");
  EXPECT_FALSE(viewable(b.progress_panel()));
  b.add_files({inputs[0], inputs[2]});
  EXPECT_EQ(b.file_label().text(), "1 file(s) selected");
  EXPECT_NE(b.log_text().find("works on one file at a time: kept part0.pdf"), std::string::npos) << b.log_text();

  // What the Yes answer does: the run's folder goes, also when the run writes into it later.
  choose("Organize", "Merge PDF");
  b.add_files(inputs);
  b.process_button().invoke();
  ASSERT_TRUE(b.busy());
  fs::path abandoned;
  for (const auto& e : fs::directory_iterator(app_->output_dir()))
    if (e.path() != run_folder && e.path().filename().string().rfind("merge_", 0) == 0) abandoned = e.path();
  ASSERT_FALSE(abandoned.empty());
  b.abandon_run();
  ASSERT_TRUE(wait_for([&] { return !b.busy(); }, 60s));
  EXPECT_FALSE(fs::exists(abandoned));
}

TEST_F(MainWindowView, ClickedPageTakesTheKeyboard) {
  open(fixture("Keys.pdf", fixtures::numbered_pdf(12)));
  PDFWorkspace& ws = *app_->workspace();
  const std::string c = ws.canvas().path();
  ASSERT_TRUE(wait_for([&] { return ws.zoom_lbl().text() == "Fit"; }));
  tk().call({"focus", app_->search_entry().path()});
  settle();
  tk().call({"event", "generate", c, "<ButtonPress-1>", "-x", 120, "-y", 120});
  tk().call({"event", "generate", c, "<ButtonRelease-1>", "-x", 120, "-y", 120});
  settle();
  EXPECT_EQ(tk().str({"focus", "-lastfor", c}), c);
  struct Key {
    const char* event;
    const char* page;
    const char* zoom;
  };
  const Key keys[] = {
      {"<Next>", "2 / 12", "Fit"},          {"<Next>", "3 / 12", "Fit"},
      {"<Prior>", "2 / 12", "Fit"},         {"<End>", "12 / 12", "Fit"},
      {"<Home>", "1 / 12", "Fit"},          {"<Control-Key-plus>", "1 / 12", "115%"},
      {"<Control-Key-minus>", "1 / 12", "Fit"}, {"<Control-Key-equal>", "1 / 12", "115%"},
      {"<Control-Key-0>", "1 / 12", "Fit"},
  };
  for (const Key& k : keys) {
    tk().call({"event", "generate", c, k.event});
    EXPECT_TRUE(wait_for([&] { return ws.page_lbl().text() == k.page && ws.zoom_lbl().text() == k.zoom; }))
        << k.event << " left " << ws.page_lbl().text() << " at " << ws.zoom_lbl().text();
  }
}

TEST_F(MainWindowView, IndicatorZoomLabelAndStatusDescribeTheView) {
  open(fixture("Thirty.pdf", fixtures::numbered_pdf(30)));
  PDFWorkspace& ws = *app_->workspace();
  const std::string c = ws.canvas().path();
  auto page_at_centre = [&] {
    double cy = std::stod(tk().str({c, "canvasy", tk().integer({"winfo", "height", c}) / 2}));
    return std::to_string(page_index_at_y(ws.layout(), ws.layout_start(), cy, -1) + 1) + " / 30";
  };
  // Clicks in the scroll bar's trough below the slider page the view down.
  const std::string bar = ws.vbar().path();
  long long h = tk().integer({"winfo", "height", bar});
  for (int i = 0; i < 8; ++i) {
    tk().call({"event", "generate", bar, "<ButtonPress-1>", "-x", 6, "-y", h - 30});
    tk().call({"event", "generate", bar, "<ButtonRelease-1>", "-x", 6, "-y", h - 30});
    settle();
  }
  ASSERT_NE(page_at_centre(), "1 / 30");
  EXPECT_TRUE(wait_for([&] { return ws.page_lbl().text() == page_at_centre(); }))
      << ws.page_lbl().text() << " shown, " << page_at_centre() << " in view";

  // Every zoom tells the status line the size the label shows.
  ws._zoom_by(ZOOM_STEP);
  ASSERT_TRUE(wait_for([&] { return ws.zoom_lbl().text() == "115%"; }));
  EXPECT_NE(ws.status_lbl().text().find("115%"), std::string::npos) << ws.status_lbl().text();
  ws._zoom_actual();
  ASSERT_TRUE(wait_for([&] { return ws.zoom_lbl().text() != "115%"; }));
  settle();
  EXPECT_NE(ws.zoom_lbl().text(), "Fit");
  EXPECT_NE(ws.status_lbl().text().find(ws.zoom_lbl().text()), std::string::npos)
      << ws.status_lbl().text() << " beside " << ws.zoom_lbl().text();
  EXPECT_NE(ws.status_lbl().text().find("actual size"), std::string::npos) << ws.status_lbl().text();

  // The next page at 130% shows from its top edge.
  ws._zoom_fit();
  ASSERT_TRUE(wait_for([&] { return ws.zoom_lbl().text() == "Fit"; }));
  ws._zoom_by(ZOOM_STEP);
  ws._zoom_by(ZOOM_STEP);
  ASSERT_TRUE(wait_for([&] { return ws.zoom_lbl().text() == "130%"; }));
  settle();  // the zoom's own re-placing may still move the view
  std::string before = ws.page_lbl().text();
  int target = ws.current_page() + 1;
  ws._next_page();
  ASSERT_TRUE(wait_for([&] { return ws.page_lbl().text() != before; }));
  settle();
  EXPECT_EQ(ws.current_page(), target);
  const PageRect& r = ws.layout().at(target - ws.layout_start());
  double top = std::stod(tk().str({c, "canvasy", 0}));
  EXPECT_LE(top, r.y) << "the page's top " << (top - r.y) << " px are above the view";
  EXPECT_EQ(ws.page_lbl().text(), page_at_centre());
}

TEST_F(MainWindowView, SplitSaysWhenARangeRunsPastTheLastPage) {
  fs::path input = fixture("Thirty pages.pdf", fixtures::numbered_pdf(30));
  choose("Organize", "Split PDF");
  BatchToolScreen& b = batch();
  b.add_files({input.string()});
  int set = 0;
  for (const auto& w : tk::descendants(b.options_frame().path())) {
    std::string cls = tk().str({"winfo", "class", w});
    if (cls == "TCombobox") {
      tk().call({w, "set", "Page ranges"});
      tk().call({"event", "generate", w, "<<ComboboxSelected>>"});
      ++set;
    } else if (cls == "Entry" || cls == "TEntry") {
      tk().call({"focus", w});
      tk().call({w, "delete", 0, "end"});
      tk().call({w, "insert", 0, "25-40"});
      tk().call({"event", "generate", w, "<KeyRelease>", "-keysym", "0"});
      ++set;
    }
  }
  ASSERT_EQ(set, 2);
  settle();
  b.process_button().invoke();
  ASSERT_TRUE(wait_for([&] { return !b.busy(); }, 60s));
  settle();
  std::string log = b.log_text();
  EXPECT_NE(log.find("Range 25-40: Thirty pages.pdf has 30 pages, so this part holds pages 25-30."), std::string::npos)
      << log;
  EXPECT_NE(log.find("Complete"), std::string::npos) << log;
}

// Every label, button and list entry fits or wraps, in the smallest usual window and a large one:
// the home screen, every batch tool screen reached from the menus, and a failed run's error line.
TEST_F(MainWindowView, NoTextIsClippedInSmallOrLargeWindows) {
  fs::path not_pdf = fixture("Notes renamed.pdf", Bytes("These are typed notes, saved as text and renamed to .pdf by mistake.\n"));
  for (const std::string size : {"1100x700", "1920x1080"}) {
    tk().call({"wm", "geometry", ".", size + "+0+0"});
    settle();
    EXPECT_EQ(tk::clipped_texts("."), std::vector<std::string>{}) << size << " home";
    for (const auto& menu : _TOP_MENUS()) {
      if (menu.kind != "tools") continue;
      for (const auto& item : app_->shell().menu_items(menu.label)) {
        if (item.kind != MenuItem::Cmd) continue;
        choose(menu.label, item.text);
        if (!app_->batch_screen().current_tool()) continue;  // a tool that needs an open document
        settle();
        EXPECT_EQ(tk::clipped_texts("."), std::vector<std::string>{}) << size << " " << item.text;
        app_->back_btn().invoke();
        settle();
      }
    }
    choose("Optimize", "Compress PDF");
    BatchToolScreen& b = batch();
    b.add_files({not_pdf.string()});
    b.process_button().invoke();
    ASSERT_TRUE(wait_for([&] { return !b.busy(); }, 60s));
    settle();
    EXPECT_NE(b.log_text().find("ERROR"), std::string::npos) << b.log_text();
    EXPECT_TRUE(viewable(b.progress_label()));
    EXPECT_EQ(tk::clipped_texts("."), std::vector<std::string>{}) << size << " after a failed run: " << b.progress_label().text();
    app_->back_btn().invoke();
    settle();
  }
}

// Each rail tile shows a drawn icon above its label: something visible, not a blank square or a
// glyph too small to see.
TEST_F(MainWindowView, RailTilesShowDrawnIcons) {
  tk().call({"wm", "geometry", ".", "1100x700+0+0"});
  settle();
  for (const auto& row : _LEFT_PANEL()) {
    tk::Button* b = app_->shell().rail_button(row.action);
    ASSERT_TRUE(b) << row.action;
    ASSERT_TRUE(viewable(*b)) << row.action;
    EXPECT_EQ(b->text(), row.label);
    std::string image = b->cget("-image");
    ASSERT_FALSE(image.empty()) << row.action;
    EXPECT_GE(tk().integer({"image", "width", image}), 20) << row.action;
    EXPECT_GE(tk().integer({"image", "height", image}), 20) << row.action;
    // On screen, the upper part of the tile (where the icon sits) holds colours other than the tile's own.
    tk::Photo shot = tk::capture_window(b->path());
    auto tile = shot.pixel(2, 2);
    int differing = 0;
    for (int y = 0; y < shot.height() / 2; ++y)
      for (int x = 0; x < shot.width(); ++x) {
        auto p = shot.pixel(x, y);
        if (std::abs(p[0] - tile[0]) + std::abs(p[1] - tile[1]) + std::abs(p[2] - tile[2]) > 60) ++differing;
      }
    EXPECT_GE(differing, 60) << row.action << ": the icon area is blank";
  }
  EXPECT_EQ(tk::clipped_texts(app_->shell().rail().path()), std::vector<std::string>{});
}
