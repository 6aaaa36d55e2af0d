// The workspace's operations and modes in the real main window under a private X server, reached as a
// user reaches them: menus, the tools rail, the ribbon. Screens are captured to build/screens/ws22.
#include <gtest/gtest.h>

#include <fstream>

#include "app/editors/editor_modes.h"
#include "app/editors/page_manager/page_manager_ui.h"
#include "app/shell/main_window.h"
#include "app/workspace/operation_dialogs.h"
#include "services/core/files.h"
#include "services/core/text.h"
#include "services/desktop/recent_files.h"
#include "services/desktop/update_checker.h"
#include "services/ops/bookmarks.h"
#include "services/pdf/document.h"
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

class WorkspaceWindow : public fixtures::AppWindowTest {
 protected:
  PDFWorkspace& open(const fs::path& p) {
    AppWindowTest::open(p);
    return *app_->workspace();
  }
  // Runs `fill` on the operation dialog once it shows (it is modal: this must be set up first).
  void when_dialog(std::function<void(OperationDialog&)> fill, const std::string& shot = "") {
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [this, fill, shot, poll] {
      OperationDialog* d = OperationDialog::active();
      if (!d || !viewable(d->window())) {
        tk::after(50, life_.token(), *poll);
        return;
      }
      *poll = nullptr;  // the running copy is Tk's: this ends the loop's hold on itself
      tk().update();
      if (!shot.empty()) capture(d->window().path(), shot);
      fill(*d);
    };
    tk::after(50, life_.token(), *poll);
  }
  void capture(const std::string& window, const std::string& name) {
    fs::path dir = fs::path(VELLORA_BINARY_DIR) / "screens" / "ws22";
    fs::create_directories(dir);
    tk().update();
    tk::capture_window_png(window, dir / (name + ".png"));
  }
  bool wait_status(PDFWorkspace& ws, const std::string& text, std::chrono::milliseconds limit = 60s) {
    return wait_for([&] { return ws.status_lbl().text() == tk::displayable(text); }, limit);
  }
  Bytes working_bytes(PDFWorkspace& ws) { return read_file_bytes(ws.session().work_path()); }

  tk::Liveness life_;
  fixtures::RecordingDialogs dialogs_;
};

}  // namespace

TEST_F(WorkspaceWindow, DeleteFromTheMenuRemapsPagesAndOutline) {
  PDFWorkspace& ws = open(fixture("Writ petition.pdf", fixtures::numbered_pdf(10, true)));
  // The ribbon shows with its groups, so OCR page, Blank page and Insert PDF have a way in.
  for (const char* b : {"OCR page", "Blank page", "Insert PDF", "Manage pages", "Protect"}) {
    ASSERT_TRUE(ws.ribbon_button(b)) << b;
    EXPECT_TRUE(viewable(*ws.ribbon_button(b))) << b;
  }
  capture(".", "01_workspace_with_ribbon");
  dialogs_.answers = {true};  // "Confirm delete"
  when_dialog([](OperationDialog& d) {
    d.radios["choice"]->choose("range");
    d.entries["from"]->set("5");
    d.entries["to"]->set("2");
    d.accept();
  }, "02_delete_dialog");
  choose("Organize", "Remove Pages");
  ASSERT_TRUE(wait_status(ws, "Delete pages done"));
  EXPECT_TRUE(dialogs_.saw("Confirm delete", "Delete 4 page(s):\n2, 3, 4, 5?"));
  EXPECT_EQ(ws._page_count(), 6);
  EXPECT_EQ(ws.dirty_lbl().text(), tk::displayable("\u25cf Unsaved"));
  Bytes work = working_bytes(ws);
  std::vector<std::string> texts;
  for (const auto& t : fixtures::page_texts(work)) texts.push_back(text::trim_ascii(t));
  EXPECT_EQ(texts, (std::vector<std::string>{"Page 1", "Page 6", "Page 7", "Page 8", "Page 9", "Page 10"}));
  // Bookmarks follow their pages: "Section 6" now points at page 2, "Section 10" at page 6.
  auto target = [&](const std::string& title) {
    for (const auto& row : get_toc(work))
      if (row.title == title) return row.page;
    return -1;
  };
  EXPECT_EQ(target("Section 1"), 1);
  EXPECT_EQ(target("Section 6"), 2);
  EXPECT_EQ(target("Section 10"), 6);
  ASSERT_TRUE(wait_for([&] { return !ws.rasterised_pages().empty(); }));
  settle();
  EXPECT_FALSE(ws.progress_shown());
  capture(".", "03_after_delete");
}

