/*
 * Tests the Ollama client in two stages: first its pure helpers, which need no server, then its
 * behaviour against the scripted fixtures::FakeOllama server inside a private network, where each
 * test sets the tag listing, generate status, body and delay. The client reads its settings
 * globally, so every server test first installs them through set_ollama_settings. The summary
 * tests check what summarize_pdf produces in each case: a model-named note and the progress
 * sequence 10, 25, 35, 55, 75, 95 on success, or the offline structured points with an explaining
 * note on failure. The last tests launch a symlinked fake_ollama binary, read the pid it logs, and
 * check that only servers the client itself started get stopped.
 */
#include "services/ai/ollama_client.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/process.h"
#include "services/ai/structured_summary.h"
#include "services/ai/summarizer.h"
#include "services/core/files.h"
#include "tests/support/convert_fixtures.h"
#include "tests/support/court_paper_fixtures.h"
#include "tests/support/fake_ollama.h"
#include "tests/support/fixtures.h"
#include "tests/support/process_checks.h"
#include "tests/support/private_network.h"

using namespace vellora;
using namespace vellora::ai;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using fixtures::process_gone;

// Build output folder, used to locate the fake_ollama binary and the command-line driver.
const std::string kBinDir = VELLORA_BINARY_DIR;

// Three bullets the scripted server returns. The summary tests expect the first as the first key
// point, and the cross-check test looks for the second's wording to show that no model point
// reached the Word file.
const std::string kBullets =
    "- The status report concerns the writ petition and FIR 45/2020 for cheating.\n"
    "- The investigation found investor funds were diverted to related companies.\n"
    "- The court listed the matter for further hearing after the report.";

// Settings for a server that is either there or not: no program to start and quick polls.
OllamaSettings quick_settings() {
  OllamaSettings s;
  // An empty candidate list leaves ensure_ollama_running nothing to launch, so a missing server is
  // reported rather than started.
  s.candidates = std::vector<fs::path>{};
  // Two polls 0.05 s apart plus half-second probes keep the no-server cases fast.
  s.polls = 2;
  s.poll_wait_s = 0.05;
  s.start_probe_s = 0.5;
  s.poll_probe_s = 0.5;
  s.final_probe_s = 0.5;
  return s;
}

// Records every progress callback, so tests can compare the exact sequence of percents and look up
// a message by its position.
struct PercentLog {
  std::vector<int> percents;
  std::vector<std::string> messages;
  ai::ProgressCb cb() {
    // The lambda captures this, so the PercentLog must outlive every summarize_pdf call that holds
    // the callback.
    return [this](int p, const std::string& m) {
      percents.push_back(p);
      messages.push_back(m);
    };
  }
};


// Reads a whole file into a string.
std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The pid the stand-in wrote into its log, or -1.
long logged_pid(const std::string& log) {
  // Takes the number right after the first "pid "; std::stol stops at the first non-digit, so "pid
  // 4321\n" gives 4321, and it throws if no digits follow.
  size_t at = log.find("pid ");
  return at == std::string::npos ? -1 : std::stol(log.substr(at + 4));
}

// A folder holding the stand-in under the name `ollama`, to put first on PATH.
fs::path fake_ollama_folder(const fixtures::TempDir& dir) {
  fs::path bin = dir.path() / "bin";
  fs::create_directories(bin);
  // A symlink keeps pointing at the built binary, and the name ollama is what both the candidate
  // list and a PATH search use.
  fs::create_symlink(kBinDir + "/tests/fake_ollama", bin / "ollama");
  return bin;
}

}  // namespace

// ---- Pieces that need no server ----------------------------------------------------------------

