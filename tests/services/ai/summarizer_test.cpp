/*
 * Runs summarize_pdf on fixture court papers with no model server reachable, then checks the
 * result fields, the progress percentages and the Word file. The Word file is read back by a
 * python-docx script run as a subprocess. The summarize tool is also driven through run_tool and
 * process_tool to check option parsing, output names and errors. The list helpers _cross_check and
 * _weak_idx are tested directly. A global environment is registered before any test runs and
 * points the Ollama settings at a loopback port with nothing listening, so every test here takes
 * the offline path.
 */
#include "services/ai/summarizer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "services/ai/ollama_client.h"
#include "services/core/files.h"
#include "services/tools/processor.h"
#include "services/tools/tools_registry.h"
#include "tests/support/court_paper_fixtures.h"
#include "tests/support/fixtures.h"
#include "tests/support/progress_recorder.h"

using namespace vellora;
using namespace vellora::ai;

namespace {

// Reads a Word file back with python-docx, as a reader's tool would, into JSON: margins, the Normal
// style, and per paragraph its style, alignment and runs (text, the four font slots, size, bold).
const char* kReadDocx = R"PY(
import json, sys, docx
from docx.oxml.ns import qn
d = docx.Document(sys.argv[1])
s = d.sections[0]
out = {"sections": len(d.sections),
       "margins": [s.top_margin.inches, s.bottom_margin.inches, s.left_margin.inches, s.right_margin.inches],
       "normal": [d.styles["Normal"].font.name, d.styles["Normal"].font.size.pt if d.styles["Normal"].font.size else 0],
       "paragraphs": []}
for p in d.paragraphs:
    runs = []
    for r in p.runs:
        f = r._element.rPr.rFonts if r._element.rPr is not None else None
        slots = [f.get(qn("w:" + k)) for k in ("ascii", "hAnsi", "eastAsia", "cs")] if f is not None else []
        runs.append({"text": r.text, "fonts": slots, "size": r.font.size.pt if r.font.size else 0,
                     "bold": bool(r.font.bold)})
    out["paragraphs"].append({"style": p.style.name, "center": p.alignment == 1, "runs": runs})
print(json.dumps(out))
)PY";

