// The editors' save contract as one table, without a display: where each editor's Save, Save As and
// Apply & return write, in which order, what they say, and the rules that keep changes safe (a Yes
// whose save fails keeps the editor open; a working file that could not be written keeps Apply
// pending). Folders are made unwritable by a regular file in their parent's place (chmod does not stop
// root).
#include "app/editors/editor_save_flow.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <deque>
#include <fstream>

#include "services/core/files.h"
#include "tests/support/fixtures.h"

using namespace vellora;
using namespace vellora::app;
namespace fs = std::filesystem;

namespace {

std::chrono::system_clock::time_point at_0930_05() {
  std::tm t{};
  t.tm_year = 2025 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 14;
  t.tm_hour = 9;
  t.tm_min = 30;
  t.tm_sec = 5;
  t.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

struct Harness {
  fixtures::TempDir tmp;
  fs::path work, out;
  std::vector<fs::path> writes;
  std::vector<std::pair<std::string, std::string>> boxes;  // (kind, title)
  std::vector<std::string> messages, statuses;
  std::deque<std::optional<bool>> answers;
  std::optional<fs::path> save_answer;
  std::string asked_title, asked_name;
  fs::path asked_dir;
  int bytes_calls = 0;

  Harness() {
    work = tmp.path() / "vrex_ws_x" / "document.pdf";
    out = tmp.path() / "out";
    write_file_bytes(work, "OLD");
  }
  EditorSaveFlow flow(const std::string& mode, bool session = true) {
    SaveFlowPorts p;
    p.bytes = [this] {
      ++bytes_calls;
      return Bytes("NEW");
    };
    p.write = [this](const fs::path& path, const Bytes& b) {
      write_file_bytes(path, b);
      writes.push_back(path);
    };
    p.ask_yes_no_cancel = [this](const std::string& t, const std::string&) {
      boxes.emplace_back("question", t);
      if (answers.empty()) return std::optional<bool>();
      auto a = answers.front();
      answers.pop_front();
      return a;
    };
    p.save_path = [this](const std::string& title, const std::string& name, const fs::path& dir) {
      asked_title = title;
      asked_name = name;
      asked_dir = dir;
      return save_answer;
    };
    p.info = [this](const std::string& t, const std::string& m) {
      boxes.emplace_back("info", t);
      messages.push_back(m);
    };
    p.warning = [this](const std::string& t, const std::string& m) {
      boxes.emplace_back("warning", t);
      messages.push_back(m);
    };
    p.error = [this](const std::string& t, const std::string& m) {
      boxes.emplace_back("error", t);
      messages.push_back(m);
    };
    p.status = [this](const std::string& s, const std::string&) { statuses.push_back(s); };
    p.page_count = [] { return 7; };
    return EditorSaveFlow(editor_save_rules(mode), work, out, session ? std::optional<fs::path>(work) : std::nullopt,
                          std::move(p));
  }
  // A path whose folder cannot be made: a regular file stands where its parent folder would be.
  fs::path blocked(const std::string& name) {
    fs::path blocker = tmp.path() / ("blocker_" + name);
    write_file_bytes(blocker, "not a folder");
    return blocker / "inside";
  }
};

struct Row {
  std::string mode;
  std::string save_name;  // at 2025-03-14 09:30:05
  bool working_first;
  std::string save_as_title, save_as_name;
  bool save_as_in_output;
  std::string save_status;  // with {out}
  std::string save_box, save_as_box;
  std::string question;
};

const std::vector<Row>& rows() {
  static const std::vector<Row> r = {
      {"bookmarks", "document_bookmarks.pdf", true, "Save PDF with bookmarks", "document_bookmarks.pdf", false,
       "Saved: {out}", "Bookmarks saved to:\n{out}", "Bookmarks saved to:\n{out}", "Save bookmarks before leaving?"},
      {"pages", "document_pages_managed.pdf", true, "Save managed PDF", "document_pages_managed.pdf", true,
       "Saved: {out}", "Document saved:\n{out}\n\n7 page(s) \u00b7 OCR & bookmarks preserved.", "Document saved:\n{out}",
       "You have unsaved page changes.\n\nSave the document before leaving?"},
      {"edit", "document_edited_20250314_093005.pdf", false, "", "document_edited.pdf", false, "Saved: {name}",
       "Edited PDF saved to:\n{out}", "Saved to:\n{out}", "Save changes before leaving the editor?"},
      {"markup", "document_annotated_20250314_093005.pdf", true, "", "document_annotated.pdf", false, "Saved: {name}",
       "PDF saved with all signatures, text and marks.\n\nSaved \u2014 opens correctly in standard PDF readers:\n{out}",
       "Saved:\n{out}", "Save the annotated PDF before leaving?"},
  };
  return r;
}

std::string filled(std::string text, const fs::path& p) {
  for (auto [key, value] : {std::pair<std::string, std::string>{"{out}", p.string()}, {"{name}", p.filename().string()}}) {
    size_t at;
    while ((at = text.find(key)) != std::string::npos) text.replace(at, key.size(), value);
  }
  return text;
}

}  // namespace

TEST(EditorSaveFlow, SaveWritesTargetAndWorkingFileInTheEditorsOrder) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.mode);
    Harness h;
    EditorSaveFlow f = h.flow(row.mode);
    f.set_dirty(true);
    SaveReport r = f.save(at_0930_05());
    ASSERT_EQ(r.outcome, SaveReport::Saved) << r.error;
    fs::path target = h.out / row.save_name;
    EXPECT_EQ(r.path, target);
    std::vector<fs::path> order = row.working_first ? std::vector<fs::path>{h.work, target}
                                                    : std::vector<fs::path>{target, h.work};
    EXPECT_EQ(h.writes, order);
    EXPECT_EQ(read_file_bytes(target), "NEW");
    EXPECT_EQ(read_file_bytes(h.work), "NEW");
    EXPECT_FALSE(f.dirty());
    ASSERT_FALSE(h.statuses.empty());
    EXPECT_EQ(h.statuses.back(), filled(row.save_status, target));
    ASSERT_EQ(h.messages.size(), 1u);
    EXPECT_EQ(h.boxes.back(), std::make_pair(std::string("info"), std::string("Saved")));
    EXPECT_EQ(h.messages.back(), filled(row.save_box, target));
    // Without a host only the output file is written.
    Harness alone;
    EditorSaveFlow solo = alone.flow(row.mode, false);
    ASSERT_EQ(solo.save(at_0930_05()).outcome, SaveReport::Saved);
    EXPECT_EQ(alone.writes, std::vector<fs::path>{alone.out / row.save_name});
    EXPECT_EQ(read_file_bytes(alone.work), "OLD");
  }
}

