// The two AI tools in the real main window under a private X server: the batch screen the main window
// shows when a route hands it "translate" or "summarize", the file picked through the screen's own
// button, the consent question, the run on the worker, and the Word file left in the run's folder.
// The online translation service and the local model server are stand-ins on 127.0.0.1. The screen
// after a translation is captured to build/screens/ai27.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "app/batch/batch_tool_ui.h"
#include "platform/process.h"
#include "services/ai/case_fields.h"
#include "services/ai/ollama_client.h"
#include "services/ai/translator.h"
#include "services/core/files.h"
#include "services/core/text.h"
#include "tests/support/app_window_fixture.h"
#include "tests/support/convert_fixtures.h"
#include "tests/support/court_paper_fixtures.h"
#include "tests/support/fake_ollama.h"
#include "tests/support/fake_translate.h"
#include "tests/support/private_network.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/test_pki.h"
#include "widgets/photo.h"

using namespace vellora;
using namespace vellora::app;
namespace fs = std::filesystem;
namespace fx = vellora::fixtures;
using namespace std::chrono_literals;

namespace {

const std::string kBullets =
    "- The status report concerns the writ petition and FIR 45/2020 for cheating.\n"
    "- The investigation found investor funds were diverted to related companies.\n"
    "- The court listed the matter for further hearing after the report.";

// The paragraphs of a Word file's main part, each as the text of its runs.
std::vector<std::string> docx_paragraphs(const fs::path& file) {
  FileMap parts = fx::read_zip(read_file_bytes(file));
  const Bytes* xml = parts.find("word/document.xml");
  if (!xml) throw std::runtime_error(file.string() + " has no word/document.xml");
  pugi::xml_document doc;
  if (!doc.load_buffer(xml->data(), xml->size())) throw std::runtime_error("document.xml does not parse");
  std::vector<std::string> out;
  for (pugi::xml_node p : doc.child("w:document").child("w:body").children("w:p")) {
    std::string text;
    for (pugi::xml_node r : p.children("w:r"))
      for (pugi::xml_node t : r.children("w:t")) text += t.text().get();
    out.push_back(text);
  }
  return out;
}

size_t index_of(const std::vector<std::string>& v, const std::string& s) {
  return static_cast<size_t>(std::find(v.begin(), v.end(), s) - v.begin());
}

class AiToolsWindow : public fx::AppWindowTest {
 protected:
  void SetUp() override {
    AppWindowTest::SetUp();
    // The output folder is the suite's: each test starts without earlier runs.
    std::error_code ec;
    fs::remove_all(app_->output_dir(), ec);
  }
  void TearDown() override {
    if (screen_) wait_for([&] { return !screen_->busy(); }, 60s);
    screen_ = nullptr;
    AppWindowTest::TearDown();
    ai::set_translate_settings({});
    ai::set_ollama_settings({});
  }
  // The main window's hand-over of a batch tool (the shell's `on_run_tool`), and the screen it shows
  // with the buttons the user clicks next.
  BatchToolScreen& open_tool(const std::string& id) {
    app_->show_tool(*find_tool(id));
    settle();
    screen_ = dynamic_cast<BatchToolScreen*>(&app_->batch_screen());
    if (!screen_ || !screen_->current_tool() || screen_->current_tool()->id != id)
      throw std::runtime_error("the batch screen does not show " + id);
    EXPECT_TRUE(viewable(screen_->frame()));
    EXPECT_TRUE(viewable(screen_->select_button()));
    EXPECT_TRUE(viewable(screen_->process_button()));
    return *screen_;
  }
  // A click on the screen's file button, answered by the file dialog with `file`.
  void pick(BatchToolScreen& s, const fs::path& file) {
    dialogs_.open_path_lists.push_back({file});
    tk().call({s.select_button().path(), "invoke"});
    settle();
    ASSERT_EQ(s.selected_files().size(), 1u);
  }
  void click_process(BatchToolScreen& s) {
    ASSERT_TRUE(viewable(s.process_button()));
    tk().call({s.process_button().path(), "invoke"});
  }
  bool finish(BatchToolScreen& s) {
    bool done = wait_for([&] { return !s.busy(); }, 120s);
    settle();
    return done;
  }
  std::vector<fs::path> run_folders() const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(app_->output_dir(), ec)) out.push_back(e.path());
    return out;
  }
  void capture(const std::string& name) {
    fs::path dir = fs::path(VELLORA_BINARY_DIR) / "screens" / "ai27";
    fs::create_directories(dir);
    tk().update();
    fs::path out = dir / (name + ".png");
    tk::capture_window_png(".", out);
    EXPECT_GT(fs::file_size(out), 5000u);
  }

  fx::RecordingDialogs dialogs_;
  BatchToolScreen* screen_ = nullptr;
};

}  // namespace