// Prefers the absolute interpreter path when it exists and otherwise leaves the lookup to the
// shell's PATH; the script needs python-docx importable by that interpreter.
std::string python() { return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// Writes the document and the reader script into a temporary directory, runs the script with popen
// and collects its standard output. The callers assert is_object on the result, so output that
// does not parse as an object fails there.
Value read_docx(const Bytes& docx) {
  fixtures::TempDir dir;
  auto file = dir.path() / "summary.docx";
  auto script = dir.path() / "read.py";
  write_file_bytes(file, docx);
  std::ofstream(script) << kReadDocx;
  std::string cmd = python() + " " + script.string() + " " + file.string();
  FILE* p = popen(cmd.c_str(), "r");
  // A failed popen yields a null Value, which makes the callers' is_object assertions fail.
  if (!p) return nullptr;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // pclose returns the child's wait status, which is 0 only when the script exited normally with
  // code 0.
  int rc = pclose(p);
  EXPECT_EQ(rc, 0) << "python-docx could not read the file";
  return Value::parse(out, nullptr, false);
}

// Paragraph texts with a marker of how each is laid out: "C16B|text" (centred, 16 pt, bold),
// "L14|text" (List Bullet, 14 pt), "N11|text" (Normal, left, 11 pt), "" (empty paragraph).
std::vector<std::string> layout(const Value& doc) {
  // Only the first run decides size and bold, but the text joins every run. An empty run list
  // marks the paragraph as "", whatever its style.
  std::vector<std::string> out;
  for (const auto& p : doc["paragraphs"]) {
    if (p["runs"].empty()) {
      out.push_back("");
      continue;
    }
    const auto& r = p["runs"][0];
    // List Bullet wins over centring, so a centred bullet still reads "L".
    std::string kind = p["style"] == "List Bullet" ? "L" : p["center"].get<bool>() ? "C" : "N";
    // The point size is truncated to an int: a centred, bold 16.0 pt run gives "C16B", and an
    // unbolded 12.0 pt run gives "C12".
    std::string mark = kind + std::to_string(static_cast<int>(r["size"].get<double>())) + (r["bold"].get<bool>() ? "B" : "");
    std::string text;
    for (const auto& run : p["runs"]) text += run["text"].get<std::string>();
    out.push_back(mark + "|" + text);
  }
  return out;
}

// No model server for these suites, whatever runs on this machine: an address where nothing listens
// (a port just released), no program to start, short waits.
class NoModelServer : public ::testing::Environment {
 public:
  // Binds a zeroed address whose sin_port is 0, so the kernel picks a free loopback port.
  // getsockname reads that port back, and close releases it so nothing listens there afterwards.
  void SetUp() override {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // ASSERT_EQ only returns from SetUp, so a failed bind skips the settings below.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    OllamaSettings s;
    s.base = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    // An empty candidates list leaves no program to start, and one poll of 0.05 s keeps each
    // failed server attempt short.
    s.candidates = std::vector<std::filesystem::path>{};
    s.polls = 1;
    s.poll_wait_s = 0.05;
    set_ollama_settings(s);
  }
};
// Registered during static initialisation so it runs before the first test; gtest takes ownership
// of the pointer.
const auto* const kNoModelServer = ::testing::AddGlobalTestEnvironment(new NoModelServer);

// Collects only the percent of each progress call. The callback captures this, so the log must
// outlive the summarize call that uses it.
struct PercentLog {
  std::vector<int> percents;
  ai::ProgressCb cb() {
    return [this](int p, const std::string&) { percents.push_back(p); };
  }
};

}  // namespace

// With prefer_ollama off there is no server step: progress runs 10, 45, 75, 95, and the note is
// kOfflineNote.
TEST(Summarizer, StatusReportOfflineAndItsWordFile) {
  PercentLog log;
  SummarizeOptions o;
  o.prefer_ollama = false;
  o.source_name = "court";
  o.progress = log.cb();
  SummaryResult r = summarize_pdf(fixtures::status_report_pdf(), o);
  EXPECT_EQ(log.percents, (std::vector<int>{10, 45, 75, 95}));
  EXPECT_EQ(r.engine, "structured");
  EXPECT_EQ(r.note, kOfflineNote);
  EXPECT_EQ(r.headline, "Status Report \u2014 W.P.(Crl.) 123/2022");
  EXPECT_EQ(r.key_points.size(), 8u);
  // The summary's first line is the first key point with a bullet and a space in front.
  EXPECT_EQ(r.summary.substr(0, r.summary.find('\n')), "\u2022 " + r.key_points[0]);
  EXPECT_EQ(r.page_count, 2);
  ASSERT_TRUE(r.fields.has_value());
  EXPECT_EQ(r.fields->get("case_no"), "W.P.(Crl.) 123/2022");
  EXPECT_GT(r.word_count, 150);

  Value doc = read_docx(r.docx_bytes);
  ASSERT_TRUE(doc.is_object());
  EXPECT_EQ(doc["sections"], 1);
  EXPECT_EQ(doc["margins"], Value::parse("[1.0, 1.0, 1.0, 1.0]"));
  EXPECT_EQ(doc["normal"], Value::parse(R"(["Times New Roman", 14.0])"));
  // Expected layout: headline at 16 pt bold, subtitle at 14 pt bold, case line and source at 12
  // pt, then an empty paragraph. After that come one bullet per key point, another empty paragraph
  // and the note at 11 pt.
  std::vector<std::string> want = {
      "C16B|Status Report \u2014 W.P.(Crl.) 123/2022",
      "C14B|Intelligent Summary \u2014 Main Points",
      "C12|W.P.(Crl.) 123/2022 \u00b7 45/2020 \u00b7 U/S 420/406/120B IPC",
      "C12|Source: court",
      "",
  };
  for (const auto& p : r.key_points) want.push_back("L14|" + p);
  want.push_back("");
  want.push_back("N11|" + std::string(kOfflineNote));
  EXPECT_EQ(layout(doc), want);
  // Every run must set all four font slots (ascii, hAnsi, eastAsia, cs) to the same face, not only
  // the Normal style.
  for (const auto& p : doc["paragraphs"])
    for (const auto& run : p["runs"])
      EXPECT_EQ(run["fonts"], Value::parse(R"(["Times New Roman","Times New Roman","Times New Roman","Times New Roman"])"));
}