TEST_F(WorkspaceWindow, PageNumbersFromTheMenu) {
  PDFWorkspace& ws = open(fixture("Affidavit.pdf", fixtures::numbered_pdf(4)));
  when_dialog([](OperationDialog& d) {
    d.entries["start"]->set("10");
    d.menus["position"]->set("top-right");
    d.accept();
  }, "04_page_number_dialog");
  choose("Edit", "Add Page Numbers");
  ASSERT_TRUE(wait_status(ws, "Add page numbers done"));
  Bytes work = working_bytes(ws);
  for (int i = 0; i < 4; ++i) {
    std::string text = fixtures::page_text(work, i);
    EXPECT_NE(text.find(std::to_string(10 + i)), std::string::npos) << text;
  }
  // Invalid input warns and keeps the dialog open; Cancel then leaves the document alone.
  when_dialog([](OperationDialog& d) {
    d.entries["size"]->set("big");
    d.accept();
    EXPECT_TRUE(d.window().exists());
    d.cancel();
  });
  ws.show_status("");
  choose("Edit", "Add Page Numbers");
  EXPECT_TRUE(dialogs_.saw("Invalid size", "Font size must be an integer."));
  EXPECT_EQ(read_file_bytes(ws.session().work_path()), work);
}

TEST_F(WorkspaceWindow, ProtectThenRotateThenSaveAsNeedsThePassword) {
  PDFWorkspace& ws = open(fixture("Sealed cover.pdf", fixtures::numbered_pdf(3)));
  dialogs_.passwords = {std::string("k3y!")};
  choose("Protect", "Protect PDF");
  ASSERT_TRUE(wait_status(ws, "Protect PDF done"));
  EXPECT_TRUE(pdf::Document::needs_password(working_bytes(ws)));
  // Still viewable and editable: rotate the current page from the ribbon.
  ws.ribbon_button("Rotate \u27f3")->invoke();
  ASSERT_TRUE(wait_status(ws, "Rotate page done"));
  ASSERT_TRUE(wait_for([&] { return !ws.rasterised_pages().empty(); }));
  settle();
  tk::Photo shot = tk::capture_window(ws.canvas().path());
  EXPECT_GT(shot.pixel(shot.width() / 2, shot.height() / 2)[0], 240);  // a white page on screen
  capture(".", "05_protected_and_rotated");
  fs::path out = home_->path() / "sealed copy.pdf";
  dialogs_.save_paths = {out};
  choose("File", "Save As\u2026");
  Bytes saved = read_file_bytes(out);
  EXPECT_TRUE(pdf::Document::needs_password(saved));
  EXPECT_THROW(pdf::Document::open(saved, "wrong"), pdf::PasswordRequired);
  pdf::Document reopened = pdf::Document::open(saved, "k3y!");
  EXPECT_EQ(reopened.page_count(), 3);
  EXPECT_DOUBLE_EQ(reopened.page_size(0).width, 792);  // the rotated first page lies on its side
  EXPECT_DOUBLE_EQ(reopened.page_size(1).width, 612);
  // Unlock forgets the password: the working file opens without one.
  dialogs_.passwords = {std::string("k3y!")};
  choose("Protect", "Unlock PDF");
  ASSERT_TRUE(wait_status(ws, "Unlock PDF done"));
  EXPECT_FALSE(pdf::Document::needs_password(working_bytes(ws)));
  EXPECT_TRUE(ws.session().password().empty());
}

