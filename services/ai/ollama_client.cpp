/*
 * Finds, starts and talks to a local Ollama server, and turns a document into a summary prompt and
 * the model's reply into bullet points. One mutex-guarded settings object is shared:
 * ollama_settings copies it out, and set_ollama_settings replaces it only with a loopback base.
 * ollama_generate runs ensure_ollama_running (probe /api/tags, start a server program if nothing
 * answers, then poll), then pick_ollama_model (list models, drop embedding and cloud ones, choose
 * one), then POSTs to /api/generate and strips thinking from the reply. Servers this process
 * starts are remembered and stopped at exit. _build_summary_prompt and _parse_bullet_points wrap
 * that exchange at either end.
 */
#include "services/ai/ollama_client.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/process.h"
#include "services/ai/case_fields.h"
#include "services/ai/text_prep.h"
#include "services/core/text.h"
#include "services/desktop/http.h"

namespace vellora::ai {

// Thrown by ollama_generate as the message of a runtime_error when no server answers, even after
// one has been started.
const char* const kOllamaNotRunning =
    "Ollama is not running.\nStart the Ollama app from the Start Menu, or run:  ollama serve\n"
    "Then pull a model:  ollama pull qwen3:8b";
// Thrown by ollama_generate when the server answers but no usable model is left after embedding
// and cloud models are filtered out.
const char* const kOllamaNoChatModel =
    "Ollama is running but no chat model is installed.\nOpen a terminal and run:\n  ollama pull qwen3:8b\n"
    "  (or: ollama pull llama3.2)";

// The order is the priority. pick_ollama_model tries each name in turn and returns the first
// installed model that contains it, so earlier names win. Because matching is by substring,
// "llama3" also matches "llama3.2:3b".
const std::vector<std::string>& PREFERRED_OLLAMA_MODELS() {
  static const std::vector<std::string> v = {"llama3.2", "llama3.1", "llama3", "phi3",    "qwen2.5", "qwen2",
                                             "qwen3:8b", "qwen3",    "mistral", "gemma2", "gemma",   "tinyllama"};
  return v;
}

namespace {

// Guards settings_ref(); every read and write of the settings takes this lock.
std::mutex g_settings_mutex;
OllamaSettings& settings_ref() {
  static OllamaSettings s;
  return s;
}

std::string strip_slash(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

// An empty base falls back to the configured one. That fallback locks g_settings_mutex, so this
// helper must not be called while the lock is held, because std::mutex is not recursive.
std::string base_or_default(const std::string& base) {
  return strip_slash(base.empty() ? ollama_settings().base : base);
}

// This is a plain find. Case is ignored only because callers pass an already lower-cased haystack
// and lower-case needles.
bool contains_ci(const std::string& haystack_lower, const char* needle) {
  return haystack_lower.find(needle) != std::string::npos;
}

// Every call to the server is built here, so each one is limited to loopback, follows no redirects
// and caps the reply body at OLLAMA_MAX_REPLY.
http::Request loopback_request(const std::string& url, double timeout_s) {
  http::Request r;
  r.url = url;
  r.protocols = "http,https";
  r.loopback_only = true;
  r.redirects = http::Redirects::none;
  r.timeout_s = timeout_s;
  r.max_body = OLLAMA_MAX_REPLY;
  return r;
}

// Servers started by this process; never destroyed, so the exit handlers can always reach it.
struct Started {
  std::mutex mutex;
  std::vector<platform::DetachedProcess> servers;
};
Started& started() {
  static Started* s = new Started;
  return *s;
}

// A plain function with no arguments, because std::atexit and std::at_quick_exit take a void(*)()
// pointer.
void stop_at_exit() { stop_started_ollama_servers(); }

// The exit handlers are registered only once, however many servers are remembered. Both normal
// exit and quick_exit then stop them. The process handle is moved into the shared list under its
// lock.
void remember(platform::DetachedProcess p) {
  static std::once_flag once;
  std::call_once(once, [] {
    std::atexit(stop_at_exit);
    std::at_quick_exit(stop_at_exit);
  });
  std::lock_guard lock(started().mutex);
  started().servers.push_back(std::move(p));
}

// Uses the error_code overload, so a missing or unreadable path yields false instead of throwing.
bool is_file(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

}  // namespace

// Returns a copy taken under the lock. The caller works on a consistent snapshot that a later
// set_ollama_settings does not change.
OllamaSettings ollama_settings() {
  std::lock_guard lock(g_settings_mutex);
  return settings_ref();
}

// Validation happens before the lock. A non-loopback base throws invalid_argument and leaves the
// current settings untouched.
void set_ollama_settings(OllamaSettings settings) {
  if (!http::is_loopback_url(settings.base))
    throw std::invalid_argument("The local model server must be on this machine (a loopback address), not '" +
                                settings.base + "'.");
  std::lock_guard lock(g_settings_mutex);
  settings_ref() = std::move(settings);
}

// Explicit candidates are used as given when they carry a directory, and bare names are resolved
// with find_program. Without candidates, Windows tries the tray application and the server under
// LOCALAPPDATA first, then the Program Files server. Other systems look up "ollama".
std::vector<ServerProgram> ollama_server_programs(const OllamaSettings& settings) {
  std::vector<std::filesystem::path> paths;
  if (settings.candidates) {
    for (const auto& c : *settings.candidates)
      paths.push_back(c.has_parent_path() ? c : platform::find_program(c.string()));
  } else {
#ifdef _WIN32
    const char* local = std::getenv("LOCALAPPDATA");
    if (local && *local) {
      std::filesystem::path base = std::filesystem::path(local) / "Programs" / "Ollama";
      paths.push_back(base / "ollama app.exe");
      paths.push_back(base / "ollama.exe");
    }
    paths.push_back("C:\\Program Files\\Ollama\\ollama.exe");
#else
    paths.push_back(platform::find_program("ollama"));
#endif
  }
  std::vector<ServerProgram> out;
  for (const auto& p : paths) {
    // Empty paths and anything that is not an existing regular file are dropped, so the result
    // keeps candidate order and holds only programs present on disk.
    if (p.empty() || !is_file(p)) continue;
    std::string name = text::to_lower_ascii(p.filename().string());
    // The server program is told to serve; the tray application starts the server itself.
    bool server = name == "ollama.exe" || name == "ollama";
    // For example, "ollama app.exe" gets no arguments, while "ollama.exe" gets {"serve"}.
    out.push_back({p, server ? std::vector<std::string>{"serve"} : std::vector<std::string>{}});
  }
  return out;
}

// The server counts as available when GET /api/tags completes without throwing. The body is
// ignored, and any exception at all gives false.
bool ollama_is_available(const std::string& base, double timeout_s) {
  try {
    http::perform(loopback_request(base_or_default(base) + "/api/tags", timeout_s));
    return true;
  } catch (...) {
    return false;
  }
}

// A quick probe first. If that fails, only the first found program is started and remembered. The
// loop then waits poll_wait_s and probes, up to polls times, and a final probe follows. The
// function returns true as soon as any probe answers. With polls = 3 and poll_wait_s = 1, that is
// three one-second waits before the final probe.
bool ensure_ollama_running(const std::string& base_arg) {
  const OllamaSettings s = ollama_settings();
  const std::string base = base_or_default(base_arg);
  if (ollama_is_available(base, s.start_probe_s)) return true;
  try {
    auto programs = ollama_server_programs(s);
    if (!programs.empty()) {
      // The argument vector is the program path followed by its own arguments, e.g.
      // {".../ollama.exe", "serve"}.
      std::vector<std::string> args = {programs.front().path.string()};
      args.insert(args.end(), programs.front().args.begin(), programs.front().args.end());
      remember(platform::start_detached(args));
    }
  } catch (...) {
    // A missing or refused program: the probes below decide.
  }
  // An exception while polling ends the polls early and falls through to the final probe.
  try {
    for (int i = 0; i < s.polls; ++i) {
      std::this_thread::sleep_for(std::chrono::duration<double>(s.poll_wait_s));
      if (ollama_is_available(base, s.poll_probe_s)) return true;
    }
  } catch (...) {
  }
  // Runs even when polls is 0, so at least two probes always happen.
  return ollama_is_available(base, s.final_probe_s);
}

// The list is swapped out under the lock and the servers are stopped outside it, so slow stops do
// not block remember(). The list is left empty, so a second call, such as the exit handler after
// an explicit call, stops nothing twice. Each server gets 2 s, and a failure is ignored so that
// the remaining servers are still stopped.
void stop_started_ollama_servers() {
  std::vector<platform::DetachedProcess> servers;
  {
    std::lock_guard lock(started().mutex);
    servers.swap(started().servers);
  }
  for (auto& p : servers) {
    try {
      p.stop(std::chrono::milliseconds(2000));
    } catch (...) {
    }
  }
}

// Servers that have already exited stay in the list but are not reported; only running ones give
// their pid.
std::vector<long> started_ollama_servers() {
  std::lock_guard lock(started().mutex);
  std::vector<long> out;
  for (auto& p : started().servers)
    if (p.running()) out.push_back(p.pid());
  return out;
}

// Names containing ":cloud" or "-cloud" in any case count as cloud models; pick_ollama_model
// removes them.
bool _is_cloud_model(const std::string& name) {
  std::string low = text::to_lower(name);
  return contains_ci(low, ":cloud") || contains_ci(low, "-cloud");
}

// Checks run in order. A blank name is rejected, then any name containing an embedding or non-chat
// marker. With an entry, a non-empty capabilities list rejects the model only when it has
// "embedding" but neither "completion" nor "chat". A model with no capabilities passes. Without an
// entry, only the name tests apply, so "nomic-embed-text" is rejected and "llama3.2" accepted.
bool _is_chat_model(const std::string& name, const Value* entry) {
  if (text::trim(name).empty()) return false;
  std::string low = text::to_lower(name);
  for (const char* skip : {"embed", "nomic-embed", "bge-", "e5-", "mxbai-embed", "all-minilm", "clip", "whisper"})
    if (contains_ci(low, skip)) return false;
  if (entry && entry->is_object()) {
    if (entry->contains("capabilities") && (*entry)["capabilities"].is_array() && !(*entry)["capabilities"].empty()) {
      bool chat = false, embedding = false;
      for (const auto& c : (*entry)["capabilities"]) {
        if (!c.is_string()) continue;
        std::string cap = c.get<std::string>();
        chat = chat || cap == "completion" || cap == "chat";
        embedding = embedding || cap == "embedding";
      }
      if (!chat && embedding) return false;
    }
    std::string family;
    if (entry->contains("details") && (*entry)["details"].is_object() && (*entry)["details"].contains("family") &&
        (*entry)["details"]["family"].is_string())
      family = (*entry)["details"]["family"].get<std::string>();
    else if (entry->contains("family") && (*entry)["family"].is_string())
      family = (*entry)["family"].get<std::string>();
    if (contains_ci(text::to_lower(family), "bert") && contains_ci(low, "embed")) return false;
  }
  return true;
}

// Any failure, such as a refused connection, a timeout or JSON that does not parse, yields an
// empty list instead of an exception. An empty result therefore cannot tell a missing server from
// one with no models. A blank "name" falls back to "model".
std::vector<std::string> list_ollama_models(const std::string& base, bool chat_only) {
  std::vector<std::string> out;
  try {
    http::Response res =
        http::perform(loopback_request(base_or_default(base) + "/api/tags", ollama_settings().list_timeout_s));
    Value doc = Value::parse(text::sanitize_utf8(res.body));
    if (!doc.is_object() || !doc.contains("models") || !doc["models"].is_array()) return out;
    for (const auto& entry : doc["models"]) {
      if (!entry.is_object()) continue;
      std::string name;
      if (entry.contains("name") && entry["name"].is_string()) name = entry["name"].get<std::string>();
      if (text::trim(name).empty() && entry.contains("model") && entry["model"].is_string())
        name = entry["model"].get<std::string>();
      name = text::trim(name);
      if (name.empty()) continue;
      if (chat_only && !_is_chat_model(name, &entry)) continue;
      out.push_back(name);
    }
  } catch (...) {
    // Drops names gathered before the failure, so an error partway through never returns a partial
    // list.
    out.clear();
  }
  return out;
}

namespace {

// The substring test includes the other two, so any installed name containing wanted matches. The
// comparison is case-sensitive, so callers lower-case the installed name when needed.
bool name_matches(const std::string& installed, const std::string& wanted) {
  return installed == wanted || installed.rfind(wanted + ":", 0) == 0 || installed.find(wanted) != std::string::npos;
}

// Reads a size tag such as ":8b" as 8. Names without a tag, or with a decimal one like ":3.8b"
// (the digits must be followed directly by "b"), get 99 and sort after tagged ones. A number too
// large for stoi also gives 99.
int size_of(const std::string& name) {
  static const text::Regex size(R"(:(\d+)b\b)");
  std::string lower = text::to_lower(name);
  text::Regex::Match m;
  if (size.search(lower, &m)) {
    try {
      return std::stoi(m.str(1));
    } catch (...) {
    }
  }
  return 99;
}

}  // namespace

// If the chat-only listing is empty, the full listing is filtered by name alone; this can cost a
// second request. Cloud models are removed next. A preferred name that is not blank, "auto" or
// "default" is tried first, then the fixed preference list. Returns nullopt when nothing remains.
std::optional<std::string> pick_ollama_model(const std::optional<std::string>& preferred, const std::string& base) {
  std::vector<std::string> installed = list_ollama_models(base, true);
  if (installed.empty())
    for (const auto& n : list_ollama_models(base, false))
      if (_is_chat_model(n)) installed.push_back(n);
  std::erase_if(installed, [](const std::string& n) { return _is_cloud_model(n); });
  if (installed.empty()) return std::nullopt;

  if (preferred) {
    std::string p = text::trim(*preferred);
    std::string low = text::to_lower(p);
    if (!p.empty() && low != "auto" && low != "default")
      for (const auto& n : installed)
        if (name_matches(n, p)) return n;
  }
  for (const auto& pref : PREFERRED_OLLAMA_MODELS())
    for (const auto& n : installed)
      if (name_matches(text::to_lower(n), pref)) return n;
  // Fallback: the smallest size tag wins, with ties broken by lower-cased name. For {"foo:13b",
  // "bar", "baz:7b"} the sizes are 13, 99 and 7, so "baz:7b" is chosen.
  std::vector<std::string> sorted = installed;
  std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
    int sa = size_of(a), sb = size_of(b);
    if (sa != sb) return sa < sb;
    return text::to_lower(a) < text::to_lower(b);
  });
  return sorted.front();
}

// Removes every <think>…</think> and <thinking>…</thinking> block, in any case and across lines.
// The lazy match removes separate blocks one at a time. A leading "Thinking:" preamble is then cut
// up to the first line that starts with a bullet or a number. "Thinking: hmm\n- Point" becomes "-
// Point". When no such line follows, the preamble does not match and is kept.
std::string _strip_model_thinking(const std::string& reply) {
  static const text::Regex think(R"(<think>.*?</think>)", {.caseless = true, .dotall = true});
  static const text::Regex thinking(R"(<thinking>.*?</thinking>)", {.caseless = true, .dotall = true});
  static const text::Regex preamble(R"(^\s*thinking[ \t]*:.*?(?=\n\s*(?:[-*]|\d+[.)])))",
                                    {.caseless = true, .dotall = true});
  std::string t = think.replace(reply, "");
  t = thinking.replace(t, "");
  if (preamble.search(t)) {
    text::Regex::Match m;
    preamble.search(t, &m);
    t = t.substr(m.end());
  }
  return text::trim(t);
}

// A num_predict of 0 counts as unset. For qwen3 models, temperature is capped at 0.3 and
// num_predict becomes min(700, requested or 900), so unset and 1200 both give 700 while 500 stays
// 500. Those models also get a /no_think prefix and think = false. stream = false makes the reply
// one JSON object.
Value _generate_body(const std::string& prompt, const std::string& model, const GenerateOptions& o) {
  bool qwen3 = text::to_lower(model).find("qwen3") != std::string::npos;
  double temperature = qwen3 ? std::min(o.temperature, 0.3) : o.temperature;
  std::optional<int> num_predict;
  if (o.num_predict && *o.num_predict != 0) num_predict = *o.num_predict;
  if (qwen3) num_predict = std::min(700, num_predict.value_or(900));
  Value options = Value::object();
  options["temperature"] = temperature;
  options["num_ctx"] = 8192;
  if (num_predict) options["num_predict"] = *num_predict;
  Value body = Value::object();
  body["model"] = model;
  body["prompt"] = qwen3 ? "/no_think\nAnswer with the final bullet list only. No reasoning.\n\n" + prompt : prompt;
  body["stream"] = false;
  body["options"] = options;
  body["keep_alive"] = "10m";
  if (qwen3) body["think"] = false;
  return body;
}

// Connect and status errors are rethrown with the base address in the message; other HttpErrors
// keep their own text. The request timeout is o.timeout_s when positive, otherwise the configured
// generate timeout.
std::string ollama_generate(const std::string& prompt, const GenerateOptions& o) {
  const std::string base = base_or_default(o.base);
  if (!ensure_ollama_running(base)) throw std::runtime_error(kOllamaNotRunning);
  std::optional<std::string> model = pick_ollama_model(o.model, base);
  if (!model) throw std::runtime_error(kOllamaNoChatModel);

  http::Request req =
      loopback_request(base + "/api/generate", o.timeout_s > 0 ? o.timeout_s : ollama_settings().generate_timeout_s);
  req.method = "POST";
  req.headers = {"Content-Type: application/json"};
  req.body = _generate_body(prompt, *model, o).dump();
  http::Response res;
  try {
    res = http::perform(req);
  } catch (const http::HttpError& e) {
    if (e.kind == http::HttpError::Kind::connect || e.kind == http::HttpError::Kind::status)
      throw std::runtime_error("Could not reach Ollama at " + base + ": " + e.what());
    throw std::runtime_error(e.what());
  }
  // Parsed without exceptions. Invalid JSON comes back discarded and is turned into a
  // runtime_error. The text is read from "response" first, then from "message.content".
  Value doc = Value::parse(text::sanitize_utf8(res.body), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) throw std::runtime_error("Ollama's reply is not a JSON object");
  std::string out;
  if (doc.contains("response") && doc["response"].is_string()) out = text::trim(doc["response"].get<std::string>());
  if (out.empty() && doc.contains("message") && doc["message"].is_object() && doc["message"].contains("content") &&
      doc["message"]["content"].is_string())
    out = text::trim(doc["message"]["content"].get<std::string>());
  // Stripping can empty a reply that was only a think block; that case throws below.
  out = _strip_model_thinking(out);
  if (out.empty()) throw std::runtime_error("Ollama returned an empty response.");
  return out;
}

// length_pct of 60 or more gives 12000, 40–59 gives 9000, and anything lower, including negative
// values, gives 6500, counted by text::length.
size_t _prompt_text_budget(int length_pct) {
  return length_pct >= 60 ? 12000 : length_pct >= 40 ? 9000 : 6500;
}

// Case fields are extracted from the truncated text, so fields found only past the budget are not
// offered as hints. They use default settings, so no signatory is removed. For example, length_pct
// = 50 limits the document to 9000 before the marker.
std::string _build_summary_prompt(const std::string& headline, const std::string& text_in, int max_points,
                                  int length_pct) {
  std::string prepared = _prepare_text_for_summary(text_in);
  size_t budget = _prompt_text_budget(length_pct);
  // The marker is added after the cut so the model sees that the text is partial; the final text
  // is longer than the budget by the marker's length.
  if (text::length(prepared) > budget) prepared = text::prefix(prepared, budget) + "\n\n[\u2026truncated\u2026]";
  CaseFields fields = _extract_case_fields(prepared);
  std::string hint;
  if (!fields.empty()) {
    hint = "Extracted labels (may help): ";
    bool first = true;
    for (const auto& [k, v] : fields.items()) {
      // Pairs are joined in the fields' insertion order as "key=value; key=value".
      hint += (first ? "" : "; ") + k + "=" + v;
      first = false;
    }
    hint += "\n\n";
  }
  std::string p;
  p += "You are a senior Indian legal analyst. Summarise the petition/order/status report.\n";
  p += "Case / title: " + headline + "\n";
  p += "\n";
  p += hint;
  p += "Return ONLY a bullet list of up to " + std::to_string(max_points) + " MAIN POINTS (the crux).\n";
  p += "Rules:\n";
  p += "- Use '- ' bullets only. No preamble, no closing text, no chain-of-thought.\n";
  p += "- Do NOT write <think> tags or reasoning \u2014 final bullets only.\n";
  p += "- Cover: document type, court & case number, parties, FIR/offences, core facts, investigation findings, "
       "orders/bail/MoU, and present status/prayer.\n";
  p += "- Ignore annexure lists, e-court fee receipts, index-only lines, and pure boilerplate.\n";
  p += "- Do not invent facts. Write complete, readable English sentences (repair obvious OCR spacing if needed).\n";
  p += "\n";
  p += "DOCUMENT TEXT:\n";
  p += prepared + "\n";
  return p;
}

// After thinking is stripped, each line loses leading bullet marks and a "1." or "2)" number. A
// line is dropped when it starts with a skip word, is only a section label such as "Court:", is
// shorter than 18, or is a heading of up to four words ending in ':'. "Summary of the case …" is
// skipped whole.
std::vector<std::string> _parse_bullet_points(const std::string& reply) {
  static const text::Regex skip_start(R"(^(?:here is|summary|main points|note:|thinking))", true);
  static const text::Regex bullet(R"(^(?:[-*\x{2022}][ \t]*)+)");
  static const text::Regex number(R"(^\d+[.)][ \t]*)");
  static const text::Regex label(
      R"(^(?:document type|court|court\s*&\s*case number|parties|fir/offences?|firoffences?|core facts|)"
      R"(investigation findings?|orders?(?:/bail)?(?:/mo ?u)?|present status|present status/prayer|)"
      R"(facts?|grounds?|prayer)\s*:?$)",
      true);
  std::string t = _strip_model_thinking(reply);
  // Turns carriage returns into newlines; a CRLF becomes an empty line, which the loop skips.
  std::replace(t.begin(), t.end(), '\r', '\n');
  std::vector<std::string> points;
  size_t start = 0;
  // After the last line, start is set to size + 1, so a final line without a newline is read once.
  // For "a\nb", the first pass reads "a" with start = 2, the second reads "b" with start = 3, and
  // the loop ends.
  while (start <= t.size()) {
    size_t nl = t.find('\n', start);
    std::string line = text::trim(t.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    start = nl == std::string::npos ? t.size() + 1 : nl + 1;
    if (line.empty() || skip_start.search(line)) continue;
    line = bullet.replace(line, "");
    line = number.replace(line, "");
    line = text::trim(line);
    if (label.search(line)) continue;
    // "- Bail granted." leaves "Bail granted." (13 long) and is dropped.
    if (text::length(line) < 18) continue;
    // Words are counted at each change from space to non-space. "Investigation findings so far:"
    // has 4 words and is dropped, while "The court passed the following orders:" has 6 and is
    // kept.
    if (line.back() == ':') {
      size_t words = 0;
      bool in = false;
      for (char c : line) {
        bool sp = text::is_ascii_space(c);
        if (!sp && !in) ++words;
        in = !sp;
      }
      if (words <= 4) continue;
    }
    points.push_back(line);
  }
  // When no line survives, sentences of the stripped reply are used instead: those at least 18
  // long, 12 at most.
  if (points.empty())
    for (const auto& s : _split_sentences(t))
      if (text::length(s) >= 18 && points.size() < 12) points.push_back(s);
  return points;
}

}  // namespace vellora::ai