// Default options try the server, which the extra 25 in the progress list shows. With nothing
// listening, the structured engine still answers and the note becomes kServerDownNote.
TEST(Summarizer, ServerPreferredButNotReachable) {
  PercentLog log;
  SummarizeOptions o;
  o.progress = log.cb();
  SummaryResult r = summarize_pdf(fixtures::civil_petition_pdf(), o);
  EXPECT_EQ(log.percents, (std::vector<int>{10, 25, 45, 75, 95}));
  EXPECT_EQ(r.engine, "structured");
  EXPECT_EQ(r.note, kServerDownNote);
  // The civil paper stays civil: no criminal marker, no code, no status report.
  EXPECT_EQ(r.fields->get("case_no"), "W.P.(C) 567/2020");
  for (const auto& p : r.key_points) {
    EXPECT_EQ(p.find("Crl"), std::string::npos) << p;
    EXPECT_EQ(p.find("IPC"), std::string::npos) << p;
    EXPECT_EQ(p.find("Status Report"), std::string::npos) << p;
  }
  EXPECT_EQ(r.headline.find("Status"), std::string::npos);
}

// A paper without a text layer gives engine "none". page_count and fields stay unset, so meta()
// omits both keys, and the Word file holds a 14 pt Normal message in place of bullets.
TEST(Summarizer, ScanWithoutTextGivesEngineNone) {
  SummarizeOptions o;
  o.prefer_ollama = false;
  o.source_name = "scan";
  SummaryResult r = summarize_pdf(fixtures::scanned_paper_pdf(), o);
  EXPECT_EQ(r.engine, "none");
  EXPECT_EQ(r.word_count, 0);
  EXPECT_EQ(r.summary, "No extractable text found.");
  EXPECT_TRUE(r.key_points.empty());
  EXPECT_EQ(r.note, "No extractable text. Run OCR on scanned PDFs first.");
  EXPECT_FALSE(r.page_count.has_value());
  EXPECT_FALSE(r.fields.has_value());
  Value meta = r.meta();
  EXPECT_FALSE(meta.contains("page_count"));
  EXPECT_FALSE(meta.contains("fields"));
  EXPECT_EQ(layout(read_docx(r.docx_bytes)),
            (std::vector<std::string>{"C16B|Document Summary", "C14B|Intelligent Summary \u2014 Main Points",
                                      "C12|Source: scan", "",
                                      "N14|No extractable text was found in this PDF (it may be a scan). Run OCR first.",
                                      "", "N11|No extractable text. If this is a scanned PDF, run OCR first."}));
}

// Eighty pages of mostly Devanagari text check that truncation in the summary keeps UTF-8 whole,
// since dump() is expected to throw on a broken sequence.
TEST(Summarizer, LongHindiPaperReadsWithoutUtf8Trouble) {
  SummarizeOptions o;
  o.prefer_ollama = false;
  SummaryResult r = summarize_pdf(fixtures::hindi_heavy_pdf(80), o);
  EXPECT_EQ(r.page_count, 80);
  EXPECT_EQ(r.headline, "Status Report \u2014 W.P.(Crl.) 123/2022");
  EXPECT_GT(r.word_count, 10000);
  std::string dumped;
  EXPECT_NO_THROW(dumped = r.meta().dump());  // throws on text cut inside a code point
  Value doc = read_docx(r.docx_bytes);
  ASSERT_TRUE(doc.is_object());
  // Without a source name the layout is headline, subtitle, case line, empty, the points, empty
  // and note, which is points plus 6.
  EXPECT_EQ(layout(doc).size(), r.key_points.size() + 6);  // no source name given
}