TEST_F(WorkspaceWindow, AHeldOperationRefusesLeavingButNotScrolling) {
  tk::InlineWorker worker;
  worker.hold = true;
  PDFWorkspace& ws = open(fixture("Long brief.pdf", fixtures::numbered_pdf(5)));
  ws.ribbon_button("Rotate \u27f3")->invoke();
  ASSERT_TRUE(ws.busy());
  EXPECT_TRUE(ws.progress_shown());
  EXPECT_TRUE(viewable(ws.progress_bar()));
  EXPECT_EQ(ws.progress_label().text(), tk::displayable("Rotate page \u2014 starting\u2026"));
  capture(".", "06_operation_running");
  // Home, the close box, Open…, Save As, a mode and a batch tool are all refused.
  app_->back_btn().invoke();
  settle();
  EXPECT_EQ(app_->workspace(), &ws);
  std::string close_box = tk().str({"wm", "protocol", ".", "WM_DELETE_WINDOW"});
  tk().call({"uplevel", "#0", close_box});
  settle();
  EXPECT_FALSE(app_->destroyed());
  EXPECT_EQ(app_->workspace(), &ws);
  EXPECT_NE(ws.status_lbl().text().find("must wait: Rotate page is still running"), std::string::npos);
  app_->_open_pdf_workspace(std::nullopt);
  EXPECT_TRUE(dialogs_.of_kind("open").empty());
  app_->_shell_save_as();
  EXPECT_TRUE(dialogs_.of_kind("save").empty());
  app_->shell().run_rail_action("pages");
  EXPECT_EQ(ws.mode(), "view");
  app_->shell().route_tool("merge");
  EXPECT_EQ(app_->workspace(), &ws);
  // A second operation: "Please wait", dropped.
  ws.ribbon_button("Watermark")->invoke();
  EXPECT_EQ(worker.held(), 1u);
  // Zoom still works while the operation runs.
  ws._zoom_by(0.15);
  ASSERT_TRUE(wait_for([&] { return ws.zoom_lbl().text() == "115%"; }));
  worker.release_all();
  ASSERT_TRUE(wait_status(ws, "Rotate page done"));
  EXPECT_FALSE(ws.busy());
  EXPECT_FALSE(ws.progress_shown());
  dialogs_.answers = {false};  // discard the rotation
  app_->back_btn().invoke();
  settle();
  EXPECT_FALSE(app_->workspace());
}

TEST_F(WorkspaceWindow, ACompletionThatFailsSaysFailedAndKeepsTheDocument) {
  PDFWorkspace& ws = open(fixture("Order.pdf", fixtures::numbered_pdf(2)));
  fs::path work = ws.session().work_path();
  Bytes before = read_file_bytes(work);
  // The working file cannot be rewritten: a folder stands in its place.
  fs::remove(work);
  fs::create_directory(work);
  ws.ribbon_button("Rotate \u27f3")->invoke();
  ASSERT_TRUE(wait_status(ws, "Rotate page failed"));
  EXPECT_TRUE(dialogs_.saw("Rotate page"));
  EXPECT_EQ(dialogs_.of_kind("error").back().title, "Rotate page");
  EXPECT_DOUBLE_EQ(ws.doc().page_size(0).width, 612);  // not rotated
  EXPECT_FALSE(ws.dirty());
  capture(".", "07_completion_failed");
  fs::remove(work);
  write_file_bytes(work, before);
}

TEST_F(WorkspaceWindow, ManagePagesDeleteThenApplyAndReturn) {
  PDFWorkspace& ws = open(fixture("Annexures.pdf", fixtures::numbered_pdf(10, true)));
  app_->shell().run_rail_action("pages");
  settle();
  ASSERT_EQ(ws.mode(), "pages");
  auto* pm = dynamic_cast<PageManager*>(ws.editor());
  ASSERT_TRUE(pm);
  EXPECT_FALSE(viewable(ws.canvas()));
  EXPECT_FALSE(viewable(ws.ribbon()));
  EXPECT_TRUE(viewable(*pm->apply_button()));
  EXPECT_TRUE(viewable(pm->view().canvas()));
  EXPECT_EQ(ws.status_lbl().text(), "Tool: Manage Pages");  // the shell's line after the mode's own
  pm->_load_page(3);
  settle();
  EXPECT_EQ(pm->page_label().text(), "Page 4 of 10");
  EXPECT_EQ(pm->custom_page_entry().get(), "4");  // the custom entry follows the page
  dialogs_.answers = {true};
  pm->button("\U0001F5D1 Delete this page")->invoke();
  settle();
  EXPECT_TRUE(dialogs_.saw("Delete page"));
  EXPECT_EQ(pm->page_label().text(), "Page 4 of 9");
  EXPECT_EQ(pm->dirty_label().text(), tk::displayable("\u25cf Unsaved changes"));
  EXPECT_EQ(pm->history_label().text(), "Deleted page 4");
  ASSERT_TRUE(wait_for([&] { return !pm->view().render_pending(); }));
  settle();
  capture(".", "08_page_manager_after_delete");
  pm->apply_button()->invoke();
  settle();
  EXPECT_EQ(ws.mode(), "view");
  EXPECT_EQ(ws.editor(), nullptr);
  EXPECT_TRUE(viewable(ws.canvas()));
  EXPECT_TRUE(viewable(ws.ribbon()));
  ASSERT_TRUE(wait_for([&] { return ws.page_lbl().text() == "1 / 9"; }));
  EXPECT_EQ(ws.dirty_lbl().text(), tk::displayable("\u25cf Unsaved"));
  EXPECT_EQ(ws.status_lbl().text(), tk::displayable("Back to document \u2014 continue editing or Save As"));
  Bytes work = working_bytes(ws);
  EXPECT_EQ(fixtures::page_count(work), 9);
  Outline toc = get_toc(work);
  ASSERT_FALSE(toc.empty());
  EXPECT_EQ(toc.back().title, "Section 10");
  EXPECT_EQ(toc.back().page, 9);
  EXPECT_FALSE(fs::exists(app_->output_dir() / "document_pages_managed.pdf"));  // Apply writes no output file
  settle();
  capture(".", "09_back_from_page_manager");
}

