// The bookmark editor in the real main window under a private X server, entered as a user enters it
// (the tools rail, the ribbon), importing court indexes and giving the outline back to the workspace.
// Screens are captured to build/screens/bm23.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "app/editors/bookmarks/bookmark_editor_ui.h"
#include "app/shell/main_window.h"
#include "app/workspace/pdf_workspace_ui.h"
#include "services/core/files.h"
#include "services/core/text.h"
#include "services/desktop/recent_files.h"
#include "services/desktop/update_checker.h"
#include "services/ops/bookmarks.h"
#include "tests/support/fixtures.h"
#include "tests/support/index_fixtures.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/app_window_fixture.h"
#include "tests/support/tk_fixture.h"
#include "widgets/photo.h"

using namespace vellora;
using namespace vellora::app;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Creates the capture folder on every call, if needed, and returns it.
fs::path screens_dir() {
  fs::path dir = fs::path(VELLORA_BINARY_DIR) / "screens" / "bm23";
  fs::create_directories(dir);
  return dir;
}

// Scripted dialogs, except that the import's confirmation is shown as the real message box, captured,
// and answered Yes: the preview is what the user reads before anything changes.
class PreviewDialogs : public fixtures::RecordingDialogs {
 public:
  std::string capture_as;  // file name of the capture; empty: answer from the script
  // Only the "Apply index bookmarks" question, when a capture name is set, goes to the real box;
  // every other question is answered from the script.
  bool ask_yes_no(const tk::Widget& p, const std::string& t, const std::string& m) override {
    if (t != "Apply index bookmarks" || capture_as.empty()) return RecordingDialogs::ask_yes_no(p, t, m);
    shown.push_back({"yesno", p.path(), t, m, ""});
    // Tk names its message box after the parent's path, without the root's own "." prefix.
    std::string box = (p.path() == "." ? "" : p.path()) + ".__tk__messagebox";
    // Shared so the callback can hold itself and schedule itself again on each retry.
    auto poll = std::make_shared<std::function<void()>>();
    fs::path out = screens_dir() / capture_as;
    *poll = [box, out, poll, this] {
      tk::Interp& in = tk::Interp::get();
      // try_call fails while the box does not exist yet; until it is viewable the poll tries again
      // every 50 ms.
      if (!in.try_call({"winfo", "viewable", box}) || in.integer({"winfo", "viewable", box}) == 0) {
        tk::after(50, life.token(), *poll);
        return;
      }
      *poll = nullptr;  // the running copy is Tk's: this ends the loop's hold on itself
      // Lets the box finish drawing before it is captured.
      in.update();
      tk::capture_window_png(box, out);
      captured = true;
      // Invoking the box's Yes button closes it, so the real ask_yes_no below returns true.
      in.try_call({box + ".yes", "invoke"});
    };
    // Scheduled before the box opens; the box waits in an event loop that runs Tk's after
    // callbacks, which is when the poll runs.
    tk::after(100, life.token(), *poll);
    return tk::TkDialogs().ask_yes_no(p, t, m);
  }
  bool captured = false;
  tk::Liveness life;
};

// Each bookmark as [level,title,page], joined with no separators, for comparing whole outlines as
// one string.
std::string show(const Outline& rows) {
  std::string out;
  for (const auto& r : rows) out += "[" + std::to_string(r.level) + "," + r.title + "," + std::to_string(r.page) + "]";
  return out;
}

// `mutool show FILE outline`, one line per bookmark.
std::string mutool_outline(const fs::path& pdf) {
  // stderr goes into the same stream, so mutool's errors appear in failure messages.
  std::string cmd = "mutool show '" + pdf.string() + "' outline 2>&1";
  std::string out;
  if (FILE* f = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    pclose(f);
  }
  return out;
}

