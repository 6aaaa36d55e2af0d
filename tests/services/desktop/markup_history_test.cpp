/*
 * Tests the markup history store: where it lives, its JSON layout, the lists of recent signatures
 * and texts, the last choices, and how it reads damaged or unusual files. The MarkupHistoryFile
 * fixture derives the file path from a temporary HOME through markup_history_path, so every
 * MarkupHistory here works on a file inside the TempDir. image writes a small file to use as a
 * signature path. Tests often reopen the file with a new MarkupHistory to prove that a push was
 * saved to disk and not only kept in memory. Reads of FIFOs, folders and oversized files run under
 * std::async with a 10 s limit so a blocking read fails the test instead of hanging it.
 */
#include "services/desktop/markup_history.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>

#include "services/core/files.h"
#include "tests/support/env_lookup.h"
#include "tests/support/fixtures.h"

using namespace vellora;
namespace fs = std::filesystem;

namespace {

void spit(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  // Parent folders are created first, and binary mode writes the text byte for byte.
  std::ofstream(p, std::ios::binary) << text;
}

// A temporary HOME with its history file; nothing here reaches the real home folder.
class MarkupHistoryFile : public ::testing::Test {
 protected:
  fs::path home() const { return dir_.path() / "home"; }
  // Only HOME is given, with OsKind::Other, so with no user-dirs file under the temporary home the
  // path falls back to its Documents folder.
  fs::path file() const { return markup_history_path(OsKind::Other, fixtures::env_of({{"HOME", home().string()}})); }
  fs::path image(const std::string& name) {
    fs::path p = dir_.path() / "img" / name;
    spit(p, "png");
    return p;
  }
  fixtures::TempDir dir_;
};

std::chrono::system_clock::time_point fixed_now() {
  // A fixed instant, so saved_at can be compared with local_iso_seconds of the same value.
  return std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
}

}  // namespace