TEST_F(WorkspaceWindow, LeavingAModeAsksTheEditorFirst) {
  PDFWorkspace& ws = open(fixture("Reply.pdf", fixtures::numbered_pdf(3)));
  ws.ribbon_button("Manage pages")->invoke();
  EXPECT_EQ(ws.status_lbl().text(), tk::displayable("Pages mode \u2014 save in the tool, then \u2190 Document to continue"));
  auto* pm = dynamic_cast<PageManager*>(ws.editor());
  ASSERT_TRUE(pm);
  dialogs_.answers = {true};
  pm->_delete_current();
  ASSERT_TRUE(pm->dirty());
  // A page operation while the editor has changes: its question first; Cancel keeps it and drops the tool.
  dialogs_.answers = {std::nullopt};
  EXPECT_TRUE(ws.apply_tool_id("rotate"));
  EXPECT_EQ(ws.mode(), "pages");
  EXPECT_EQ(ws.editor(), pm);
  EXPECT_TRUE(dialogs_.saw("Unsaved changes", "You have unsaved page changes.\n\nSave the document before leaving?"));
  // Save As of the workspace leaves the mode first too; No discards the editor's change.
  dialogs_.answers = {false};
  fs::path out = home_->path() / "reply copy.pdf";
  dialogs_.save_paths = {out};
  ws._save_as();
  settle();
  EXPECT_EQ(ws.mode(), "view");
  EXPECT_EQ(pdf::Document::open(read_file_bytes(out)).page_count(), 3);
  // A mode whose editor has not registered is not handled.
  EXPECT_EQ(find_editor_mode("bookmarks") != nullptr, ws.apply_tool_id("bookmarks"));
}

TEST_F(WorkspaceWindow, AnEditorThatCannotOpenRestoresThePageStrip) {
  PDFWorkspace& ws = open(fixture("Vakalatnama.pdf", fixtures::numbered_pdf(2)));
  register_editor_mode({"markup", "Broken", 60, 9, [](const tk::Widget&, EditorContext) -> std::unique_ptr<DocumentEditor> {
                          throw std::runtime_error("Cannot open the working file.");
                        }});
  EXPECT_TRUE(ws.apply_tool_id("sign_annotate"));
  EXPECT_EQ(ws.mode(), "view");
  EXPECT_EQ(ws.status_lbl().text(), "Tool failed: Cannot open the working file.");
  EXPECT_TRUE(dialogs_.saw("Tool", "Cannot open the working file."));
  settle();
  EXPECT_TRUE(viewable(ws.canvas()));
  EXPECT_TRUE(viewable(ws.ribbon()));
}