class BookmarkEditorWindow : public fixtures::AppWindowTest {
 protected:
  // Opens the file in the main window and returns its workspace.
  PDFWorkspace& open(const fs::path& p) {
    AppWindowTest::open(p);
    return *app_->workspace();
  }
  // Enters the editor through the tools rail as a user would, waits for its page to render, and
  // returns null if the workspace's editor is not a BookmarkEditor.
  BookmarkEditor* enter_bookmarks(PDFWorkspace& ws) {
    app_->shell().run_rail_action("bookmarks");
    settle();
    EXPECT_EQ(ws.mode(), "bookmarks");
    auto* ed = dynamic_cast<BookmarkEditor*>(ws.editor());
    if (ed) wait_for([&] { return !ed->view().render_pending(); });
    settle();
    return ed;
  }
  static bool viewable_path(const std::string& p) { return tk().integer({"winfo", "viewable", p}) == 1; }
  void capture(const std::string& window, const std::string& name) {
    tk().update();
    tk::capture_window_png(window, screens_dir() / (name + ".png"));
  }
  // Clicks a button as the user does, once it is on screen.
  void click(BookmarkEditor& ed, const std::string& text) {
    // Apply and Back have their own accessors; any other button is looked up by its text.
    tk::Button* b = text == "Apply & return" ? ed.apply_button() : text == "\u2190 Document" ? ed.back_button() : ed.button(text);
    ASSERT_TRUE(b) << text;
    // A button that is not on screen fails the test instead of being invoked, since a user could
    // not click it.
    ASSERT_TRUE(viewable(*b)) << text;
    b->invoke();
  }
  bool wait_import(BookmarkEditor& ed) {
    return wait_for([&] { return !ed.busy(); }, 60s);
  }
  // The session's working file, which Apply and Back write the outline into.
  Bytes working_bytes(PDFWorkspace& ws) { return read_file_bytes(ws.session().work_path()); }

  PreviewDialogs dialogs_;
};

// A filing with two front pages (cover, index) before the body, whose pages print 1, 2, 3...
Bytes filing(int body_pages) { return fixtures::printed_numbers_pdf(2, body_pages); }

}  // namespace

