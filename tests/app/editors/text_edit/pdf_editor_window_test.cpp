// The inline text editor in the real main window under a private X server, reached as a user reaches
// it (the tools rail), with real recognition. Screens are captured to build/screens/te24.
#include <gtest/gtest.h>

#include "app/editors/text_edit/pdf_editor_ui.h"
#include "services/core/files.h"
#include "tests/support/app_window_fixture.h"
#include "tests/support/editor_fixtures.h"
#include "tests/support/fixtures.h"
#include "tests/support/recording_dialogs.h"
#include "widgets/fonts.h"
#include "widgets/photo.h"
#include "widgets/worker.h"

using namespace vellora;
using namespace vellora::app;
namespace fs = std::filesystem;
namespace fx = vellora::fixtures;
using namespace std::chrono_literals;

namespace {

const auto kWindir = fx::install_windows_fonts();

class TextEditWindow : public fx::AppWindowTest {
 protected:
  // Opens the PDF in the workspace and enters the text-edit mode from the tools rail.
  PDFInlineEditor& edit(const std::string& name, const Bytes& data) {
    open(fixture(name, data));
    app_->shell().run_rail_action("edit_text");
    settle();
    auto* ed = dynamic_cast<PDFInlineEditor*>(app_->workspace()->editor());
    if (!ed) throw std::runtime_error("the text editor did not open");
    for (const auto& old : edited_outputs()) fs::remove(old);  // the output folder is shared by the suite
    EXPECT_EQ(app_->workspace()->mode(), "edit");
    wait_for([&] { return ed->view().raster_size().first > 0; });
    settle();
    return *ed;
  }
  const EditUnit& unit(PDFInlineEditor& ed, const std::string& part) {
    for (const auto& u : ed.session().spans())
      if (u.text.find(part) != std::string::npos) return u;
    throw std::runtime_error("no unit holding " + part);
  }
  // A real click on the canvas over the unit.
  void click(PDFInlineEditor& ed, const EditUnit& u) {
    auto [cx, cy] = ed.unit_centre_on_canvas(u);
    tk::Canvas& c = ed.view().canvas();
    double wx = cx - c.canvasx(0), wy = cy - c.canvasy(0);
    tk().call({"event", "generate", c.path(), "<Button-1>", "-x", static_cast<int>(wx), "-y", static_cast<int>(wy)});
    settle();
  }
  void type_and_return(PDFInlineEditor& ed, const std::string& text) {
    ASSERT_TRUE(ed.edit_entry());
    std::string e = ed.edit_entry()->path();
    tk().call({e, "delete", 0, "end"});
    tk().call({e, "insert", 0, text});
    tk().call({"focus", "-force", e});
    tk().update();
    tk().call({"event", "generate", e, "<Return>"});
    settle();
  }
  void capture(const std::string& name) {
    fs::path dir = fs::path(VELLORA_BINARY_DIR) / "screens" / "te24";
    fs::create_directories(dir);
    tk().update();
    tk::capture_window_png(".", dir / (name + ".png"));
  }
  std::vector<fs::path> edited_outputs() {
    std::vector<fs::path> out;
    fs::path dir = app_->workspace()->session().output_dir();
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
      if (e.path().filename().string().rfind("document_edited_", 0) == 0) out.push_back(e.path());
    return out;
  }

  fx::RecordingDialogs dialogs_;
};

// 21 pages: twenty typed pages of a full paragraph and one scanned page.
Bytes long_court_paper() {
  fx::EditorPdf b;
  b.base14("TR", "Times-Roman");
  for (int i = 0; i < 21; ++i) {
    fx::EditorPageDef p;
    if (i == 10) {
      p.scan_lines = {"Annexure P-7 receipt of court fee", "Amount paid 500 on 12 March 2024"};
    } else {
      p.runs = {{"TR", "Page " + std::to_string(i + 1) + " of the written statement filed by the respondent", 72, 100, 12, 0},
                {"TR", "before the learned District Judge in the matter of the suit for recovery of money.", 72, 120, 12, 0}};
    }
    b.page(p);
  }
  return b.build();
}

}  // namespace

