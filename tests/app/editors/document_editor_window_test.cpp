// The four editors in the real main window, entered from the tools rail as a user enters them: their
// top bars and status lines keep every text whole in the smallest usual window and in a large one,
// also once the editor shows its unsaved mark. Screens are captured to build/screens/fx.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "app/editors/document_editor.h"
#include "app/editors/page_manager/page_manager_ui.h"
#include "app/editors/sign_annotate/pdf_markup_ui.h"
#include "app/shell/main_window.h"
#include "app/workspace/pdf_workspace_ui.h"
#include "tests/support/app_window_fixture.h"
#include "tests/support/fixtures.h"
#include "tests/support/recording_dialogs.h"
#include "widgets/fonts.h"
#include "widgets/photo.h"

using namespace vellora;
using namespace vellora::app;
namespace fs = std::filesystem;

namespace {

class EditorBarsWindow : public fixtures::AppWindowTest {
 protected:
  DocumentEditor* enter(const std::string& rail_action) {
    app_->shell().run_rail_action(rail_action);
    settle();
    // The page is drawn after the editor is laid out.
    tk().run_until([] { return false; }, std::chrono::milliseconds(500));
    settle();
    return app_->workspace()->editor();
  }
  void capture(const std::string& name) {
    fs::path dir = fs::path(VELLORA_BINARY_DIR) / "screens" / "fx";
    fs::create_directories(dir);
    settle();
    tk::capture_window_png(".", dir / (name + ".png"));
  }
  fixtures::RecordingDialogs dialogs_;
};

// A drag on the page through the canvas's own bindings (page points to window pixels).
void drag(PDFMarkupViewer& ed, double x0, double y0, double x1, double y1) {
  tk::Interp& in = tk::Interp::get();
  tk::Canvas& c = ed.view().canvas();
  auto [ax, ay] = ed._pdf_to_canvas(x0, y0);
  auto [bx, by] = ed._pdf_to_canvas(x1, y1);
  double sx = c.canvasx(0), sy = c.canvasy(0);
  auto at = [](double v) { return static_cast<int>(std::lround(v)); };
  in.call({"event", "generate", c.path(), "<ButtonPress-1>", "-x", at(ax - sx), "-y", at(ay - sy)});
  in.call({"event", "generate", c.path(), "<B1-Motion>", "-x", at(bx - sx), "-y", at(by - sy), "-state", 256});
  in.call({"event", "generate", c.path(), "<ButtonRelease-1>", "-x", at(bx - sx), "-y", at(by - sy)});
}

}  // namespace

TEST_F(EditorBarsWindow, EveryEditorKeepsItsTextsWholeInSmallAndLargeWindows) {
  struct Case {
    const char* rail_action;
    const char* mode;
    // Makes an unsaved change as the user would; returns the editor's unsaved mark (null: none in the bar).
    std::function<tk::Label*(DocumentEditor&)> change;
  };
  const std::vector<Case> cases = {
      {"bookmarks", "bookmarks", nullptr},
      {"pages", "pages",
       [](DocumentEditor& e) {
         auto& pm = dynamic_cast<PageManager&>(e);
         tk::Button* insert = pm.button("\U0001F4C4 Insert blank page(s)");
         if (!insert) return static_cast<tk::Label*>(nullptr);
         insert->invoke();
         return &pm.dirty_label();
       }},
      {"edit_text", "edit", nullptr},
      {"sign", "markup",
       [](DocumentEditor& e) {
         auto& mk = dynamic_cast<PDFMarkupViewer&>(e);
         tk::Interp::get().call({mk.tool_group().button_path("underline"), "invoke"});
         drag(mk, 72, 60, 260, 62);
         return &mk.dirty_label();
       }},
  };
  open(fixture("Reply of the respondent.pdf",
               fixtures::text_pdf({"IN THE HIGH COURT OF DELHI", "Reply on behalf of the respondent", "Annexure R-1"})));
  for (const std::string size : {"1100x700", "1920x1080"}) {
    tk().call({"wm", "geometry", ".", size + "+0+0"});
    settle();
    for (const Case& c : cases) {
      SCOPED_TRACE(size + " " + c.mode);
      DocumentEditor* ed = enter(c.rail_action);
      ASSERT_TRUE(ed);
      ASSERT_EQ(app_->workspace()->mode(), c.mode);
      for (tk::Widget* w : std::initializer_list<tk::Widget*>{ed->back_button(), ed->save_button(),
                                                              ed->save_as_button(), ed->apply_button()})
        EXPECT_TRUE(viewable(*w)) << w->path();
      EXPECT_EQ(tk::clipped_texts("."), std::vector<std::string>{}) << "clean";
      if (c.change) {
        tk::Label* mark = c.change(*ed);
        settle();
        ASSERT_TRUE(mark);
        ASSERT_TRUE(ed->dirty());
        EXPECT_EQ(mark->text(), tk::displayable("\u25CF Unsaved changes"));
        EXPECT_TRUE(viewable(*mark));
        EXPECT_EQ(tk::clipped_texts("."), std::vector<std::string>{}) << "with unsaved changes";
      }
      // The private screen is 1280x800: only the small window fits on it whole.
      if (size == "1100x700") capture(std::string(c.mode) + "_" + size);
      dialogs_.answers.push_back(false);  // leave without saving
      ed->back_button()->invoke();
      settle();
      ASSERT_EQ(app_->workspace()->mode(), "view");
    }
  }
}