TEST_F(BookmarkEditorWindow, WordIndexWithDetectedOffsetThenApplyAndSaveAs) {
  // Printed page 1 is PDF page 3, so the detected offset should be 2.
  PDFWorkspace& ws = open(fixture("Writ petition.pdf", filing(8)));  // 10 pages, body from page 3
  BookmarkEditor* ed = enter_bookmarks(ws);
  ASSERT_TRUE(ed);
  EXPECT_TRUE(viewable(ed->listbox()));
  EXPECT_TRUE(viewable(ed->view().canvas()));
  EXPECT_TRUE(viewable(*ed->apply_button()));
  EXPECT_EQ(ed->page_label().text(), "Page 1 of 10");
  EXPECT_TRUE(ed->auto_offset_box().checked());

  fs::path docx = fixture("Index of documents.docx",
                          fixtures::docx_package(fixtures::docx_table({{"Sr. No.", "Particulars", "Page No."},
                                                                       {"1", "Synopsis and list of dates", "1-2"},
                                                                       {"2", "Writ Petition", "3-5"},
                                                                       {"3", "Annexure P-1", "6"},
                                                                       {"4", "Annexure P-2", "9-12"}})));
  ed->insert_pages_box().set_checked(true);  // a Word index has no pages to insert: the user is told
  dialogs_.open_paths = {docx};
  // The confirmation is captured under this name and answered Yes.
  dialogs_.capture_as = "02_import_preview.png";
  click(*ed, "\U0001F4C2 Load index file\u2026");
  ASSERT_TRUE(wait_import(*ed));
  settle();

  auto opened = dialogs_.of_kind("open");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].title, "Select court index (PDF with S.No. / Particulars / Page No.)");
  EXPECT_TRUE(dialogs_.saw("Insert pages", "Page insertion works with a PDF index file only.\nWord/text is used for "
                                           "bookmark titles & page numbers."));
  ASSERT_TRUE(dialogs_.captured);
  auto asked = dialogs_.of_kind("yesno");
  ASSERT_EQ(asked.size(), 1u);
  // Four rows parsed; Annexure P-2 is skipped because printed page 9 plus the offset of 2 is PDF
  // page 11, past the 10 pages.
  EXPECT_NE(asked[0].message.find("Parsed 4 index row(s).\nWill bookmark: 3  \u00b7  Skipped (missing/invalid): 1\n"
                                  "This PDF has 10 page(s); offset=2\n"),
            std::string::npos)
      << asked[0].message;
  // Printed page 3 plus the offset of 2 gives PDF page 5.
  EXPECT_NE(asked[0].message.find("  \u2713 Writ Petition - 3-5  \u2192  PDF p.5"), std::string::npos);
  EXPECT_NE(asked[0].message.find("SKIPPED (not in this PDF):\n  \u2717 Annexure P-2 - 9-12"), std::string::npos);
  EXPECT_EQ(asked[0].message.find("inserted at the start"), std::string::npos);
  EXPECT_TRUE(dialogs_.saw("Some index pages were not in the PDF"));
  EXPECT_EQ(ed->offset_entry().get(), "2");
  // Each title takes " - " and its printed pages; the PDF pages are 1+2, 3+2 and 6+2.
  const std::string imported = "[1,Synopsis and list of dates - 1-2,3][1,Writ Petition - 3-5,5][1,Annexure P-1 - 6,8]";
  EXPECT_EQ(show(ed->rows().rows()), imported);
  EXPECT_EQ(ed->listbox().items(), (std::vector<std::string>{"p.3  Synopsis and list of dates - 1-2",
                                                              "p.5  Writ Petition - 3-5", "p.8  Annexure P-1 - 6"}));
  EXPECT_EQ(ed->doc().page_count(), 10);  // nothing inserted
  EXPECT_TRUE(ed->dirty());
  EXPECT_EQ(ed->status_label()->text(),
            tk::displayable("Imported 3 bookmark(s) \u00b7 offset 2 \u00b7 skipped 1 missing/out-of-range \u00b7 e.g. "
                            "Synopsis and list of dates - 1-2"));
  // The first imported page is on show with its badge.
  EXPECT_EQ(ed->page_label().text(), "Page 3 of 10");
  ASSERT_TRUE(wait_for([&] { return !ed->view().render_pending(); }));
  settle();
  EXPECT_FALSE(ed->badge_items().empty());
  EXPECT_EQ(ed->badge_text(), "\U0001F516 Synopsis and list of dates - 1-2");
  capture(".", "01_bookmark_editor_after_word_import");

  // One more by hand: a click on page 4, nested under the petition.
  ed->_load_page(3);
  dialogs_.texts = {std::string("Affidavit")};
  tk().call({"event", "generate", ed->view().canvas().path(), "<Button-1>", "-x", 120, "-y", 120});
  settle();
  EXPECT_TRUE(dialogs_.saw("Bookmark name", "Name for bookmark on page 4:"));
  ASSERT_TRUE(ed->rows().selected());
  // Rows stay sorted by page, so the new row lands at index 1.
  EXPECT_EQ(*ed->rows().selected(), 1u);  // page 4 sorts between pages 3 and 5
  // The level prompt is answered with 2, nesting Affidavit under the row above it.
  dialogs_.integers = {2};
  ed->button("Set level\u2026")->invoke();
  settle();
  const std::string expected =
      "[1,Synopsis and list of dates - 1-2,3][2,Affidavit,4][1,Writ Petition - 3-5,5][1,Annexure P-1 - 6,8]";
  EXPECT_EQ(show(ed->rows().rows()), expected);

  click(*ed, "Apply & return");
  settle();
  EXPECT_EQ(ws.mode(), "view");
  EXPECT_EQ(ws.editor(), nullptr);
  EXPECT_FALSE(fs::exists(app_->output_dir() / "document_bookmarks.pdf"));  // Apply writes no output file
  // Apply wrote the same outline into the working file.
  EXPECT_EQ(show(get_toc(working_bytes(ws))), expected);

  fs::path out = home_->path() / "Writ petition with bookmarks.pdf";
  dialogs_.save_paths = {out};
  // Save As writes the working document to the queued path.
  ws._save_as();
  settle();
  ASSERT_TRUE(fs::exists(out));
  Bytes saved = read_file_bytes(out);
  EXPECT_EQ(show(get_toc(saved)), expected);
  EXPECT_EQ(fixtures::page_count(saved), 10);
  std::string mutool = mutool_outline(out);
  // mutool prints each bookmark as its title and its page; the nested one is indented.
  for (const char* line : {"Synopsis and list of dates - 1-2", "Affidavit", "Writ Petition - 3-5", "Annexure P-1 - 6"})
    EXPECT_NE(mutool.find(line), std::string::npos) << line << "\n" << mutool;
  // The non-empty output lines, one per bookmark.
  std::istringstream lines(mutool);
  std::vector<std::string> got;
  for (std::string l; std::getline(lines, l);)
    if (!l.empty()) got.push_back(l);
  ASSERT_EQ(got.size(), 4u) << mutool;
  // The nested Affidavit line is indented with a tab; the top-level first line has no double tab.
  EXPECT_NE(got[1].find("\t"), std::string::npos) << got[1];  // nested one level deeper
  EXPECT_EQ(got[0].find("\t\t"), std::string::npos) << got[0];
}

