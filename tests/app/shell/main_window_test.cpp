// The main window, document shell and workspace together under a private X server.
#include "app/shell/main_window.h"

#include <gtest/gtest.h>

#include <fstream>

#include "services/core/files.h"
#include "services/core/types.h"
#include "services/desktop/recent_files.h"
#include "services/desktop/update_checker.h"
#include "tests/support/fixtures.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/tk_fixture.h"
#include "widgets/photo.h"

using namespace vellora;
using namespace vellora::app;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class ScriptedDialogs : public fixtures::RecordingDialogs {
 public:
  std::optional<std::string> text_answer;
  std::optional<fs::path> save_answer;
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

class MainWindowView : public fixtures::TkTest {
 protected:
  static void SetUpTestSuite() {
    home_ = new fixtures::TempDir();
    setenv("HOME", home_->path().c_str(), 1);
    // A private temporary folder: other suites running in parallel make their own work folders.
    fs::create_directories(home_->path() / "tmp");
    setenv("TMPDIR", (home_->path() / "tmp").c_str(), 1);
    fixtures::TkTest::SetUpTestSuite();
  }
  static void TearDownTestSuite() {
    delete home_;
    home_ = nullptr;
  }
  void SetUp() override {
    set_update_settings({"https://127.0.0.1:9/downloads/vellora-release.json", ""});
    clear_recent();
    app_ = std::make_unique<PDFSuiteApp>();
    settle();
  }
  void TearDown() override {
    app_.reset();
    settle();
    set_update_settings({});
  }
  fs::path fixture(const std::string& name, const Bytes& data) {
    fs::path p = home_->path() / name;
    write_file_bytes(p, data);
    return p;
  }
  void open(const fs::path& p) {
    app_->_open_pdf_workspace(p);
    ASSERT_TRUE(wait_for([&] { return app_->workspace() && app_->workspace()->layout().size() > 0; }));
    // The fits scheduled for the settling window size have run.
    tk().run_until([] { return false; }, 1000ms);
    settle();
  }
  static int vrex_folders() {
    int n = 0;
    for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
      if (e.path().filename().string().rfind("vrex_ws_", 0) == 0) ++n;
    return n;
  }
  static fixtures::TempDir* home_;
  ScriptedDialogs dialogs_;
  std::unique_ptr<PDFSuiteApp> app_;
};
fixtures::TempDir* MainWindowView::home_ = nullptr;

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
  EXPECT_EQ(app_->workspace()->fs_btn().text(), tk::displayable("⛶ Exit"));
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
  // "Crop PDF" has no in-place operation yet: the shell reports it did not run.
  app_->shell().route_tool("crop");
  EXPECT_TRUE(app_->workspace());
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