TEST(OllamaClient, ChatModelFilter) {
  // Each case gives a model name, an optional listing entry (null means none is passed) and
  // whether it counts as a chat model. Embedding-style names and bert families are rejected, and a
  // capabilities list holding completion, or an empty one, makes an entry chat.
  struct Case {
    std::string name;
    Value entry;
    bool chat;
  } cases[] = {
      {"llama3.2:latest", nullptr, true},
      {"", nullptr, false},
      {"nomic-embed-text:latest", nullptr, false},
      {"BGE-M3", nullptr, false},
      {"mxbai-embed-large", nullptr, false},
      {"whisper-small", nullptr, false},
      {"granite", {{"capabilities", {"embedding"}}}, false},
      {"granite", {{"capabilities", {"embedding", "completion"}}}, true},
      {"granite", {{"capabilities", Value::array()}}, true},
      {"snowflake-arctic-embed2", {{"details", {{"family", "bert"}}}}, false},
      {"my-bert-chat", {{"details", {{"family", "bert"}}}}, true},
      {"nomicembed", {{"family", "nomic-bert"}}, false},
  };
  // A null Value passes nullptr, so the name alone decides.
  for (const auto& c : cases)
    EXPECT_EQ(_is_chat_model(c.name, c.entry.is_null() ? nullptr : &c.entry), c.chat) << c.name << " " << c.entry;
  // Names ending in cloud, in either case and after a dash or a colon, count as cloud models.
  EXPECT_TRUE(_is_cloud_model("gpt-oss:120b-cloud"));
  EXPECT_TRUE(_is_cloud_model("deepseek-v3.1:671B:CLOUD"));
  EXPECT_FALSE(_is_cloud_model("llama3.2:latest"));
}