TEST(MarkupHistoryPath, DocumentsFolderFollowsTheSystemAndTheUsersXdgSetting) {
  fixtures::TempDir dir;
  fs::path home = dir.path() / "h";
  fs::path cfg = dir.path() / "cfg";
  // The comment line and the unrelated desktop key must be skipped when the file is read.
  spit(cfg / "user-dirs.dirs", "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                               "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  spit(home / ".config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"/srv/papers\"\n");
  // A documents folder equal to $HOME/ means the folder is turned off, and the case using this
  // file expects the home/Documents fallback.
  spit(dir.path() / "off" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n");
  struct Case {
    const char* what;
    OsKind os;
    std::map<std::string, std::string> env;
    fs::path want;
  };
  const std::string h = home.string();
  // The cases show the order of precedence. The XDG_DOCUMENTS_DIR variable comes first, then a
  // file under XDG_CONFIG_HOME. ~/.config/user-dirs.dirs is read only when XDG_CONFIG_HOME is
  // unset, which is why a config home without the file gives home/Documents even though ~/.config
  // has one.
  const Case cases[] = {
      {"windows: profile Documents", OsKind::Windows, {{"USERPROFILE", "C:/Users/a"}, {"HOME", h}},
       fs::path("C:/Users/a") / "Documents"},
      {"linux: explicit variable", OsKind::Other, {{"HOME", h}, {"XDG_DOCUMENTS_DIR", "$HOME/Docs"}}, home / "Docs"},
      {"linux: config home file", OsKind::Other, {{"HOME", h}, {"XDG_CONFIG_HOME", (dir.path() / "cfg").string()}},
       home / "Dokumente"},
      {"linux: ~/.config file, absolute", OsKind::Other, {{"HOME", h}}, fs::path("/srv/papers")},
      {"linux: folder turned off", OsKind::Other, {{"HOME", h}, {"XDG_CONFIG_HOME", (dir.path() / "off").string()}},
       home / "Documents"},
      {"linux: no setting", OsKind::Other, {{"HOME", h}, {"XDG_CONFIG_HOME", (dir.path() / "none").string()}},
       home / "Documents"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto env = fixtures::env_of(c.env);
    EXPECT_EQ(documents_dir(c.os, env), c.want);
    EXPECT_EQ(markup_history_path(c.os, env), c.want / "Vrex-PDFTool" / "markup_history.json");
  }
}

TEST_F(MarkupHistoryFile, NewHistoryIsWrittenWithKnownKeysInOrderAndEscapedText) {
  EXPECT_FALSE(fs::exists(file()));
  MarkupHistory h(file());
  // now is a clock hook; fixing it makes saved_at predictable.
  h.now = &fixed_now;
  // The text has surrounding spaces and a trailing newline, which are trimmed before saving, and
  // it also has non-ASCII characters that must be escaped.
  h.push_text("  Vakalatnama — वकालतनामा ₹500\n", {0, 0, 0}, 14);
  ASSERT_TRUE(fs::exists(file()));
  std::string raw = read_file_bytes(file());
  for (unsigned char ch : raw) ASSERT_LT(ch, 0x80) << "non-ASCII byte written";
  EXPECT_NE(raw.find("\\u0935"), std::string::npos) << raw;
  EXPECT_NE(raw.find("\n  \"texts\""), std::string::npos) << "indent of 2: " << raw;
  Value v = Value::parse(raw);
  std::vector<std::string> keys;
  for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
  // A new file gets all four top-level keys, in this order, even though only a text was pushed.
  EXPECT_EQ(keys, (std::vector<std::string>{"signatures", "texts", "colors", "last"}));
  const Value& e = v["texts"][0];
  EXPECT_EQ(e["text"], "Vakalatnama — वकालतनामा ₹500");
  EXPECT_EQ(e["size"], 14);
  EXPECT_EQ(e["color"], Value::array({0, 0, 0}));
  EXPECT_EQ(e["saved_at"], local_iso_seconds(fixed_now()));
  std::vector<std::string> entry_keys;
  for (auto it = e.begin(); it != e.end(); ++it) entry_keys.push_back(it.key());
  // Entry keys follow the order text, color, size, saved_at, not alphabetical order.
  EXPECT_EQ(entry_keys, (std::vector<std::string>{"text", "color", "size", "saved_at"}));
  // No temporary file is left beside it.
  int files = 0;
  // Only regular files are counted, so a result of one shows the write left no temporary file
  // behind.
  for (auto& f : fs::directory_iterator(file().parent_path())) files += f.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1);
}

TEST_F(MarkupHistoryFile, SignaturesAreUniqueByPathNewestFirstAndCappedAtTwenty) {
  MarkupHistory h(file());
  fs::path a = image("a.png"), b = image("b.png");
  h.push_signature(a.string(), {100, 170, 255}, 1.0);
  h.push_signature(b.string(), {0, 0, 0}, 1.0);
  // Pushing a path again drops its older entry and puts the new one first, with the new color and
  // scale.
  h.push_signature(a.string(), {200, 30, 30}, 1.5);
  auto list = MarkupHistory(file()).signatures();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].path, a.string());
  EXPECT_EQ(list[0].color, (Rgb255{200, 30, 30}));
  EXPECT_DOUBLE_EQ(list[0].scale, 1.5);
  EXPECT_EQ(list[1].path, b.string());

  // Twenty-one new pushes on top of a and b leave only the twenty newest, so s0, a and b all fall
  // off.
  for (int i = 0; i < 21; ++i) h.push_signature(image("s" + std::to_string(i) + ".png").string(), {0, 0, 0}, 1.0);
  list = MarkupHistory(file()).signatures();
  ASSERT_EQ(list.size(), 20u);
  EXPECT_EQ(fs::path(list.front().path).filename(), "s20.png");
  EXPECT_EQ(fs::path(list.back().path).filename(), "s1.png") << "the 21st push drops the oldest";
  // Labels number entries from 1 and show the file name, not the full path.
  EXPECT_EQ(h.signature_labels().front(), "1. s20.png");
}

TEST_F(MarkupHistoryFile, TextsAreUniqueByTrimmedTextCaseKeptCappedAtTwenty) {
  MarkupHistory h(file());
  h.push_text("Received", {0, 0, 0}, 12);
  // Trimming makes this the same entry as "Received", so it replaces that entry. "RECEIVED"
  // differs in case and stays a separate entry.
  h.push_text("Received   \n", {30, 90, 220}, 20);
  h.push_text("RECEIVED", {0, 0, 0}, 12);
  // Text that is only whitespace trims to nothing and is not stored.
  h.push_text(" \n\t", {0, 0, 0}, 12);
  auto list = MarkupHistory(file()).texts();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].text, "RECEIVED");
  EXPECT_EQ(list[1].text, "Received");
  EXPECT_EQ(list[1].size, 20) << "the later push of the same text wins";
  EXPECT_EQ(list[1].color, (Rgb255{30, 90, 220}));

  for (int i = 0; i < 21; ++i) h.push_text("note " + std::to_string(i), {0, 0, 0}, 12);
  list = MarkupHistory(file()).texts();
  ASSERT_EQ(list.size(), 20u);
  EXPECT_EQ(list.front().text, "note 20");
  EXPECT_EQ(list.back().text, "note 1");
}

