// The sign-and-annotate editor in the real main window under a private X server, reached from the
// tools rail as a user reaches it, with a signature photo made in code and scripted prompts. Screens
// are captured to build/screens/sa25.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/editors/sign_annotate/pdf_markup_ui.h"
#include "app/shell/main_window.h"
#include "services/core/files.h"
#include "services/desktop/markup_history.h"
#include "services/desktop/recent_files.h"
#include "services/desktop/update_checker.h"
#include "services/fz/fz.h"
#include "services/pdf/document_io.h"
#include "tests/support/edit_fixtures.h"
#include "tests/support/fixtures.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/app_window_fixture.h"
#include "tests/support/tk_fixture.h"
#include "widgets/fonts.h"
#include "widgets/photo.h"

using namespace vellora;
using namespace vellora::app;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A photographed signature: dark ink strokes on off-white paper.
Bytes signature_photo() {
  const int w = 360, h = 140;
  std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char* p = &px[(static_cast<size_t>(y) * w + x) * 4];
      p[0] = 236, p[1] = 232, p[2] = 224, p[3] = 255;
      // Two sloping strokes and a wave, about 6 pixels thick.
      double wave = 70 + 35 * std::sin(x / 22.0);
      bool ink = std::abs(y - wave) < 3 || std::abs((y - 20) - (x - 40) / 3.0) < 3.5 || std::abs(y - 118 + x / 9.0) < 3;
      if (ink && x > 20 && x < 340) p[0] = 25, p[1] = 30, p[2] = 60;
    }
  return fixtures::png_from_rgba(w, h, px);
}

// Image XObjects drawn by page `index` (in its resources).
int image_count(const Bytes& pdf, int index) {
  fz::Doc d = open_pdf(pdf);
  pdf_document* doc = d.pdf();
  return fz::call([&] {
    fz_context* c = fz::ctx();
    pdf_obj* page = pdf_lookup_page_obj(c, doc, index);
    pdf_obj* xo = pdf_dict_getp(c, page, "Resources/XObject");
    int n = 0;
    for (int i = 0; i < pdf_dict_len(c, xo); ++i)
      if (pdf_name_eq(c, pdf_dict_get(c, pdf_dict_get_val(c, xo, i), PDF_NAME(Subtype)), PDF_NAME(Image))) ++n;
    return n;
  });
}

class SignAnnotateWindow : public fixtures::AppWindowTest {
 protected:
  static void SetUpTestSuite() {
    // The documents folder (and so the history file) is found under the private home only.
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DOCUMENTS_DIR");
    AppWindowTest::SetUpTestSuite();
  }
  void SetUp() override {
    std::error_code ec;
    fs::remove(markup_history_path(), ec);
    AppWindowTest::SetUp();
  }
  PDFWorkspace& open(const fs::path& p) {
    AppWindowTest::open(p);
    return *app_->workspace();
  }
  PDFMarkupViewer* enter(PDFWorkspace& ws) {
    app_->shell().run_rail_action("sign");
    settle();
    EXPECT_EQ(ws.mode(), "markup");
    auto* ed = dynamic_cast<PDFMarkupViewer*>(ws.editor());
    if (!ed) return nullptr;
    EXPECT_TRUE(wait_for([&] { return !ed->view().render_pending() && ed->view().raster_size().first > 0; }));
    settle();
    return ed;
  }
  void capture(const std::string& name) {
    fs::path dir = fs::path(VELLORA_BINARY_DIR) / "screens" / "sa25";
    fs::create_directories(dir);
    settle();
    tk::capture_window_png(".", dir / (name + ".png"));
  }
  // A press and a release at page points, through the canvas's own event bindings.
  void gesture(PDFMarkupViewer& ed, double x0, double y0, double x1, double y1) {
    tk::Canvas& c = ed.view().canvas();
    auto [ax, ay] = ed._pdf_to_canvas(x0, y0);
    auto [bx, by] = ed._pdf_to_canvas(x1, y1);
    double sx = c.canvasx(0), sy = c.canvasy(0);
    auto at = [](double v) { return static_cast<int>(std::lround(v)); };
    tk().call({"event", "generate", c.path(), "<ButtonPress-1>", "-x", at(ax - sx), "-y", at(ay - sy)});
    tk().call({"event", "generate", c.path(), "<B1-Motion>", "-x", at((ax + bx) / 2 - sx), "-y", at((ay + by) / 2 - sy),
               "-state", 256});
    tk().call({"event", "generate", c.path(), "<B1-Motion>", "-x", at(bx - sx), "-y", at(by - sy), "-state", 256});
    tk().call({"event", "generate", c.path(), "<ButtonRelease-1>", "-x", at(bx - sx), "-y", at(by - sy)});
    settle();
  }
  void choose_tool(PDFMarkupViewer& ed, const std::string& value) {
    tk().call({ed.tool_group().button_path(value), "invoke"});
    settle();
  }
  void pick_colour(tk::ComboBox& box, const std::string& name) {
    box.set(name);
    tk().call({"event", "generate", box.path(), "<<ComboboxSelected>>"});
    settle();
  }
  std::string status(PDFMarkupViewer& ed) { return ed.status().text(); }