// Every operation of the ribbon on one document, each answered as a user would, with its result
// checked in the working file the way a reader sees it.
TEST_F(WorkspaceWindow, EveryRibbonOperationRunsAndShowsItsResult) {
  PDFWorkspace& ws = open(fixture("Bundle.pdf", fixtures::numbered_pdf(3)));
  fs::path annex = fixture("Annex.pdf", fixtures::text_pdf({"Annex one", "Annex two"}));
  auto texts = [&] {
    std::vector<std::string> out;
    for (const auto& t : fixtures::page_texts(working_bytes(ws))) out.push_back(text::trim_ascii(t));
    return out;
  };
  auto run = [&](const std::string& button, const std::string& title) {
    ws.show_status("");
    ws.ribbon_button(button)->invoke();
    EXPECT_TRUE(wait_for([&] { return !ws.busy(); }, 120s)) << title;
    EXPECT_EQ(ws.status_lbl().text(), title + " done");
    return ws.status_lbl().text() == title + " done";
  };

  ASSERT_TRUE(run("Rotate \u27f3", "Rotate page"));
  EXPECT_DOUBLE_EQ(ws.doc().page_size(0).width, 792);

  when_dialog([](OperationDialog& d) { d.accept(); });  // after the current page, one blank page
  ASSERT_TRUE(run("Blank page", "Insert blank page(s)"));
  EXPECT_EQ(texts(), (std::vector<std::string>{"Page 1", "", "Page 2", "Page 3"}));
  EXPECT_EQ(ws.current_page(), 1);  // the new page is shown

  dialogs_.open_paths = {annex};
  when_dialog([](OperationDialog& d) {
    d.radios["choice"]->choose("end");
    d.entries["source_pages"]->set("2");
    d.accept();
  });
  ASSERT_TRUE(run("Insert PDF", "Insert PDF"));
  EXPECT_EQ(texts().back(), "Annex two");
  EXPECT_EQ(ws._page_count(), 5);

  dialogs_.answers = {true};
  when_dialog([](OperationDialog& d) { d.accept(); });  // the current page: the blank one
  ws._load_page(1);
  ASSERT_TRUE(run("Delete page", "Delete pages"));
  EXPECT_EQ(texts(), (std::vector<std::string>{"Page 1", "Page 2", "Page 3", "Annex two"}));

  when_dialog([](OperationDialog& d) { d.accept(); });
  ASSERT_TRUE(run("Page #", "Add page numbers"));
  EXPECT_NE(texts()[3].find("4"), std::string::npos) << texts()[3];

  dialogs_.texts = {std::string("  DRAFT COPY  ")};
  ASSERT_TRUE(run("Watermark", "Watermark"));
  EXPECT_NE(texts()[0].find("DRAFT COPY"), std::string::npos);

  dialogs_.floats = {18.0};
  ASSERT_TRUE(wait_for([&] { return true; }));
  ws.show_status("");
  ws.ribbon_button("Crop")->invoke();
  ASSERT_TRUE(wait_status(ws, "Crop done \u2014 Crop applied to 4 of 4 page(s)"));
  EXPECT_DOUBLE_EQ(ws.doc().page_size(1).width, 612 - 36);
  // A margin that would leave nothing: no page changes, and the status says so.
  dialogs_.floats = {400.0};
  ws.ribbon_button("Crop")->invoke();
  ASSERT_TRUE(wait_for([&] { return !ws.busy(); }, 60s));
  EXPECT_NE(ws.status_lbl().text().find("Crop done \u2014 Crop: no page changed"), std::string::npos)
      << ws.status_lbl().text();
  EXPECT_DOUBLE_EQ(ws.doc().page_size(1).width, 612 - 36);
  // A negative margin is refused before anything runs.
  dialogs_.floats = {-5.0};
  ws.ribbon_button("Crop")->invoke();
  EXPECT_TRUE(dialogs_.saw("Crop margins", "The margin cannot be negative."));

  dialogs_.texts = {std::string("Page 2, ,")};
  ASSERT_TRUE(run("Redact", "Redact"));
  EXPECT_EQ(texts()[1].find("Page 2"), std::string::npos) << texts()[1];

  ASSERT_TRUE(run("OCR page", "OCR page " + std::to_string(ws.current_page() + 1)));
  ASSERT_TRUE(run("OCR all", "OCR all pages"));
  EXPECT_NE(texts()[2].find("Page 3"), std::string::npos) << texts()[2];

  dialogs_.passwords = {std::string("pw")};
  ASSERT_TRUE(run("Protect", "Protect PDF"));
  EXPECT_TRUE(pdf::Document::needs_password(working_bytes(ws)));
  dialogs_.passwords = {std::string("wrong")};
  ws.ribbon_button("Unlock")->invoke();
  ASSERT_TRUE(wait_status(ws, "Unlock PDF failed"));
  EXPECT_TRUE(pdf::Document::needs_password(working_bytes(ws)));  // a wrong password leaves it protected
  dialogs_.passwords = {std::string("pw")};
  ASSERT_TRUE(run("Unlock", "Unlock PDF"));
  EXPECT_FALSE(pdf::Document::needs_password(working_bytes(ws)));
  settle();
  capture(".", "10_after_every_operation");
}