TEST_F(MarkupHistoryFile, LabelsAndTheirLeadingNumbers) {
  MarkupHistory h(file());
  // Newlines become spaces and labels are cut at 40 characters, so 45 x's followed by a second
  // line show as exactly 40 x's.
  h.push_text(std::string(45, 'x') + "\nsecond", {0, 0, 0}, 12);
  h.push_text("line one\nline two", {0, 0, 0}, 12);
  EXPECT_EQ(h.text_labels(), (std::vector<std::string>{"1. line one line two", "2. " + std::string(40, 'x')}));
  struct Case {
    std::string label;
    std::optional<std::string> text;
  };
  // A label resolves only when it starts with a number from 1 to the length of the list followed
  // by a full stop. The rest of the label is ignored, so a changed tail still finds entry 2.
  const Case cases[] = {
      {"1. line one line two", "line one\nline two"},
      {"2. anything typed", std::string(45, 'x') + "\nsecond"},
      {"3. beyond the list", std::nullopt},
      {"0. zero", std::nullopt},
      {"(texts)", std::nullopt},
      {"(none)", std::nullopt},
      {"12 no stop", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto e = h.text_for_label(c.label);
    ASSERT_EQ(e.has_value(), c.text.has_value());
    if (e) EXPECT_EQ(e->text, *c.text);
  }
  // A signature whose path is empty is labelled by its number.
  spit(file(), R"({"signatures":[{"path":""},{"path":"C:\\Sigs\\mine.png"}]})");
  EXPECT_EQ(MarkupHistory(file()).signature_labels(), (std::vector<std::string>{"1. sig 1", "2. mine.png"}));
}

TEST_F(MarkupHistoryFile, RememberKeepsOtherKeysAndUnknownKeysSurviveRewrites) {
  spit(file(), R"({"theme":{"x":1},"last":{"zoom":2,"sig_scale":9},"signatures":[],"texts":[],"extra":[1,2]})");
  MarkupHistory h(file());
  // Going by the checks below, the fields are the signature path, signature color name, text color
  // name, text, signature scale and text size.
  h.remember({"/p/sig.png", "Blue", "Custom…", "  Stamp  ", 1.5, 20});
  Value v = Value::parse(read_file_bytes(file()));
  EXPECT_EQ(v["theme"], Value::parse(R"({"x":1})"));
  EXPECT_EQ(v["extra"], Value::parse("[1,2]"));
  // Keys already under last that remember does not set, such as zoom, are kept, while sig_scale is
  // overwritten with the new value.
  EXPECT_EQ(v["last"]["zoom"], 2);
  EXPECT_EQ(v["last"]["sig_path"], "/p/sig.png");
  EXPECT_EQ(v["last"]["text"], "Stamp");
  EXPECT_EQ(v["last"]["sig_scale"], 1.5);
  EXPECT_EQ(v["last"]["text_size"], 20);
  EXPECT_EQ(v.begin().key(), "theme") << "keys keep their order";
  // Restoring reads the names and the text but never the sizes.
  LastChoices back = MarkupHistory(file()).last();
  EXPECT_EQ(back.sig_color_name, "Blue");
  EXPECT_EQ(back.text_color_name, "Custom…");
  EXPECT_EQ(back.text, "Stamp");
  // 1.0 and 12 are the defaults that last() reports, although the file holds 1.5 and 20.
  EXPECT_DOUBLE_EQ(back.sig_scale, 1.0);
  EXPECT_EQ(back.text_size, 12);
}

TEST_F(MarkupHistoryFile, DamagedOrOddlyTypedFilesReadAsEmptyWhereWrong) {
  struct Case {
    const char* what;
    std::string content;
    size_t signatures, texts;
    bool last;
  };
  // Anything but an object reads as empty, and a list or last of the wrong type is dropped whole.
  // Inside valid lists only object entries with a string path or text survive, and a wrong-typed
  // color, scale or size reads as absent or 0.
  const Case cases[] = {
      {"broken text", "{\"signatures\": [", 0, 0, false},
      {"an array", R"([{"path":"/a.png"}])", 0, 0, false},
      {"a number", "42", 0, 0, false},
      {"empty file", "", 0, 0, false},
      {"lists of the wrong kind", R"({"signatures":{"path":"/a"},"texts":"hello","colors":7,"last":[1]})", 0, 0, false},
      {"entries of the wrong kind",
       R"({"signatures":[1,"x",{"path":5},{"path":"/ok.png","color":"red","scale":"big"}],)"
       R"("texts":[null,{"text":["a"]},{"text":"ok","size":"12","color":[1,2]}],"last":{"sig_path":3,"text":{"a":1}}})",
       1, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    spit(file(), c.content);
    MarkupHistory h(file());
    EXPECT_EQ(h.signatures().size(), c.signatures);
    EXPECT_EQ(h.texts().size(), c.texts);
    EXPECT_EQ(h.has_last(), c.last);
    LastChoices l = h.last();
    // has_last can be true while wrong-typed fields inside last still read as empty strings.
    EXPECT_EQ(l.sig_path, "");
    EXPECT_EQ(l.text, "");
    for (const auto& s : h.signatures()) {
      EXPECT_FALSE(s.color.has_value());
      EXPECT_EQ(s.scale, 0);
    }
    for (const auto& t : h.texts()) {
      EXPECT_FALSE(t.color.has_value());
      EXPECT_EQ(t.size, 0);
    }
    // The next write stores a well-formed file with the four keys.
    h.push_text("fresh", {0, 0, 0}, 12);
    Value v = Value::parse(read_file_bytes(file()));
    ASSERT_TRUE(v.is_object());
    for (const char* k : {"signatures", "texts", "colors", "last"}) EXPECT_TRUE(v.contains(k)) << k;
    // The pushed text is first in texts, ahead of any entry kept from the old file.
    EXPECT_EQ(v["texts"][0]["text"], "fresh");
  }
}

TEST_F(MarkupHistoryFile, HistoryFileThatIsNoRegularFileOrHugeReadsAsFreshWithoutHanging) {
  fs::create_directories(file().parent_path());
  auto load_soon = [&] {
    // Loading runs on another thread, so a read that blocks, such as opening a FIFO with no
    // writer, shows as a timeout instead of freezing the suite.
    auto f = std::async(std::launch::async, [&] { return load_markup_history(file()); });
    EXPECT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "reading hung";
    return f.get();
  };
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  // A FIFO, a folder and a file over MARKUP_HISTORY_MAX_BYTES each load as a fresh history.
  EXPECT_EQ(load_soon(), fresh_markup_history());
  fs::remove(file());
  fs::create_directory(file());
  EXPECT_EQ(load_soon(), fresh_markup_history());
  fs::remove(file());
  {
    std::ofstream out(file(), std::ios::binary);
    out << R"({"texts":[{"text":"big"}],"pad":")";
    // The padding alone is MARKUP_HISTORY_MAX_BYTES long, so the file is over the limit even
    // though it is valid JSON with a text entry.
    out << std::string(MARKUP_HISTORY_MAX_BYTES, 'a') << "\"}";
  }
  EXPECT_EQ(load_soon(), fresh_markup_history());
}

TEST_F(MarkupHistoryFile, FailedWriteLeavesMemoryAndIsReported) {
  // The history's folder is a file: nothing can be written under it.
  spit(home() / "Documents" / "Vrex-PDFTool", "not a folder");
  MarkupHistory h(file());
  // The push cannot save but does not throw, and its entry stays in memory. save_markup_history
  // then reports the failure by returning false.
  h.push_text("kept in memory", {0, 0, 0}, 12);
  EXPECT_EQ(h.texts().size(), 1u);
  EXPECT_FALSE(save_markup_history(h.map(), file()));
}

TEST_F(MarkupHistoryFile, SignatureImagesAreReadOnlyFromRegularFilesOfBoundedSize) {
  fs::path ok = image("ok.png");
  EXPECT_EQ(read_signature_image(ok), "png");
  fs::path fifo = dir_.path() / "fifo.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::path folder = dir_.path() / "folder.png";
  fs::create_directory(folder);
  fs::path huge = dir_.path() / "huge.png";
  { std::ofstream(huge, std::ios::binary) << "x"; }
  // One byte over SIGNATURE_IMAGE_MAX_BYTES. resize_file sets that size without writing that many
  // bytes.
  fs::resize_file(huge, SIGNATURE_IMAGE_MAX_BYTES + 1);
  struct Case {
    fs::path path;
    const char* message_part;
  };
  const Case cases[] = {{fifo, "not an image file"},
                        {folder, "not an image file"},
                        {huge, "too large"},
                        {dir_.path() / "gone.png", "not found"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto f = std::async(std::launch::async, [&] {
      try {
        read_signature_image(c.path);
        return std::string("no error");
      } catch (const std::runtime_error& e) {
        return std::string(e.what());
      }
    });
    ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "reading hung";
    std::string msg = f.get();
    EXPECT_NE(msg.find(c.message_part), std::string::npos) << msg;
    // Each message must also name the path it failed on.
    EXPECT_NE(msg.find(c.path.string()), std::string::npos) << msg;
  }
  EXPECT_TRUE(is_regular_file_path(ok.string()));
  EXPECT_FALSE(is_regular_file_path(fifo.string()));
  EXPECT_FALSE(is_regular_file_path(folder.string()));
  // An empty path is not a regular file either.
  EXPECT_FALSE(is_regular_file_path(""));
}