TEST_F(TextEditWindow, EditOneUnitThenReturnRedrawsAndSaveKeepsIt) {
  PDFInlineEditor& ed = edit("Court paper.pdf", fx::several_fonts_pdf());
  EXPECT_TRUE(viewable(ed.view().canvas()));
  for (const char* b : {"\u2190 Document", "\U0001F4BE Save", "Save As\u2026", "Apply & return", "OCR page", "OCR all",
                        "+", "Fit", "100%"}) {
    ASSERT_TRUE(ed.button(b)) << b;
    EXPECT_TRUE(viewable(*ed.button(b))) << b;
  }
  // The toolbar's last control is inside the editor, not cut off at its right edge.
  tk::Button* last = ed.button("100%");
  EXPECT_LE(tk().integer({"winfo", "rootx", last->path()}) + tk().integer({"winfo", "width", last->path()}),
            tk().integer({"winfo", "rootx", ed.path()}) + tk().integer({"winfo", "width", ed.path()}));
  EXPECT_EQ(ed.page_label().text(), "Page 1 of 3");
  EXPECT_EQ(ed.status_line().text().rfind("Page 1: click a blue box to edit (", 0), 0u) << ed.status_line().text();
  EXPECT_EQ(ed.view().canvas().find_withtag("span").size(), ed.session().spans().size());
  capture("01_boxes_on_typed_page");

  EditUnit filed = unit(ed, "Filed on");
  click(ed, filed);
  ASSERT_TRUE(ed.edit_entry()) << ed.status_line().text();
  EXPECT_TRUE(viewable(*ed.edit_entry()));
  EXPECT_EQ(tk().str({ed.edit_entry()->path(), "get"}), filed.text);
  // Styled like the text: Times in its installed stand-in, its size at the display scale.
  tk::Obj font = tk().call({ed.edit_entry()->path(), "cget", "-font"});
  EXPECT_EQ(tk().str({"font", "actual", font, "-family"}), "Liberation Serif");
  EXPECT_EQ(tk().integer({"font", "actual", font, "-size"}), entry_font_size(filed.size, ed.view().scale()));
  EXPECT_EQ(ed.status_line().text(), "Editing: Filed on 12 March 2024  (Enter to apply)");
  capture("02_entry_over_filed_on");

  // Text outside the Basic Multilingual Plane comes back from the entry whole.
  tk().call({ed.edit_entry()->path(), "insert", "end", " \U0001F516"});
  EXPECT_EQ(tk().str({ed.edit_entry()->path(), "get"}), filed.text + " \U0001F516");

  type_and_return(ed, "Filed on 14 March 2024");
  EXPECT_FALSE(ed.edit_entry());
  EXPECT_EQ(ed.status_line().text(), tk::displayable("Text updated — original font / size / colour kept · Save when done"));
  EXPECT_TRUE(ed.dirty());
  EXPECT_NO_THROW(unit(ed, "14 March 2024")) << "the page's units were fetched again";
  capture("03_after_return");

  ed.save_button()->invoke();
  settle();
  auto outputs = edited_outputs();
  ASSERT_EQ(outputs.size(), 1u);
  EXPECT_EQ(outputs[0].filename().string().size(), std::string("document_edited_20240314_093005.pdf").size());
  std::string text = fx::page_text(read_file_bytes(outputs[0]), 0);
  EXPECT_NE(text.find("Filed on 14 March 2024"), std::string::npos) << text;
  EXPECT_EQ(text.find("12 March 2024"), std::string::npos) << text;
  EXPECT_TRUE(dialogs_.saw("Saved"));
  EXPECT_FALSE(ed.dirty());

  // Apply & return gives the document back to the workspace.
  ed.apply_button()->invoke();
  settle();
  EXPECT_EQ(app_->workspace()->mode(), "view");
  EXPECT_NE(app_->workspace()->session().doc().page_text(0).find("14 March 2024"), std::string::npos);
}