TEST_F(BookmarkEditorWindow, InsertedIndexPagesShiftTheKeptBookmarks) {
  // Six pages with an outline that the editor reads as six rows, "Section k" on page k.
  PDFWorkspace& ws = open(fixture("Appeal.pdf", fixtures::numbered_pdf(6, true)));  // "Section k" on page k
  BookmarkEditor* ed = enter_bookmarks(ws);
  ASSERT_TRUE(ed);
  EXPECT_EQ(ed->rows().size(), 6u);
  // A two-page index, which will be inserted before the document's first page.
  fs::path index = fixture("Index.pdf", fixtures::PdfBuilder()
                                            .text_page({"INDEX", "Memo of appeal  1-2"})
                                            .text_page({"Impugned order  4"})
                                            .build());
  ed->keep_existing_box().set_checked(true);
  ed->insert_pages_box().set_checked(true);
  ed->auto_offset_box().set_checked(false);
  // Keep the existing rows, insert the index pages, and start from a manual offset of 0.
  ed->offset_entry().set("0");
  dialogs_.open_paths = {index};
  dialogs_.answers = {true};
  click(*ed, "\U0001F4C2 Load index file\u2026");
  ASSERT_TRUE(wait_import(*ed));
  settle();
  ASSERT_TRUE(dialogs_.saw("Apply index bookmarks"));
  EXPECT_NE(dialogs_.of_kind("yesno")[0].message.find("Index PDF pages will be inserted at the start (offset will increase).\n"),
            std::string::npos);
  EXPECT_EQ(ed->doc().page_count(), 8);
  // Inserting two pages raises the offset to 2: Section 1 moves from page 1 to 3, Memo to 1+2,
  // Impugned order to 4+2.
  EXPECT_EQ(ed->offset_entry().get(), "2");
  const std::string expected =
      "[1,Section 1,3][1,Section 2,4][1,Section 3,5][1,Section 4,6][1,Section 5,7][1,Section 6,8]"
      "[1,Memo of appeal - 1-2,3][1,Impugned order - 4,6]";
  EXPECT_EQ(show(ed->rows().rows()), expected);
  EXPECT_NE(ed->status_label()->text().find("inserted 2 index page(s)"), std::string::npos);
  capture(".", "03_bookmark_editor_after_inserting_index_pages");

  click(*ed, "Apply & return");
  settle();
  ASSERT_EQ(ws.mode(), "view");
  Bytes work = working_bytes(ws);
  EXPECT_EQ(fixtures::page_count(work), 8);
  EXPECT_NE(fixtures::page_text(work, 0).find("INDEX"), std::string::npos);
  // The body's first page is now the third page.
  EXPECT_EQ(text::trim(fixtures::page_text(work, 2)), "Page 1");
  EXPECT_EQ(show(get_toc(work)), expected);
}