  fixtures::RecordingDialogs dialogs_;
};

}  // namespace

TEST_F(SignAnnotateWindow, SignWriteUnderlineSaveAndFindTheSignatureNextTime) {
  PDFWorkspace& ws = open(fixture("Vakalatnama.pdf", fixtures::text_pdf({"IN THE HIGH COURT OF DELHI", "Page two"})));
  PDFMarkupViewer* ed = enter(ws);
  ASSERT_TRUE(ed);
  for (tk::Widget* w : std::initializer_list<tk::Widget*>{&ed->view().canvas(), &ed->upload_button(), ed->save_button(),
                                                          ed->apply_button(), &ed->ink_box(), &ed->plus_button()})
    EXPECT_TRUE(viewable(*w)) << w->path();
  EXPECT_EQ(ed->zoom_label().text(), "Fit");

  // The signature photo, chosen through the file prompt.
  fs::path photo = fixture("my signature.png", signature_photo());
  dialogs_.open_paths = {photo};
  ed->upload_button().invoke();
  settle();
  EXPECT_TRUE(dialogs_.saw("Select signature image"));
  ASSERT_TRUE(ed->has_signature()) << status(*ed);
  EXPECT_EQ(status(*ed), tk::displayable("Signature ready \u2014 click on the page to place it"));
  EXPECT_EQ(ed->sig_name_label().text(), "my signature.png");
  EXPECT_EQ(ed->history().signatures().size(), 1u);

  // A click places it 120 points wide at the click; a drag spans the dragged box.
  gesture(*ed, 100, 120, 100, 120);
  EXPECT_EQ(status(*ed), tk::displayable("Signature placed on page 1 \u2014 Save PDF when done"));
  EXPECT_EQ(ed->dirty_label().text(), tk::displayable("\u25CF Unsaved changes"));
  EXPECT_EQ(image_count(ed->doc().save(), 0), 1);
  gesture(*ed, 300, 300, 480, 380);
  EXPECT_EQ(image_count(ed->doc().save(), 0), 2);
  capture("01_two_signatures_placed");

  // Text in Devanagari with the rupee sign, from the text box.
  choose_tool(*ed, "text");
  EXPECT_EQ(status(*ed), "Click where the text should appear");
  // Typed as a user types it (the screen may lack a Devanagari font; the page does not).
  tk().call({ed->text_box().text_path(), "insert", "end", "वकालतनामा ₹500"});
  gesture(*ed, 72, 470, 72, 470);
  EXPECT_EQ(status(*ed), tk::displayable("Text placed \u2014 Save PDF when done"));

  // One underline from a drag.
  choose_tool(*ed, "underline");
  gesture(*ed, 72, 60, 260, 62);
  EXPECT_EQ(status(*ed), "Underline added on page 1");

  // A press beside the page is refused and changes nothing.
  Bytes before = ed->doc().save();
  choose_tool(*ed, "highlight");
  auto [rx, ry] = ed->view().raster_origin();
  tk::Canvas& c = ed->view().canvas();
  tk().call({"event", "generate", c.path(), "<ButtonPress-1>", "-x", rx - 6, "-y", ry + 100});
  tk().call({"event", "generate", c.path(), "<ButtonRelease-1>", "-x", rx - 6, "-y", ry + 100});
  settle();
  EXPECT_EQ(status(*ed), sign_annotate::OUTSIDE_PAGE);
  EXPECT_EQ(fixtures::annotation_count(ed->doc().save(), 0), 1);
  capture("02_text_underline_and_refused_click");

  // Ink colour: a preset, then the colour chooser (its stand-in answers), then a cancelled chooser.
  pick_colour(ed->ink_box(), "Custom…");
  EXPECT_TRUE(dialogs_.saw("Choose colour"));
  EXPECT_EQ(ed->sig_color(), (sign_annotate::Rgb255{100, 170, 255})) << "cancelled: back to Light blue";
  EXPECT_EQ(ed->ink_box().get(), "Light blue");
  dialogs_.colors = {std::string("#123456")};
  pick_colour(ed->ink_box(), "Custom…");
  EXPECT_EQ(ed->sig_color(), (sign_annotate::Rgb255{0x12, 0x34, 0x56}));
  EXPECT_EQ(ed->ink_box().get(), "Custom…");
  EXPECT_EQ(tk().str({ed->swatch().path(), "cget", "-bg"}), "#123456");
  pick_colour(ed->ink_box(), "Dark red");
  EXPECT_EQ(ed->sig_color(), (sign_annotate::Rgb255{139, 0, 0}));

  // Save: the stamped file in the output folder, read back as a reader would.
  ed->save_button()->invoke();
  settle();
  EXPECT_EQ(ed->dirty_label().text(), "");
  fs::path out;
  for (const auto& f : fs::directory_iterator(app_->output_dir()))
    if (f.path().filename().string().rfind("document_annotated_", 0) == 0) out = f.path();
  ASSERT_FALSE(out.empty());
  Bytes saved = read_file_bytes(out);
  EXPECT_EQ(std::system(("qpdf --check '" + out.string() + "' >/dev/null 2>&1").c_str()), 0);
  std::string text = fixtures::page_text(saved, 0);
  EXPECT_NE(text.find("वकालतनामा"), std::string::npos) << text;
  EXPECT_NE(text.find("₹500"), std::string::npos) << text;
  EXPECT_EQ(text.find('?'), std::string::npos) << text;
  EXPECT_EQ(fixtures::annotation_count(saved, 0), 1);
  EXPECT_EQ(image_count(saved, 0), 2);

  // Back to the document, then a second editor: the colour, the signature and the text come back.
  ed->back_button()->invoke();
  settle();
  ASSERT_EQ(ws.mode(), "view");
  PDFMarkupViewer* again = enter(ws);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->ink_box().get(), "Dark red");
  EXPECT_EQ(again->sig_color(), (sign_annotate::Rgb255{139, 0, 0}));
  EXPECT_TRUE(again->has_signature());
  EXPECT_EQ(again->sig_path(), photo.string());
  EXPECT_EQ(again->sig_name_label().text(), "my signature.png");
  EXPECT_EQ(again->text_box().text(), "वकालतनामा ₹500");
  EXPECT_EQ(again->sig_history_box().get(), "1. my signature.png");
  EXPECT_EQ(again->text_history_box().get(), "1. वकालतनामा ₹500");
  EXPECT_DOUBLE_EQ(again->sig_scale(), 1.0);
  capture("03_second_editor_restored");
}