TEST(Summarizer, ResultKeysInOrder) {
  SummarizeOptions o;
  o.prefer_ollama = false;
  // Iteration order is the order meta() inserted the keys, and this test pins that order.
  Value meta = summarize_pdf(fixtures::civil_petition_pdf(), o).meta();
  std::vector<std::string> keys;
  for (auto it = meta.begin(); it != meta.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"summary", "key_points", "headline", "word_count", "engine", "note",
                                            "page_count", "fields"}));
}

// The tool wraps the summarizer's progress with 5 before and 100 after. It writes
// "<stem>_summary.docx" under the output directory and returns five lines: saved path, counts,
// headline, note and one more.
TEST(SummarizeTool, RunnerLinesOutputAndProgress) {
  fixtures::TempDir dir;
  auto in = dir.path() / "court.pdf";
  write_file_bytes(in, fixtures::status_report_pdf());
  fixtures::ProgressRecorder rec;
  ToolOptions opts;
  opts.values = Value::parse(R"({"use_ollama": "no", "length_pct": 50, "ollama_model": "Auto"})");
  opts.progress = rec.cb();
  std::vector<std::string> lines = run_tool({in}, dir.path() / "out", "summarize", opts);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].rfind("Saved: ", 0), 0u);
  EXPECT_NE(lines[0].find("court_summary.docx"), std::string::npos);
  EXPECT_EQ(lines[1], "Summary: 8 main point(s) \u00b7 200 words read \u00b7 engine=structured");
  EXPECT_EQ(lines[2], "Headline: Status Report \u2014 W.P.(Crl.) 123/2022");
  EXPECT_EQ(lines[3], kOfflineNote);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "out" / "court_summary.docx"));
  std::vector<long long> percents;
  for (const auto& r : rec.reports) percents.push_back(r.current);
  EXPECT_EQ(percents, (std::vector<long long>{5, 10, 45, 75, 95, 100}));
  EXPECT_EQ(rec.reports.back().status, "done");
  EXPECT_EQ(rec.reports.back().detail, "Summary Word file ready");
}

TEST(SummarizeTool, OptionRules) {
  Bytes pdf = fixtures::civil_petition_pdf();
  struct Case {
    Value use_ollama;
    bool server_tried;
  } cases[] = {{"no", false}, {"0", false}, {"False", false}, {"OFF", false}, {"yes", true}, {"maybe", true},
               {nullptr, true}};
  for (const auto& c : cases) {
    fixtures::ProgressRecorder rec;
    ToolOptions opts;
    // The null case leaves use_ollama out of the options entirely.
    if (!c.use_ollama.is_null()) opts.values["use_ollama"] = c.use_ollama;
    // An empty length_pct must not stop the run.
    opts.values["length_pct"] = "";
    opts.progress = rec.cb();
    ToolResult r = process_tool("summarize", {pdf}, {"petition.pdf"}, opts);
    bool tried = false;
    for (const auto& rep : rec.reports) tried = tried || rep.current == 25;
    EXPECT_EQ(tried, c.server_tried) << c.use_ollama.dump();
    ASSERT_EQ(r.outputs.size(), 1u);
    EXPECT_EQ(r.outputs[0].first, "petition_summary.docx");
    // The Word bytes leave meta and travel only as the single output file.
    EXPECT_FALSE(r.meta.contains("docx_bytes"));
  }
  // An empty detail level counts as 50; 25 asks for at most 6 points, 75 for more.
  auto points_at = [&](const Value& level) {
    ToolOptions o;
    o.values["use_ollama"] = "no";
    o.values["length_pct"] = level;
    return process_tool("summarize", {pdf}, {"p.pdf"}, o).meta["key_points"].size();
  };
  size_t at50 = points_at(50);
  EXPECT_EQ(points_at(""), at50);
  EXPECT_EQ(points_at(0), at50);
  EXPECT_LE(points_at(25), 6u);
  EXPECT_GT(points_at(75), points_at(25));
}