TEST_F(BookmarkEditorWindow, AnImportWhereNothingMapsChangesNothing) {
  PDFWorkspace& ws = open(fixture("Reply.pdf", fixtures::numbered_pdf(4, true)));
  BookmarkEditor* ed = enter_bookmarks(ws);
  ASSERT_TRUE(ed);
  const std::string before = show(ed->rows().rows());
  // Printed pages 50-52 and 60 fall far past the document's four pages, so no row maps.
  fs::path index = fixture("Far index.pdf", fixtures::PdfBuilder().text_page({"Rejoinder  50-52", "Annexure R-1  60"}).build());
  ed->insert_pages_box().set_checked(true);
  ed->auto_offset_box().set_checked(false);
  dialogs_.open_paths = {index};
  click(*ed, "\U0001F4C2 Load index file\u2026");
  ASSERT_TRUE(wait_import(*ed));
  settle();
  auto warned = dialogs_.of_kind("warning");
  // One warning and no confirmation question: nothing is changed.
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].title, "Nothing to bookmark");
  EXPECT_NE(warned[0].message.find("(none \u2014 every row is out of range or invalid)"), std::string::npos);
  EXPECT_FALSE(dialogs_.saw("Apply index bookmarks"));

  // The same rows pasted: the paste window takes the text and the import says the same.
  auto poll = std::make_shared<std::function<void()>>();
  tk::Liveness life;
  bool pasted = false;
  *poll = [&, poll] {
    IndexTextDialog* d = IndexTextDialog::active();
    if (!d || !viewable(*d)) {
      tk::after(50, life.token(), *poll);
      return;
    }
    *poll = nullptr;  // the running copy is Tk's: this ends the loop's hold on itself
    d->text_box().set_text("Rejoinder  50-52\nAnnexure R-1  60");
    tk().update();
    EXPECT_TRUE(viewable(d->use_button()));
    capture(d->path(), "04_paste_index_window");
    pasted = true;
    d->use_button().invoke();
  };
  // Scheduled before the click, because the click returns only after the paste window is used, by
  // which time pasted must already be set.
  tk::after(50, life.token(), *poll);
  click(*ed, "Paste index text\u2026");
  ASSERT_TRUE(pasted);
  ASSERT_TRUE(wait_import(*ed));
  settle();
  // The pasted text gives the same warning as the file did.
  EXPECT_EQ(dialogs_.of_kind("warning").size(), 2u);
  EXPECT_EQ(dialogs_.of_kind("warning").back().title, "Nothing to bookmark");

  EXPECT_EQ(ed->doc().page_count(), 4);
  EXPECT_EQ(show(ed->rows().rows()), before);
  // An import that maps nothing leaves the editor unchanged and not dirty.
  EXPECT_FALSE(ed->dirty());
  // Back asks nothing, and the workspace's document keeps its pages and outline.
  click(*ed, "\u2190 Document");
  settle();
  EXPECT_FALSE(dialogs_.saw("Unsaved changes"));
  ASSERT_EQ(ws.mode(), "view");
  Bytes work = working_bytes(ws);
  EXPECT_EQ(fixtures::page_count(work), 4);
  EXPECT_EQ(show(get_toc(work)), before);
}

TEST_F(BookmarkEditorWindow, BackWithChangesAsksAndSaveWritesTheBookmarksFile) {
  PDFWorkspace& ws = open(fixture("Bail application.pdf", fixtures::numbered_pdf(3)));
  BookmarkEditor* ed = enter_bookmarks(ws);
  ASSERT_TRUE(ed);
  // Answers Yes to the confirmation of the automatic bookmarks.
  dialogs_.answers = {true};  // "Auto bookmark"
  click(*ed, "Auto: every page");
  settle();
  EXPECT_EQ(show(ed->rows().rows()), "[1,Page 1,1][1,Page 2,2][1,Page 3,3]");
  EXPECT_EQ(ed->status_label()->text(), tk::displayable("Unsaved changes \u00b7 3 bookmark(s)"));

  // Cancel keeps the editor open with its changes.
  dialogs_.answers = {std::nullopt};
  click(*ed, "\u2190 Document");
  settle();
  EXPECT_TRUE(dialogs_.saw("Unsaved changes", "Save bookmarks before leaving?"));
  ASSERT_EQ(ws.mode(), "bookmarks");
  ASSERT_EQ(ws.editor(), ed);
  EXPECT_TRUE(ed->dirty());

  // Yes saves "{stem}_bookmarks.pdf" and the working file, then leaves.
  fs::path target = ed->context().output_dir / "document_bookmarks.pdf";
  dialogs_.answers = {true};
  click(*ed, "\u2190 Document");
  settle();
  ASSERT_EQ(ws.mode(), "view");
  ASSERT_TRUE(fs::exists(target));
  EXPECT_EQ(show(get_toc(read_file_bytes(target))), "[1,Page 1,1][1,Page 2,2][1,Page 3,3]");
  EXPECT_EQ(show(get_toc(working_bytes(ws))), "[1,Page 1,1][1,Page 2,2][1,Page 3,3]");
  // The confirmation names the full path of the saved bookmarks file.
  EXPECT_TRUE(dialogs_.saw("Saved", "Bookmarks saved to:\n" + target.string()));
}
