// The merge order list under a private X server: dragging rows, the arrow and remove buttons, and the
// empty-list text.
#include "app/batch/merge_list_ui.h"

#include <gtest/gtest.h>

#include "tests/support/tk_fixture.h"

using namespace vellora;
namespace fs = std::filesystem;

namespace {

// Each test gets a list in a 600x400 window, with changes_ counting every call to on_change.
class MergeListView : public fixtures::TkTest {
 protected:
  void SetUp() override {
    window_ = std::make_unique<tk::Toplevel>(root_, "Merge");
    window_->geometry("600x400+0+0");
    list_ = std::make_unique<app::ReorderableFileList>(*window_, 300);
    list_->pack({"-fill", "both", "-expand", 1});
    // Every reorder or removal that changes the list should count once here; calls that change
    // nothing should leave it as it is.
    list_->on_change = [this] { ++changes_; };
  }
  void TearDown() override {
    list_.reset();
    window_.reset();
    settle();
  }
  // The file names in the list's current order.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& f : list_->get_files()) out.push_back(f.filename().string());
    return out;
  }
  // The number labels of the rows, top to bottom, to check that they are renumbered after a move.
  std::vector<std::string> numbers() {
    std::vector<std::string> out;
    for (const auto& r : list_->rows()) out.push_back(r.number->text());
    return out;
  }
  // The vertical screen position of a row's middle.
  int middle_of(size_t row) {
    const std::string& p = list_->rows().at(row).frame->path();
    // A screen y coordinate (rooty plus half the row's height), which drag_to takes like the
    // pointer's root y.
    return static_cast<int>(tk().integer({"winfo", "rooty", p}) + tk().integer({"winfo", "height", p}) / 2);
  }

  tk::Root root_;
  std::unique_ptr<tk::Toplevel> window_;
  std::unique_ptr<app::ReorderableFileList> list_;
  int changes_ = 0;
  // Plain paths that are never created on disk; the list handles paths only.
  const std::vector<fs::path> abc_{"/d/A.pdf", "/d/B.pdf", "/d/C.pdf"};
};

}  // namespace

TEST_F(MergeListView, DraggingMovesTheMarkedFileToTheRowUnderThePointer) {
  list_->set_files(abc_);
  settle();
  // Straight over C's row: one movement.
  list_->begin_drag(0);
  list_->drag_to(middle_of(2));
  settle();
  // Dragging A from row 0 straight onto row 2 moves it to the end, and counts as one change.
  EXPECT_EQ(names(), (std::vector<std::string>{"B.pdf", "C.pdf", "A.pdf"}));
  EXPECT_EQ(changes_, 1);
  list_->end_drag();

  // Over B, then over C: step by step.
  list_->set_files(abc_);
  settle();
  changes_ = 0;
  list_->begin_drag(0);
  list_->drag_to(middle_of(1));
  settle();
  // Over B's row A takes B's place, one row down.
  EXPECT_EQ(names(), (std::vector<std::string>{"B.pdf", "A.pdf", "C.pdf"}));
  list_->drag_to(middle_of(1));  // over the marked row itself: nothing
  settle();
  EXPECT_EQ(changes_, 1);
  list_->drag_to(middle_of(2));
  settle();
  // Over C's row A moves one more row, to the end, counting a second change.
  EXPECT_EQ(names(), (std::vector<std::string>{"B.pdf", "C.pdf", "A.pdf"}));
  EXPECT_EQ(numbers(), (std::vector<std::string>{"1", "2", "3"}));
  list_->end_drag();
  list_->drag_to(middle_of(0));  // released: no mark, no change
  settle();
  EXPECT_EQ(changes_, 2);

  auto copy = list_->get_files();
  // get_files returns a copy: clearing it leaves the list's three files in place.
  copy.clear();
  EXPECT_EQ(list_->get_files().size(), 3u);
}

TEST_F(MergeListView, RealPointerDragOnTheGripReorders) {
  list_->set_files(abc_);
  settle();
  const std::string grip = list_->rows()[0].grip->path();
  int x = static_cast<int>(tk().integer({"winfo", "rootx", grip}) + 5);
  // A press on A's grip starts a drag, as a user's button press would.
  tk().call({"event", "generate", grip, "<ButtonPress-1>", "-x", 5, "-y", 5});
  settle();
  // 256 is the X state bit for button 1 being held; the motion's root y is the middle of row 2.
  tk().call({"event", "generate", grip, "<B1-Motion>", "-x", 5, "-rootx", x, "-rooty", middle_of(2), "-state", 256});
  settle();
  EXPECT_EQ(names(), (std::vector<std::string>{"B.pdf", "C.pdf", "A.pdf"}));
}

TEST_F(MergeListView, ArrowAndRemoveButtonsStopAtTheEnds) {
  list_->set_files(abc_);
  settle();
  list_->rows()[0].up->invoke();
  // Up on the first row and down on the last row do nothing and report no change.
  list_->rows()[2].down->invoke();
  settle();
  EXPECT_EQ(names(), (std::vector<std::string>{"A.pdf", "B.pdf", "C.pdf"}));
  EXPECT_EQ(changes_, 0);
  // Down on the first row swaps A and B, one change.
  list_->rows()[0].down->invoke();
  settle();
  EXPECT_EQ(names(), (std::vector<std::string>{"B.pdf", "A.pdf", "C.pdf"}));
  EXPECT_EQ(changes_, 1);

  list_->set_files({"/d/A.pdf", "/d/B.pdf"});
  settle();
  // Removing A leaves B, renumbered as 1.
  list_->rows()[0].remove->invoke();
  settle();
  EXPECT_EQ(names(), std::vector<std::string>{"B.pdf"});
  EXPECT_EQ(numbers(), std::vector<std::string>{"1"});
  list_->rows()[0].remove->invoke();
  settle();
  EXPECT_EQ(names(), std::vector<std::string>{"B.pdf"}) << "the last file stays";
  // One move and one removal; the refused removal of the last file is not counted.
  EXPECT_EQ(changes_, 2);
}

TEST_F(MergeListView, EmptyTextShowsOnlyOnceTheListHasBeenSetEmpty) {
  settle();
  // Before set_files has been called the list is empty, yet the empty text stays hidden.
  EXPECT_FALSE(list_->empty_text_shown());
  EXPECT_EQ(list_->empty_text().text(), "No files \u2014 drag & drop PDFs here or click Select Files");
  list_->set_files({});
  settle();
  EXPECT_TRUE(list_->empty_text_shown());
  list_->set_files(abc_);
  settle();
  // Setting files again hides the text and builds one row per file.
  EXPECT_FALSE(list_->empty_text_shown());
  EXPECT_EQ(list_->rows().size(), 3u);
}