TEST(SummarizeTool, ABrokenFileFailsByName) {
  ToolOptions opts;
  opts.values["use_ollama"] = "no";
  try {
    // Bytes that are not a PDF raise runtime_error naming the file and saying why. An empty input
    // list raises invalid_argument instead.
    process_tool("summarize", {Bytes("this is not a pdf")}, {"notes.pdf"}, opts);
    FAIL() << "a file that is no PDF must fail";
  } catch (const std::runtime_error& e) {
    std::string msg = e.what();
    EXPECT_NE(msg.find("notes.pdf"), std::string::npos) << msg;
    EXPECT_NE(msg.find("it is not a PDF"), std::string::npos) << msg;
  }
  EXPECT_THROW(process_tool("summarize", {}, {}, opts), std::invalid_argument);
}

TEST(Summarizer, CrossCheckCompletesThinListsAndFillsGaps) {
  // Three model points of nine wanted: the list is thin below four.
  std::vector<std::string> points = {
      "Document type: status report in the writ petition before the High Court",
      "The applicant invested a large sum in the housing scheme of the company",
      "The investigating agency recorded statements of many investors in the case"};
  std::vector<std::string> offline = {
      "The applicant invested a large sum in the housing scheme of the company.",  // like a model point
      "A charge sheet was filed against the directors of the company last year.",  // fills the thin list
      "Statements were recorded from the bank officials at a later stage.",        // no longer thin, no gap
      "Accused Ravi Kumar was arrested during investigation.",                     // covers a missing phrase
      "Accused Mohan Lal was arrested in Pune.",                                   // that phrase is covered now
  };
  // Traced through the offline list: the first item repeats a model point and is skipped. The
  // second is added because three points are below four. Now at four, the third fills no gap and
  // is skipped. The fourth covers a phrase no point has, and the fifth's phrase is then covered.
  // That makes two additions.
  EXPECT_EQ(_cross_check(points, offline, 9), 2);
  // The first three elements are read from the already changed vector, so this pins the length and
  // the two appended items.
  EXPECT_EQ(points, (std::vector<std::string>{points[0], points[1], points[2], offline[1], offline[3]}));

  // A full list: a gap-covering point replaces the weak one.
  struct Case {
    std::vector<std::string> points;
    int weak;
  } cases[] = {
      {{"Document type: status report", "Court: High Court of Delhi at New Delhi", "Short point on the facts",
        "A long point that has at least twelve words in it, which makes it strong enough"},
       2},
      {{"Document type: status report",
        "A long point that has at least twelve words in it, which makes it strong enough",
        "Another point with well over twelve words in it, so it is not weak at all here"},
       2},
      {{"FIR/offences: cheating", "Courtyard meetings were held by the accused with the investors",
        "The court records no orders or bail as of today, pending the report of the agency"},
       1},
      {{"Document type: x", "Court: y", "The report notes no bail or MoU has been executed so far in this whole matter"},
       2},
      {{}, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_weak_idx(c.points), c.weak) << (c.points.empty() ? "" : c.points.back());
    if (c.weak < 0) continue;
    std::vector<std::string> full = c.points;
    std::string gap = "The amount deposited by the accused was disbursed among 40 victims.";
    // With the limit equal to the list size there is no room to append, so the gap sentence
    // replaces the weak entry. One change is counted and the size stays the same.
    EXPECT_EQ(_cross_check(full, {gap}, static_cast<int>(full.size())), 1);
    EXPECT_EQ(full[static_cast<size_t>(c.weak)], gap);
    EXPECT_EQ(full.size(), c.points.size());
  }
}