// Translation sends text only after the user's Yes; then every chunk goes out in order and its
// translation comes back into the Word file in the same order.
TEST_F(AiToolsWindow, TranslateAsksFirstThenWritesEveryChunkInOrder) {
  fx::FakeTranslate service(fx::the_pki().server_cert, fx::the_pki().server_key);
  ai::TranslateSettings ts;
  ts.endpoint = service.url();
  ts.ca_file = fx::the_pki().ca.string();
  ts.timeout_s = 20;
  ts.sleep = [](double) {};
  ai::set_translate_settings(ts);
  const Bytes paper = fx::three_chunk_paper();
  const fs::path in = fixture("deposit.pdf", paper);

  // A window manager on the private display, as on a desktop, for the capture at the end.
  struct WindowManager {
    platform::DetachedProcess process;
    ~WindowManager() { process.stop(); }
  } wm;
  if (!platform::find_program("openbox").empty()) {
    wm.process = platform::start_detached({"openbox"});
    tk().run_until([] { return false; }, 1000ms);
  }
  BatchToolScreen& s = open_tool("translate");
  pick(s, in);

  // No: nothing is sent, nothing is written, and the screen says so.
  dialogs_.answers = {false};
  click_process(s);
  settle();
  ASSERT_FALSE(dialogs_.shown.empty());
  EXPECT_EQ(dialogs_.shown.back().kind, "yesno");
  EXPECT_EQ(dialogs_.shown.back().title, "Translate with Google?");
  EXPECT_FALSE(s.busy());
  EXPECT_TRUE(service.requests().empty());
  EXPECT_TRUE(run_folders().empty());
  EXPECT_EQ(s.status_label().text(), "Translation cancelled \u2014 nothing was sent to Google Translate.");
  EXPECT_TRUE(viewable(s.status_label()));
  capture("translate_refused");

  // Yes: the run goes out.
  dialogs_.answers = {true};
  click_process(s);
  ASSERT_TRUE(finish(s));
  EXPECT_EQ(s.status_label().text(), "Done!") << s.log_text();
  EXPECT_NE(s.log_text().find("engine=google_translate"), std::string::npos) << s.log_text();

  const std::vector<std::string> chunks = ai::_chunk_for_translate(ai::extract_document_meta(paper).text);
  ASSERT_EQ(chunks.size(), 3u);
  auto seen = service.requests();
  ASSERT_EQ(seen.size(), 3u);
  std::string translated;
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].q, chunks[i]) << i;
    EXPECT_EQ(seen[i].tl, "hi");
    EXPECT_EQ(seen[i].sl, "auto");
    translated += (i ? "\n\n" : "") + fx::fake_translation(seen[i].q);
  }

  auto folders = run_folders();
  ASSERT_EQ(folders.size(), 1u);
  const fs::path docx = folders[0] / "deposit_translation.docx";
  ASSERT_TRUE(fs::exists(docx)) << folders[0];
  std::vector<std::string> paras = docx_paragraphs(docx);
  size_t from = index_of(paras, "TRANSLATION"), to = index_of(paras, "ORIGINAL (excerpt)");
  ASSERT_LT(from, paras.size());
  ASSERT_LT(to, paras.size());
  ASSERT_GT(to, from + 1);
  // The translation's lines, then the empty paragraph before the excerpt.
  std::vector<std::string> body(paras.begin() + static_cast<long>(from) + 1, paras.begin() + static_cast<long>(to) - 1);
  std::vector<std::string> want;
  for (const std::string& line : ai::_split_lines(translated)) want.push_back(text::trim(line).empty() ? "" : line);
  EXPECT_EQ(body, want);
  // Every chunk's translation is there, in the order the chunks were sent.
  std::string joined;
  for (const auto& p : body) joined += p + "\n";
  size_t at = 0;
  for (const auto& c : chunks) {
    std::string first_line = ai::_split_lines(fx::fake_translation(c)).front();
    size_t found = joined.find(first_line, at);
    ASSERT_NE(found, std::string::npos) << first_line;
    at = found + first_line.size();
  }

  ASSERT_FALSE(dialogs_.shown.empty());
  EXPECT_EQ(dialogs_.shown.back().title, "Done");
  EXPECT_TRUE(viewable(s.open_output_button()));
  capture("translate_done");
}