TEST(EditorSaveFlow, SaveAsElsewhereOntoTheWorkingFileAndApply) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.mode);
    Harness h;
    EditorSaveFlow f = h.flow(row.mode);
    // Cancel in the file dialog: nothing written, still dirty.
    f.set_dirty(true);
    EXPECT_EQ(f.save_as().outcome, SaveReport::Cancelled);
    EXPECT_TRUE(h.writes.empty());
    EXPECT_TRUE(f.dirty());
    EXPECT_EQ(h.asked_title, row.save_as_title);
    EXPECT_EQ(h.asked_name, row.save_as_name);
    EXPECT_EQ(h.asked_dir, row.save_as_in_output ? h.out : fs::path());

    fs::path chosen = h.tmp.path() / "elsewhere" / "copy.pdf";
    h.save_answer = chosen;
    ASSERT_EQ(f.save_as().outcome, SaveReport::Saved);
    EXPECT_EQ(h.writes, (std::vector<fs::path>{chosen, h.work}));
    EXPECT_FALSE(f.dirty());
    EXPECT_EQ(h.messages.back(), filled(row.save_as_box, chosen));

    // Onto the working file itself (named another way): written once.
    h.writes.clear();
    f.set_dirty(true);
    h.save_answer = h.work.parent_path() / "." / "document.pdf";
    ASSERT_EQ(f.save_as().outcome, SaveReport::Saved);
    EXPECT_EQ(h.writes.size(), 1u);

    // Apply & return: the working file only, nothing in the output folder.
    h.writes.clear();
    write_file_bytes(h.work, "OLD");
    f.set_dirty(true);
    EXPECT_TRUE(f.apply());
    EXPECT_EQ(h.writes, std::vector<fs::path>{h.work});
    EXPECT_EQ(read_file_bytes(h.work), "NEW");
    EXPECT_FALSE(f.dirty());
    EXPECT_FALSE(fs::exists(h.out));
  }
}