TEST_F(SignAnnotateWindow, ZoomStepsAndBackQuestion) {
  PDFWorkspace& ws = open(fixture("Reply.pdf", fixtures::text_pdf({"Reply"})));
  PDFMarkupViewer* ed = enter(ws);
  ASSERT_TRUE(ed);
  std::vector<std::string> labels;
  for (int i = 0; i < 3; ++i) {
    ed->plus_button().invoke();
    settle();
    labels.push_back(ed->zoom_label().text());
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"120%", "140%", "160%"}));
  ed->fit_button().invoke();
  for (int i = 0; i < 5; ++i) ed->minus_button().invoke();
  settle();
  EXPECT_EQ(ed->zoom_label().text(), "30%");
  ed->fit_button().invoke();
  settle();

  // A signature click without a signature warns and places nothing.
  gesture(*ed, 100, 100, 100, 100);
  EXPECT_TRUE(dialogs_.saw("No signature", "Upload a signature image first (or load one from history)."));
  EXPECT_FALSE(ed->dirty());

  // With a change made, Back asks; Cancel keeps the editor open with its change.
  choose_tool(*ed, "highlight");
  gesture(*ed, 72, 60, 200, 75);
  EXPECT_TRUE(ed->dirty());
  dialogs_.answers = {std::nullopt};
  ed->back_button()->invoke();
  settle();
  EXPECT_TRUE(dialogs_.saw("Unsaved changes", "Save the annotated PDF before leaving?"));
  EXPECT_EQ(ws.mode(), "markup");
  EXPECT_EQ(ws.editor(), ed);
  EXPECT_EQ(fixtures::annotation_count(ed->doc().save(), 0), 1);
  // No: the change is given up and the workspace keeps its document.
  dialogs_.answers = {false};
  ed->back_button()->invoke();
  settle();
  EXPECT_EQ(ws.mode(), "view");
}