// The summary through the local model server, or the offline points when the server answers with an
// error: the Word file says which engine wrote the points.
TEST_F(AiToolsWindow, SummarizeSaysWhichEngineWroteThePoints) {
  VELLORA_IN_PRIVATE_NETWORK();
  ai::OllamaSettings os;
  os.candidates = std::vector<fs::path>{};  // nothing to start: the stand-in is the server
  os.polls = 2;
  os.poll_wait_s = 0.05;
  os.generate_timeout_s = 20;
  ai::set_ollama_settings(os);
  const fs::path in = fixture("court.pdf", fx::status_report_pdf());

  struct Case {
    const char* what;
    int status;
    std::string engine, note_start;
  } cases[] = {
      {"model answers", 200, "ollama", "AI summary via local Ollama (llama3.2:latest)."},
      {"model fails with HTTP 500", 500, "structured",
       "Ollama error (Could not reach Ollama at http://127.0.0.1:11434: HTTP Error 500); used offline structured "
       "summary."},
  };
  BatchToolScreen& s = open_tool("summarize");
  pick(s, in);
  for (const auto& c : cases) {
    fs::remove_all(app_->output_dir());
    fx::FakeOllamaScript script;
    script.tags = fx::ollama_tags({"qwen3:14b", "llama3.2:latest", "nomic-embed-text"});
    script.generate_status = c.status;
    script.generate_body = c.status == 200 ? fx::ollama_reply(kBullets) : "{}";
    fx::FakeOllama server(script);

    click_process(s);
    ASSERT_TRUE(finish(s)) << c.what;
    EXPECT_EQ(s.status_label().text(), "Done!") << c.what << "\n" << s.log_text();
    EXPECT_NE(s.log_text().find("engine=" + c.engine), std::string::npos) << c.what << "\n" << s.log_text();
    EXPECT_EQ(server.generate_bodies().size(), 1u) << c.what;

    auto folders = run_folders();
    ASSERT_EQ(folders.size(), 1u) << c.what;
    const fs::path docx = folders[0] / "court_summary.docx";
    ASSERT_TRUE(fs::exists(docx)) << c.what;
    std::vector<std::string> paras = docx_paragraphs(docx);
    ASSERT_FALSE(paras.empty());
    // The note is the last paragraph.
    EXPECT_EQ(paras.back().rfind(c.note_start, 0), 0u) << c.what << ": " << paras.back();
    bool model_point = std::find(paras.begin(), paras.end(),
                                 "The investigation found investor funds were diverted to related companies.") !=
                       paras.end();
    EXPECT_EQ(model_point, c.engine == "ollama") << c.what;
    EXPECT_EQ(index_of(paras, "Intelligent Summary \u2014 Main Points"), 1u) << c.what;
  }
}