TEST(EditorSaveFlow, YesWithAFailedSaveKeepsTheEditorOpen) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.mode);
    Harness h;
    h.out = h.blocked(row.mode);
    EditorSaveFlow f = h.flow(row.mode);
    EXPECT_TRUE(f.confirm_leave());  // clean: nothing asked
    EXPECT_TRUE(h.boxes.empty());
    f.set_dirty(true);
    h.answers = {std::nullopt};  // Cancel
    EXPECT_FALSE(f.confirm_leave());
    h.answers = {true};  // Yes, and the output folder cannot be made
    EXPECT_FALSE(f.confirm_leave());
    EXPECT_TRUE(f.dirty());
    bool failed_box = false;
    for (const auto& b : h.boxes) failed_box |= b == std::make_pair(std::string("error"), std::string("Save failed"));
    EXPECT_TRUE(failed_box);
    EXPECT_EQ(h.boxes.front(), std::make_pair(std::string("question"), std::string("Unsaved changes")));
    h.answers = {false};  // No gives the changes up
    EXPECT_TRUE(f.confirm_leave());
  }
  // Yes with a save that works lets the editor go.
  Harness ok;
  EditorSaveFlow f = ok.flow("pages");
  f.set_dirty(true);
  ok.answers = {true};
  EXPECT_TRUE(f.confirm_leave());
  EXPECT_FALSE(f.dirty());
}

TEST(EditorSaveFlow, AWorkingFileThatCannotBeWrittenKeepsApplyPending) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.mode);
    Harness h;
    h.work = h.blocked("work_" + row.mode) / "document.pdf";
    EditorSaveFlow f = h.flow(row.mode);
    f.set_dirty(true);
    SaveReport saved = f.save(at_0930_05());
    if (row.working_first) {
      // The working file is the first write: nothing else is written and the save fails.
      EXPECT_EQ(saved.outcome, SaveReport::Failed);
      EXPECT_FALSE(fs::exists(h.out / row.save_name));
    } else {
      // The output file is written, the open document is not: never "Saved".
      EXPECT_EQ(saved.outcome, SaveReport::WorkingFileStale);
      EXPECT_TRUE(fs::exists(h.out / row.save_name));
      EXPECT_EQ(h.boxes.back(), std::make_pair(std::string("warning"), std::string("Document not updated")));
    }
    EXPECT_TRUE(f.dirty());
    for (const auto& b : h.boxes) EXPECT_NE(b.second, "Saved");

    h.boxes.clear();
    h.save_answer = h.tmp.path() / "copy.pdf";
    EXPECT_EQ(f.save_as().outcome, SaveReport::WorkingFileStale);
    EXPECT_TRUE(fs::exists(h.tmp.path() / "copy.pdf"));
    EXPECT_TRUE(f.dirty());
    EXPECT_FALSE(f.apply());
    EXPECT_EQ(h.boxes.back(), std::make_pair(std::string("error"), std::string("Apply failed")));
    EXPECT_TRUE(f.dirty());
  }
}

TEST(EditorSaveFlow, StampedTargetsAndMessageFields) {
  EXPECT_EQ(save_time_stamp(at_0930_05()), "20250314_093005");
  EXPECT_EQ(fill_save_message("{name} in {out}: {n}", "/a/b.pdf", 3), "b.pdf in /a/b.pdf: 3");
  EXPECT_THROW(editor_save_rules("nonsense"), std::out_of_range);
  // Two saves of a stamped editor a second apart make two files.
  Harness h;
  EditorSaveFlow f = h.flow("edit");
  ASSERT_EQ(f.save(at_0930_05()).outcome, SaveReport::Saved);
  ASSERT_EQ(f.save(at_0930_05() + std::chrono::seconds(1)).outcome, SaveReport::Saved);
  EXPECT_TRUE(fs::exists(h.out / "document_edited_20250314_093005.pdf"));
  EXPECT_TRUE(fs::exists(h.out / "document_edited_20250314_093006.pdf"));
}