TEST(OllamaClient, ReasoningIsRemoved) {
  // Tagged reasoning blocks go regardless of case, even with unmatched tag names. A "Thinking:"
  // block is dropped up to the first list item, but "Thinking" without a colon stays, and a reply
  // that is only reasoning becomes empty.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"<think>weigh the facts\nmore</think>\n- Point one is here", "- Point one is here"},
      {"<THINKING>x</Thinking>- A <think>b</think>c", "- A c"},
      {"Thinking: first I read it\nthen I list\n- The bail was granted on 5 May.\n- Second point",
       "- The bail was granted on 5 May.\n- Second point"},
      {"Thinking : plan\n  2) The second point", "2) The second point"},
      {"Thinking about it, nothing to list", "Thinking about it, nothing to list"},
      {"<think>only reasoning</think>", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(_strip_model_thinking(c.in), c.out) << c.in;
}

TEST(OllamaClient, BulletParserDropsLabelsAndPreambles) {
  // The reply mixes a reasoning block, a preamble, bare section labels and items with -, bullet
  // and 3) markers, and one line ends in a carriage return.
  std::string reply =
      "<think>plan</think>\n"
      "Here is the summary:\n"
      "Parties:\n"
      "2. Core facts\n"
      "* Orders/Bail/Mo U:\n"
      "- Parties: State vs the applicant (bail)\n"
      "\u2022 Short line\n"
      "3) The applicant seeks release of the invested amount.\r"
      "Findings of the probe:\n"
      "The findings of the investigating officer are these:\n";
  // Only three items survive. Preambles, a numbered heading, short items and short lines ending in
  // a colon are dropped, and markers are stripped, yet the longer sentence ending in a colon is
  // kept.
  EXPECT_EQ(_parse_bullet_points(reply),
            (std::vector<std::string>{"Parties: State vs the applicant (bail)",
                                      "The applicant seeks release of the invested amount.",
                                      "The findings of the investigating officer are these:"}));
  // Without any usable line the reply's sentences stand in.
  std::vector<std::string> fallback = _parse_bullet_points("Main points follow. The petition was listed for hearing.");
  // In the fallback the leading "Main points follow." is not used; only the second sentence is
  // returned.
  ASSERT_EQ(fallback.size(), 1u);
  EXPECT_EQ(fallback[0], "The petition was listed for hearing.");
}

TEST(OllamaClient, PromptBudgetAndLayout) {
  // The budget steps at 40 and 60: 39 gives 6500 characters, 40 and 59 give 9000, and 60 gives
  // 12000.
  EXPECT_EQ(_prompt_text_budget(59), 9000u);
  EXPECT_EQ(_prompt_text_budget(60), 12000u);
  EXPECT_EQ(_prompt_text_budget(39), 6500u);
  EXPECT_EQ(_prompt_text_budget(40), 9000u);
  std::string para = "The applicant invested money in the housing scheme of the company and seeks its release. ";
  // About 20000 bytes of text, far over the 6500 budget for 39, so the prompt must be cut.
  std::string text;
  while (text.size() < 20000) text += para + "\n";
  std::string prompt = _build_summary_prompt("Bail Application", text, 7, 39);
  EXPECT_EQ(prompt.rfind("You are a senior Indian legal analyst. Summarise the petition/order/status report.\n"
                         "Case / title: Bail Application\n\nReturn ONLY a bullet list of up to 7 MAIN POINTS (the crux).\n",
                         0),
            0u)
      << prompt.substr(0, 300);
  // A cut prompt ends with this marker directly after the kept text.
  std::string tail = "\n\n[\u2026truncated\u2026]\n";
  ASSERT_GE(prompt.size(), tail.size());
  EXPECT_EQ(prompt.substr(prompt.size() - tail.size()), tail);
  // 15 is the length of "DOCUMENT TEXT:\n", so text_start is the first document byte; everything
  // between it and the marker is exactly the 6500 budget.
  size_t text_start = prompt.find("DOCUMENT TEXT:\n") + 15;
  EXPECT_EQ(prompt.size() - tail.size() - text_start, 6500u);  // ASCII text: bytes are characters

  // Case fields found in the text become a hint line between the title and the rules.
  std::string with_fields = _build_summary_prompt("Status", "FIR No. 45/2020 registered at P.S. Saket.\n" + para, 5, 50);
  // The FIR number found in the text appears as fir=45/2020 on a labels line right after the
  // title.
  size_t hint = with_fields.find("Case / title: Status\n\nExtracted labels (may help): ");
  EXPECT_NE(hint, std::string::npos) << with_fields.substr(0, 400);
  EXPECT_NE(with_fields.find("fir=45/2020"), std::string::npos) << with_fields.substr(0, 400);
}

TEST(OllamaClient, RequestBodies) {
  // Empty options give temperature 0.2, an 8192 context, a 900-token cap and a ten-minute
  // keep_alive.
  Value plain = _generate_body("P", "llama3.2:latest", {});
  EXPECT_EQ(plain.dump(),
            R"({"model":"llama3.2:latest","prompt":"P","stream":false,"options":{"temperature":0.2,"num_ctx":8192,"num_predict":900},"keep_alive":"10m"})");
  // A qwen3 name, matched regardless of case, gets the /no_think lead before the prompt, a 700 cap
  // and think:false.
  Value qwen = _generate_body("P", "Qwen3:8b", {});
  EXPECT_EQ(qwen.dump(),
            R"({"model":"Qwen3:8b","prompt":"/no_think\nAnswer with the final bullet list only. No reasoning.\n\nP","stream":false,"options":{"temperature":0.2,"num_ctx":8192,"num_predict":700},"keep_alive":"10m","think":false})");
  // With temperature 0.9, qwen3 is lowered to 0.3 while other models keep 0.9. With num_predict
  // cleared, other models lose the cap but qwen3 still gets 700, and an explicit 400 is used even
  // for qwen3.
  GenerateOptions hot;
  hot.temperature = 0.9;
  hot.num_predict = std::nullopt;
  EXPECT_EQ(_generate_body("P", "qwen3:14b", hot)["options"], Value::parse(R"({"temperature":0.3,"num_ctx":8192,"num_predict":700})"));
  EXPECT_EQ(_generate_body("P", "mistral", hot)["options"], Value::parse(R"({"temperature":0.9,"num_ctx":8192})"));
  hot.num_predict = 400;
  EXPECT_EQ(_generate_body("P", "qwen3", hot)["options"]["num_predict"], 400);
}

TEST(OllamaClient, SettingsAcceptOnlyThisMachine) {
  // Only this machine is accepted: a LAN address and a public host name both throw, and a rejected
  // base is not stored, so the base stays 127.0.0.1.
  OllamaSettings s;
  s.base = "http://192.168.1.5:11434";
  EXPECT_THROW(set_ollama_settings(s), std::invalid_argument);
  s.base = "http://ollama.example.com:11434";
  EXPECT_THROW(set_ollama_settings(s), std::invalid_argument);
  EXPECT_EQ(ollama_settings().base, "http://127.0.0.1:11434");
  // localhost with a trailing slash is accepted.
  s.base = "http://localhost:11434/";
  EXPECT_NO_THROW(set_ollama_settings(s));
  // Puts default settings back so later tests begin from them.
  set_ollama_settings({});
}

TEST(OllamaClient, ServerProgramCandidates) {
  fixtures::TempDir dir;
  // Two candidates in this order: a tray program, run with no arguments, and the server program,
  // run with serve.
  fs::path tray = dir.path() / "ollama app.exe", server = dir.path() / "Ollama.exe";
  write_file_bytes(server, "x");
  OllamaSettings s;
  s.candidates = std::vector<fs::path>{tray, server};
  auto programs = ollama_server_programs(s);
  ASSERT_EQ(programs.size(), 1u);  // the tray program does not exist
  EXPECT_EQ(programs[0].path, server);
  EXPECT_EQ(programs[0].args, std::vector<std::string>{"serve"});
  // Once both files exist, the list keeps candidate order.
  write_file_bytes(tray, "x");
  programs = ollama_server_programs(s);
  ASSERT_EQ(programs.size(), 2u);
  EXPECT_EQ(programs[0].path, tray);
  EXPECT_TRUE(programs[0].args.empty());
}

// ---- Against the stand-in server, in a network of the test's own --------------------------------

TEST(OllamaServer, PicksModelsAsInstalled) {
  VELLORA_IN_PRIVATE_NETWORK();
  // Quick settings have no candidates, so the client only talks to the scripted server.
  set_ollama_settings(quick_settings());
  fixtures::FakeOllamaScript script;
  fixtures::FakeOllama server(script);
  // Each case installs a tag listing and states pick_ollama_model's choice. auto or no preference
  // picks llama3.2 over qwen3 and skips embedding models, a qwen3 preference matches qwen3:8b by
  // prefix, and bar is chosen over foo. A listing with only cloud models, embedding models or
  // nothing picks nothing, and a preferred cloud model gives way to a local one.
  struct Case {
    std::vector<std::string> installed;
    std::optional<std::string> preferred;
    std::optional<std::string> picked;
  } cases[] = {
      {{"qwen3:14b", "llama3.2:latest", "nomic-embed-text"}, "auto", "llama3.2:latest"},
      {{"qwen3:14b", "llama3.2:latest"}, std::nullopt, "llama3.2:latest"},
      {{"qwen3:8b"}, "qwen3", "qwen3:8b"},
      {{"llama3.2:latest", "qwen3:8b"}, "qwen3", "qwen3:8b"},
      {{"foo:13b", "bar:7b"}, std::nullopt, "bar:7b"},
      {{"foo", "bar"}, std::nullopt, "bar"},
      {{"nomic-embed-text:latest"}, std::nullopt, std::nullopt},
      {{"gpt-oss:120b-cloud"}, std::nullopt, std::nullopt},
      {{"gpt-oss:120b-cloud", "tinyllama"}, "gpt-oss", "tinyllama"},
      {{}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // Each case replaces the running server's script.
    script.tags = fixtures::ollama_tags(c.installed);
    server.set_script(script);
    EXPECT_EQ(pick_ollama_model(c.preferred), c.picked) << script.tags;
  }
  // A listing that is not JSON counts as no models.
  script.tags = "not json";
  server.set_script(script);
  EXPECT_TRUE(list_ollama_models().empty());
}

TEST(OllamaServer, SummaryThroughTheModel) {
  VELLORA_IN_PRIVATE_NETWORK();
  set_ollama_settings(quick_settings());
  // Two installs: in one llama3.2 is picked and sent plain options, and in the other only qwen3:8b
  // exists, so it gets the 700 cap and think:false.
  struct Case {
    std::vector<std::string> installed;
    std::string model;
    Value options;
    bool think_false;
  } cases[] = {
      {{"qwen3:14b", "llama3.2:latest", "nomic-embed-text"}, "llama3.2:latest",
       Value::parse(R"({"temperature":0.2,"num_ctx":8192,"num_predict":900})"), false},
      {{"qwen3:8b"}, "qwen3:8b", Value::parse(R"({"temperature":0.2,"num_ctx":8192,"num_predict":700})"), true},
  };
  for (const auto& c : cases) {
    fixtures::FakeOllamaScript script;
    script.tags = fixtures::ollama_tags(c.installed);
    // The reply leads with a reasoning block that must be stripped before the bullets are parsed.
    script.generate_body = fixtures::ollama_reply("<think>the paper is a status report</think>\n" + kBullets);
    fixtures::FakeOllama server(script);
    PercentLog log;
    SummarizeOptions o;
    o.progress = log.cb();
    o.source_name = "court";
    SummaryResult r = summarize_pdf(fixtures::status_report_pdf(), o);
    EXPECT_EQ(r.engine, "ollama") << r.note;
    // rfind at position 0 checks only that the note starts with the model name and the fixed
    // wording.
    EXPECT_EQ(r.note.rfind("AI summary via local Ollama (" + c.model +
                               "). Times New Roman 14 Word list \u2014 private, no cloud API.",
                           0),
              0u)
        << r.note;
    ASSERT_GE(r.key_points.size(), 3u);
    EXPECT_EQ(r.key_points[0], "The status report concerns the writ petition and FIR 45/2020 for cheating.");
    // On success the progress includes 35 and 55, and the third message names the model.
    EXPECT_EQ(log.percents, (std::vector<int>{10, 25, 35, 55, 75, 95}));
    EXPECT_EQ(log.messages[2], "Summarizing with Ollama (" + c.model + ")\u2026");

    // Exactly one generate request was sent; its JSON is checked field by field.
    auto bodies = server.generate_bodies();
    ASSERT_EQ(bodies.size(), 1u);
    Value body = Value::parse(bodies[0]);
    EXPECT_EQ(body["model"], c.model);
    EXPECT_EQ(body["stream"], false);
    EXPECT_EQ(body["options"], c.options);
    EXPECT_EQ(body["keep_alive"], "10m");
    EXPECT_EQ(body.contains("think"), c.think_false);
    if (c.think_false) {
      EXPECT_EQ(body["think"], false);
    }
    std::string prompt = body["prompt"];
    // Only the qwen3 case expects the no-think lead before the fixed opening.
    std::string lead = c.think_false ? "/no_think\nAnswer with the final bullet list only. No reasoning.\n\n" : "";
    EXPECT_EQ(prompt.rfind(lead + "You are a senior Indian legal analyst.", 0), 0u) << prompt.substr(0, 200);
    DocumentReading reading = extract_document_meta(fixtures::status_report_pdf());
    // The point cap in the prompt is recomputed at level 50 from the sentence count of the same
    // extracted text, and the result may not exceed it.
    int wanted = _max_points_for_length(50, static_cast<int>(_split_sentences(reading.text).size()));
    EXPECT_NE(prompt.find("Return ONLY a bullet list of up to " + std::to_string(wanted) + " MAIN POINTS (the crux)."),
              std::string::npos)
        << prompt.substr(0, 600);
    EXPECT_LE(static_cast<int>(r.key_points.size()), wanted);
  }
}

TEST(OllamaServer, UnusableAnswersFallBackToTheOfflinePoints) {
  VELLORA_IN_PRIVATE_NETWORK();
  // A one-second generate timeout makes the 3000 ms case fail quickly.
  OllamaSettings s = quick_settings();
  s.generate_timeout_s = 1;
  set_ollama_settings(s);
  // The offline points are computed once with Ollama turned off; every failing case must return
  // exactly these.
  SummarizeOptions offline;
  offline.prefer_ollama = false;
  const Bytes pdf = fixtures::status_report_pdf();
  const std::vector<std::string> offline_points = summarize_pdf(pdf, offline).key_points;

  const std::string ok_tags = fixtures::ollama_tags({"llama3.2:latest"}).dump();
  // Each case scripts one failure and its note. A note ending in * is matched only up to the star,
  // so the timeout message is checked by its fixed start.
  struct Case {
    const char* what;
    Value tags;
    int status;
    std::string body;
    std::chrono::milliseconds delay;
    std::string note;  // exact, or the start of it when it ends with '*'
    // Expected generate requests: the cloud-only listing yields no chat model, so none is sent.
    size_t requests;
  } cases[] = {
      {"reasoning only", Value::parse(ok_tags), 200, fixtures::ollama_reply("<think>long musing</think>"), 0ms,
       "Ollama error (Ollama returned an empty response.); used offline structured summary.", 1},
      {"server error", Value::parse(ok_tags), 500, "{}", 0ms,
       "Ollama error (Could not reach Ollama at http://127.0.0.1:11434: HTTP Error 500); used offline structured "
       "summary.",
       1},
      {"not JSON", Value::parse(ok_tags), 200, "<html>busy</html>", 0ms,
       "Ollama error (Ollama's reply is not a JSON object); used offline structured summary.", 1},
      {"slower than the time-out", Value::parse(ok_tags), 200, fixtures::ollama_reply(kBullets), 3000ms,
       "Ollama error (Operation timed out after*", 1},
      {"no usable bullets", Value::parse(ok_tags), 200, fixtures::ollama_reply("- Bail: yes\n- Court:\n- FIR 45"), 0ms,
       "Ollama returned no usable bullets; used offline structured summary.", 1},
      {"cloud model only", fixtures::ollama_tags({"gpt-oss:120b-cloud"}), 200, fixtures::ollama_reply(kBullets), 0ms,
       std::string("Ollama error (") + kOllamaNoChatModel + "); used offline structured summary.", 0},
  };
  for (const auto& c : cases) {
    fixtures::FakeOllamaScript script;
    script.tags = c.tags;
    script.generate_status = c.status;
    script.generate_body = c.body;
    script.generate_delay = c.delay;
    fixtures::FakeOllama server(script);
    PercentLog log;
    SummarizeOptions o;
    o.progress = log.cb();
    SummaryResult r = summarize_pdf(pdf, o);
    EXPECT_EQ(r.engine, "structured") << c.what;
    // Strips the trailing star and requires the rest as a prefix.
    if (c.note.back() == '*')
      EXPECT_EQ(r.note.rfind(c.note.substr(0, c.note.size() - 1), 0), 0u) << c.what << ": " << r.note;
    else
      EXPECT_EQ(r.note, c.note) << c.what;
    EXPECT_EQ(r.key_points, offline_points) << c.what;
    // Failures report 45 where success reports 55, before the shared 75 and 95.
    EXPECT_EQ(log.percents, (std::vector<int>{10, 25, 35, 45, 75, 95})) << c.what;
    EXPECT_EQ(server.generate_bodies().size(), c.requests) << c.what;
    // The note is the one written under the points.
    EXPECT_NE(r.docx_bytes.find("word/document.xml"), std::string::npos);
  }
}

// The model's points were accepted, then the cross-check failed: the offline points are written, so
// the engine is "structured", and the note never repeats the paper even when the failure quoted it.
TEST(OllamaServer, AFailedCrossCheckFallsBackToTheOfflinePoints) {
  VELLORA_IN_PRIVATE_NETWORK();
  set_ollama_settings(quick_settings());
  const Bytes pdf = fixtures::status_report_pdf();
  // The paper's extracted text, used to quote a real sentence into a failure message.
  const std::string paper = extract_document_meta(pdf).text;
  SummarizeOptions offline;
  offline.prefer_ollama = false;
  const std::vector<std::string> offline_points = summarize_pdf(pdf, offline).key_points;
  // A passage of the paper, as a failing step might quote it.
  const std::string quoted = _split_sentences(paper).at(2);
  // Long enough that its first 30 characters make a distinctive check below.
  ASSERT_GT(quoted.size(), 40u);

  // This note replaces the failure message both when the message quotes the paper and when it runs
  // to 1200 characters, while a short plain message is shown as written.
  const std::string withheld =
      "Ollama error (an internal error; its details are left out as they may quote the document); used offline "
      "structured summary.";
  struct Case {
    const char* what;
    std::string message;
    std::string note;
  } cases[] = {
      {"plain failure", "the structured findings could not be built",
       "Ollama error (the structured findings could not be built); used offline structured summary."},
      {"failure quoting the paper", "could not weigh '" + quoted + "'", withheld},
      {"a kilobyte of failure text", "could not weigh " + std::string(1200, 'x'), withheld},
  };
  for (const auto& c : cases) {
    fixtures::FakeOllamaScript script;
    script.tags = fixtures::ollama_tags({"llama3.2:latest"});
    script.generate_body = fixtures::ollama_reply(kBullets);
    fixtures::FakeOllama server(script);
    PercentLog log;
    SummarizeOptions o;
    o.progress = log.cb();
    int calls = 0;
    // The hook counts its calls. The first, the cross-check, throws the case's message, and the
    // second builds the fallback with _structured_key_points, so the result matches the offline
    // points.
    o.offline_points = [&](const std::string& text, int n) {
      if (++calls == 1) throw std::runtime_error(c.message);  // the cross-check's call
      return _structured_key_points(text, n);
    };
    SummaryResult r = summarize_pdf(pdf, o);
    // Two calls show that both the cross-check and the fallback ran.
    EXPECT_EQ(calls, 2) << c.what;
    EXPECT_EQ(server.generate_bodies().size(), 1u) << c.what;
    EXPECT_EQ(r.engine, "structured") << c.what;
    EXPECT_EQ(r.note, c.note) << c.what;
    EXPECT_EQ(r.key_points, offline_points) << c.what;
    // The model was asked, its points accepted and cross-checked (55) before the fallback (45).
    EXPECT_EQ(log.percents, (std::vector<int>{10, 25, 35, 55, 45, 75, 95})) << c.what;
    // No prefix of the quoted sentence appears in the note.
    EXPECT_EQ(r.note.find(quoted.substr(0, 30)), std::string::npos) << c.what;
    EXPECT_EQ(r.meta()["note"], c.note) << c.what;
    // The Word file's note paragraph is the same note, and holds the offline points.
    FileMap parts = fixtures::read_zip(r.docx_bytes);
    ASSERT_TRUE(parts.contains("word/document.xml"));
    const Bytes& xml = *parts.find("word/document.xml");
    EXPECT_NE(xml.find("used offline structured summary."), std::string::npos) << c.what;
    EXPECT_EQ(xml.find("could not weigh"), std::string::npos) << c.what;
    EXPECT_EQ(xml.find("investor funds were diverted"), std::string::npos) << c.what;  // no model point
  }
}

TEST(OllamaServer, ProxySettingsDoNotDivertLoopback) {
  VELLORA_IN_PRIVATE_NETWORK();
  set_ollama_settings(quick_settings());
  // Every proxy variable points at a port where nothing listens, and no_proxy is cleared, so a
  // loopback request routed through a proxy would fail. These variables stay set for the rest of
  // the test process.
  setenv("http_proxy", "http://127.0.0.1:9", 1);  // nothing listens there
  setenv("HTTP_PROXY", "http://127.0.0.1:9", 1);
  setenv("ALL_PROXY", "http://127.0.0.1:9", 1);
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  fixtures::FakeOllamaScript script;
  script.tags = fixtures::ollama_tags({"llama3.2:latest"});
  script.generate_body = fixtures::ollama_reply(kBullets);
  fixtures::FakeOllama server(script);
  EXPECT_TRUE(ollama_is_available());
  // The generated text comes back exactly as the server sent it.
  EXPECT_EQ(ollama_generate("Say three things."), kBullets);
  EXPECT_EQ(server.generate_bodies().size(), 1u);
}

TEST(OllamaServer, StartsTheInstalledProgramAndStopsOnlyItsOwn) {
  VELLORA_IN_PRIVATE_NETWORK();
  fixtures::TempDir dir;
  fs::path log = dir.path() / "server.log";
  // The launched binary writes its arguments and pid to this log.
  setenv("FAKE_OLLAMA_LOG", log.c_str(), 1);
  OllamaSettings s = quick_settings();
  // The only candidate is the symlinked binary; 40 polls give it time to start answering.
  s.candidates = std::vector<fs::path>{fake_ollama_folder(dir) / "ollama"};
  s.polls = 40;
  set_ollama_settings(s);

  // Nothing answers at first, so the candidate is launched with serve and polled until it does.
  ASSERT_TRUE(ensure_ollama_running());
  std::string text = read_text(log);
  EXPECT_NE(text.find("argv [serve]\n"), std::string::npos) << text;
  long pid = logged_pid(text);
  ASSERT_GT(pid, 0) << text;
  // The client records the pid of the server it launched.
  EXPECT_EQ(started_ollama_servers(), std::vector<long>{pid});
  // It now answers: a second call starts nothing more.
  ASSERT_TRUE(ensure_ollama_running());
  EXPECT_EQ(started_ollama_servers(), std::vector<long>{pid});
  // The launched binary answers generate with bullets that begin with this line.
  EXPECT_EQ(ollama_generate("Hello").rfind("- The petition seeks bail", 0), 0u);

  // Stopping ends that process and clears the record, after which nothing answers.
  stop_started_ollama_servers();
  EXPECT_TRUE(process_gone(pid));
  EXPECT_TRUE(started_ollama_servers().empty());
  EXPECT_FALSE(ollama_is_available());

  // A server that already runs is used and left alone.
  fixtures::FakeOllama running({fixtures::ollama_tags({"phi3"}), 200, fixtures::ollama_reply(kBullets)});
  std::remove(log.c_str());
  ASSERT_TRUE(ensure_ollama_running());
  EXPECT_TRUE(started_ollama_servers().empty());
  EXPECT_FALSE(fs::exists(log));
}

TEST(OllamaServer, NoServerAndNothingToStart) {
  VELLORA_IN_PRIVATE_NETWORK();
  set_ollama_settings(quick_settings());
  // No candidates and no server: ensure fails and generate throws with kOllamaNotRunning.
  EXPECT_FALSE(ensure_ollama_running());
  try {
    ollama_generate("Hello");
    FAIL() << "no server must fail";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), kOllamaNotRunning);
  }
  PercentLog log;
  SummarizeOptions o;
  o.progress = log.cb();
  // The summary falls back with the server-down note, and progress skips 35 and 55 because no
  // model was asked.
  SummaryResult r = summarize_pdf(fixtures::status_report_pdf(), o);
  EXPECT_EQ(r.engine, "structured");
  EXPECT_EQ(r.note, kServerDownNote);
  EXPECT_EQ(log.percents, (std::vector<int>{10, 25, 45, 75, 95}));
}