TEST_F(TextEditWindow, OcrPageMakesAScannedPageEditable) {
  PDFInlineEditor& ed = edit("Scanned annexure.pdf", fx::several_fonts_pdf());
  ed.button("Next \u25b6")->invoke();
  ed.button("Next \u25b6")->invoke();
  settle();
  EXPECT_EQ(ed.page_label().text(), "Page 3 of 3");
  EXPECT_TRUE(ed.session().spans().empty());
  EXPECT_EQ(ed.view().canvas().find_withtag("scan_hint").size(), 2u);
  capture("04_scanned_page_before_ocr");

  ed.button("OCR page")->invoke();
  settle();
  ASSERT_TRUE(dialogs_.saw("OCR complete")) << ed.status_line().text();
  ASSERT_FALSE(ed.session().spans().empty());
  EXPECT_EQ(ed.status_line().text().rfind("OCR done on page 3: ", 0), 0u);
  EXPECT_EQ(ed.view().canvas().find_withtag("span").size(), ed.session().spans().size());
  capture("05_scanned_page_after_ocr");

  EditUnit line = unit(ed, "Invoice");
  click(ed, line);
  type_and_return(ed, "Invoice number 750 dated 12 March 2024");
  EXPECT_EQ(ed.status_line().text(), tk::displayable("Text updated — original font / size / colour kept · Save when done"));
  capture("06_scanned_line_edited");
  ed.save_button()->invoke();
  settle();
  auto outputs = edited_outputs();
  ASSERT_EQ(outputs.size(), 1u);
  std::string text = fx::page_text(read_file_bytes(outputs[0]), 2);
  EXPECT_NE(text.find("750"), std::string::npos) << text;
}

TEST_F(TextEditWindow, OcrAllAsksAboveTwentyPagesAndHoldsBackAndCloseWhileRunning) {
  tk::InlineWorker worker;
  worker.hold = true;
  PDFInlineEditor& ed = edit("Written statement.pdf", long_court_paper());
  dialogs_.answers = {false};
  ed.button("OCR all")->invoke();
  settle();
  EXPECT_TRUE(dialogs_.saw("OCR entire PDF"));
  EXPECT_EQ(worker.started(), 0) << "No stops it";

  dialogs_.answers = {true};
  ed.button("OCR all")->invoke();
  settle();
  ASSERT_EQ(worker.held(), 1u);
  ASSERT_TRUE(ed.session().busy());
  const std::string wait = "OCR of all pages is still running — please wait until it finishes.";

  ed.back_button()->invoke();
  settle();
  EXPECT_EQ(app_->workspace()->mode(), "edit") << "Back refused";
  EXPECT_EQ(ed.status_line().text(), tk::displayable(wait));
  capture("07_ocr_all_running_back_refused");

  std::string close_box = tk().str({"wm", "protocol", ".", "WM_DELETE_WINDOW"});
  ASSERT_FALSE(close_box.empty());
  tk().call({"uplevel", "#0", close_box});
  settle();
  EXPECT_FALSE(app_->destroyed()) << "the close box is refused";
  EXPECT_EQ(app_->workspace()->mode(), "edit");
  EXPECT_EQ(ed.status_line().text(), tk::displayable(wait));

  ed.save_button()->invoke();
  settle();
  EXPECT_TRUE(edited_outputs().empty());

  ASSERT_TRUE(worker.release());
  ASSERT_TRUE(wait_for([&] { return !ed.session().busy(); }, 300s));
  settle();
  ASSERT_TRUE(dialogs_.saw("OCR complete")) << ed.status_line().text();
  auto infos = dialogs_.of_kind("info");
  ASSERT_FALSE(infos.empty());
  EXPECT_NE(infos.back().message.find("Pages OCR’d: 1\nSkipped (already text): 20"), std::string::npos)
      << infos.back().message;
  EXPECT_TRUE(ed.dirty());
  ed.session().go_to("11");
  settle();
  EXPECT_NO_THROW(unit(ed, "Annexure"));
  capture("08_after_ocr_all_page_11");

  dialogs_.answers = {false};  // "Unsaved changes": No
  ed.back_button()->invoke();
  settle();
  EXPECT_EQ(app_->workspace()->mode(), "view");
}