// A narrow window wraps the ribbon instead of hiding its last groups.
TEST_F(WorkspaceWindow, NarrowWindowWrapsTheRibbon) {
  PDFWorkspace& ws = open(fixture("Narrow.pdf", fixtures::numbered_pdf(1)));
  tk().call({"wm", "geometry", ".", "1000x700+0+0"});
  settle();
  tk().run_until([] { return false; }, 300ms);
  for (const char* b : {"OCR page", "Insert PDF", "Redact", "Protect", "Unlock"}) {
    tk::Button* button = ws.ribbon_button(b);
    ASSERT_TRUE(button) << b;
    long long right = tk().integer({"winfo", "rootx", button->path()}) + tk().integer({"winfo", "width", button->path()});
    long long edge = tk().integer({"winfo", "rootx", ws.ribbon().path()}) + tk().integer({"winfo", "width", ws.ribbon().path()});
    EXPECT_LE(right, edge) << b;
    EXPECT_TRUE(viewable(*button)) << b;
  }
  capture(".", "11_narrow_window_ribbon");
}

// The working file decides what an editor opens and what comes back: a working file that cannot be
// written keeps the editor closed, and one that cannot be read back is reported, not swallowed.
TEST_F(WorkspaceWindow, WorkingFileFailuresAroundAModeAreReported) {
  PDFWorkspace& ws = open(fixture("Rejoinder.pdf", fixtures::numbered_pdf(4)));
  fs::path work = ws.session().work_path();
  // A folder in the working file's place: the flush before the mode fails, so no editor opens.
  fs::remove(work);
  fs::create_directory(work);
  EXPECT_TRUE(ws.apply_tool_id("manage_pages"));
  EXPECT_EQ(ws.mode(), "view");
  EXPECT_EQ(ws.editor(), nullptr);
  EXPECT_NE(ws.status_lbl().text().find("Tool failed: "), std::string::npos) << ws.status_lbl().text();
  settle();
  EXPECT_TRUE(viewable(ws.canvas()));
  fs::remove(work);

  // The editor leaves a working file that does not open: the workspace says so and keeps its document.
  ASSERT_TRUE(ws.apply_tool_id("manage_pages"));
  ASSERT_EQ(ws.mode(), "pages");
  write_file_bytes(work, std::string(300, 'x'));
  ws.editor()->back_button()->invoke();
  settle();
  EXPECT_EQ(ws.mode(), "view");
  EXPECT_TRUE(dialogs_.saw("Reload failed"));
  EXPECT_EQ(ws._page_count(), 4);
}

// A long file name gives way to the page and zoom controls: they stay whole (on a row of their own
// in a narrow window) and the name is shortened in its middle, keeping its start and extension.
TEST_F(WorkspaceWindow, LongFileNameLeavesTheBarControlsInView) {
  const std::string name = "Reply of the respondent to the writ petition under Article 226 of the Constitution - final.pdf";
  PDFWorkspace& ws = open(fixture(name, fixtures::numbered_pdf(3)));
  for (const char* geometry : {"1100x700+0+0", "1920x1080+0+0", "1100x700+0+0"}) {
    tk().call({"wm", "geometry", ".", geometry});
    settle();
    tk().run_until([] { return false; }, 300ms);
    for (tk::Widget* w : std::initializer_list<tk::Widget*>{&ws.page_lbl(), &ws.zoom_lbl(), &ws.fs_btn()}) {
      EXPECT_TRUE(viewable(*w)) << geometry << " " << w->path();
      long long right = tk().integer({"winfo", "rootx", w->path()}) + tk().integer({"winfo", "width", w->path()});
      EXPECT_LE(right, tk().integer({"winfo", "rootx", "."}) + tk().integer({"winfo", "width", "."})) << geometry;
    }
    EXPECT_EQ(ws.page_lbl().text(), "1 / 3") << geometry;
    EXPECT_EQ(tk::clipped_texts(ws.title_lbl().path()), std::vector<std::string>{}) << geometry;
    const std::string shown = ws.title_lbl().text();
    if (shown != "  " + name) {
      EXPECT_EQ(shown.rfind("  Reply of the respondent", 0), 0u) << geometry << " " << shown;
      EXPECT_NE(shown.find("\u2026"), std::string::npos) << shown;
      EXPECT_EQ(shown.substr(shown.size() - 4), ".pdf") << shown;
    }
    if (std::string(geometry).rfind("1920", 0) == 0) EXPECT_EQ(shown, "  " + name);
    else capture(".", "12_long_name_1100x700");
  }
}