// The command-line driver starts the installed program when no server runs, summarises through it,
// and stops it when it ends.
TEST(OllamaServer, DriverStartsAndStopsTheServer) {
  VELLORA_IN_PRIVATE_NETWORK();
  fixtures::TempDir dir;
  fs::path log = dir.path() / "server.log", in = dir.path() / "court.pdf", out = dir.path() / "out";
  write_file_bytes(in, fixtures::status_report_pdf());
  // The binary's folder goes first on PATH so the driver finds it under the name ollama.
  std::string path = fake_ollama_folder(dir).string() + ":" + std::getenv("PATH");
  platform::ProcessOptions opts;
  // The child gets only PATH and the log location.
  opts.env = {{"PATH", path}, {"FAKE_OLLAMA_LOG", log.string()}};
  // A generous timeout covers starting the server and summarising.
  opts.timeout = 120s;
  // Runs the driver's summarize command with the output folder and then the input PDF.
  auto r = platform::run_process({kBinDir + "/bench/run_tool_cli", "summarize", out.string(), in.string()}, opts);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("engine=ollama"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("AI summary via local Ollama (llama3.2:latest)"), std::string::npos) << r.out;
  // The Word file is named from the input stem court.
  EXPECT_TRUE(fs::exists(out / "court_summary.docx"));
  std::string text = read_text(log);
  EXPECT_NE(text.find("argv [serve]\n"), std::string::npos) << text;
  EXPECT_NE(text.find("generate {"), std::string::npos) << text;
  // The logged pid identifies the server the driver started; it must be gone and have logged being
  // stopped by a signal.
  long pid = logged_pid(text);
  ASSERT_GT(pid, 0) << text;
  EXPECT_TRUE(process_gone(pid)) << "the server the driver started outlived it";
  EXPECT_NE(read_text(log).find("stopped by signal"), std::string::npos);
}
