/*
 * Keeps the markup editor's history of signatures, texts and last choices in a JSON file under the
 * user's Documents folder. documents_dir finds that folder for each platform, reading the XDG
 * settings on other systems, and read_small_regular reads both those settings and the history file
 * under a size cap. load_markup_history repairs what it reads into a fixed shape; MarkupHistory
 * holds the result and writes the whole file back after each push or remember. Lists come back
 * newest first and at most HISTORY_MAX long, and their numbered labels map back to entries through
 * leading_entry_number.
 */
#include "services/desktop/markup_history.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cmath>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "services/core/text.h"
#include "services/desktop/app_paths.h"

namespace vellora {

namespace fs = std::filesystem;

namespace {

std::string env_text(const EnvLookup& env, const std::string& name) {
  auto v = env(name);
  return v ? *v : std::string();
}

// "$HOME/Docs" or "/abs/Docs" as user-dirs.dirs writes it; empty when it names nothing usable.
fs::path expand_user_dir(std::string v, const fs::path& home) {
  // The quotes that user-dirs.dirs puts around values are stripped first.
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  if (v.rfind("$HOME", 0) == 0) {
    std::string rest = v.substr(5);
    while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    // A folder set to the home folder itself means the user turned it off.
    if (rest.empty()) return {};
    // "$HOME/Documents" gives home/Documents; the slashes after $HOME are dropped so the join
    // stays under home rather than replacing it.
    return home / rest;
  }
  if (!v.empty() && v.front() == '/') {
    fs::path p(v);
    // An absolute path equal to home, even with a trailing slash, also counts as turned off;
    // relative values give nothing.
    if (p.lexically_normal() == home.lexically_normal()) return {};
    return p;
  }
  return {};
}

// Small text file by path: only a regular file, at most `cap` bytes. Empty optional otherwise.
std::optional<Bytes> read_small_regular(const fs::path& path, std::uintmax_t cap, std::string* why) {
  auto fail = [&](const std::string& reason) -> std::optional<Bytes> {
    if (why) *why = reason;
    return std::nullopt;
  };
#ifndef _WIN32
  // O_NONBLOCK: a FIFO that slipped past the check below must not hang the open.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail("missing");
  struct stat st {};
  // fstat checks the file already opened, so the type and size seen belong to the file that is
  // read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail("not a file");
  }
  if (static_cast<std::uintmax_t>(st.st_size) > cap) {
    ::close(fd);
    return fail("too large");
  }
  Bytes out;
  out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      ::close(fd);
      return fail("unreadable");
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    // Checked again while reading, because the file may grow after fstat.
    if (out.size() > cap) {
      ::close(fd);
      return fail("too large");
    }
  }
  ::close(fd);
  return out;
#else
  std::error_code ec;
  // fs::exists decides between "not a file" and "missing" when the path is not a regular file.
  if (!fs::is_regular_file(path, ec) || ec) return fail(fs::exists(path, ec) ? "not a file" : "missing");
  auto size = fs::file_size(path, ec);
  if (ec) return fail("unreadable");
  if (size > cap) return fail("too large");
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("unreadable");
  std::ostringstream ss;
  ss << in.rdbuf();
  Bytes out = ss.str();
  if (out.size() > cap) return fail("too large");
  return out;
#endif
}

std::optional<Rgb255> color_of(const Value& v) {
  if (!v.is_array() || v.size() != 3) return std::nullopt;
  Rgb255 c{};
  for (size_t i = 0; i < 3; ++i) {
    if (!v[i].is_number()) return std::nullopt;
    double d = v[i].get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    // Fractions truncate and values clamp to 0..255: [300, -5, 12.9] gives {255, 0, 12}; anything
    // but three finite numbers gives no color.
    c[i] = static_cast<int>(std::clamp(std::trunc(d), 0.0, 255.0));
  }
  return c;
}

double number_of(const Value& v) {
  if (!v.is_number()) return 0;
  double d = v.get<double>();
  // Non-numbers, infinities and NaN all read as 0.
  return std::isfinite(d) ? d : 0;
}

const Value* member(const Value& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

std::string text_member(const Value& obj, const char* key) {
  const Value* v = member(obj, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

// Last part of a stored path, whichever separator it uses.
std::string file_name_of(const std::string& p) {
  std::string s = p;
  while (!s.empty() && (s.back() == '/' || s.back() == '\\')) s.pop_back();
  size_t cut = s.find_last_of("/\\");
  return cut == std::string::npos ? s : s.substr(cut + 1);
}

Value color_value(const Rgb255& c) { return Value::array({c[0], c[1], c[2]}); }

// Keeps entries that are objects whose `key` is a text; anything else in the list is dropped.
Value clean_list(const Value* list, const char* key) {
  Value out = Value::array();
  if (!list || !list->is_array()) return out;
  for (const Value& e : *list) {
    const Value* k = member(e, key);
    // Kept entries retain all their members, known or not.
    if (k && k->is_string()) out.push_back(e);
  }
  return out;
}

}  // namespace

fs::path documents_dir(OsKind os, const EnvLookup& env) {
  fs::path home = home_dir(os, env);
  // On Windows and macOS, Documents is always under home; the XDG lookups below apply only to
  // other systems.
  if (os != OsKind::Other) return home / "Documents";
  std::string direct = env_text(env, "XDG_DOCUMENTS_DIR");
  // The environment variable wins over user-dirs.dirs; a value that expands to nothing falls
  // through to the file.
  if (!direct.empty()) {
    fs::path p = expand_user_dir(direct, home);
    if (!p.empty()) return p;
  }
  std::string config = env_text(env, "XDG_CONFIG_HOME");
  // A relative or empty XDG_CONFIG_HOME is ignored in favour of ~/.config.
  fs::path dirs_file = (config.empty() || config.front() != '/' ? home / ".config" : fs::path(config)) / "user-dirs.dirs";
  if (auto data = read_small_regular(dirs_file, 64 * 1024, nullptr)) {
    std::istringstream in(*data);
    std::string line;
    while (std::getline(in, line)) {
      line = text::trim_ascii(line);
      const std::string key = "XDG_DOCUMENTS_DIR=";
      if (line.rfind(key, 0) != 0) continue;
      // The first usable line wins; lines naming home or a relative path are skipped and the next
      // one is tried.
      fs::path p = expand_user_dir(line.substr(key.size()), home);
      if (!p.empty()) return p;
    }
  }
  return home / "Documents";
}

fs::path markup_history_path(OsKind os, const EnvLookup& env) {
  return documents_dir(os, env) / MARKUP_HISTORY_DIRNAME / MARKUP_HISTORY_NAME;
}

fs::path markup_history_path() { return markup_history_path(current_os(), process_env()); }

Value fresh_markup_history() {
  Value h = Value::object();
  h["signatures"] = Value::array();
  h["texts"] = Value::array();
  h["colors"] = Value::array();
  h["last"] = Value::object();
  return h;
}

Value load_markup_history(const fs::path& file) {
  try {
    auto data = read_small_regular(file, MARKUP_HISTORY_MAX_BYTES, nullptr);
    if (!data) return fresh_markup_history();
    // Parsed without exceptions: bad JSON gives a discarded value and so a fresh history.
    Value h = Value::parse(*data, nullptr, false);
    if (h.is_discarded() || !h.is_object()) return fresh_markup_history();
    // Known keys of the wrong kind read as empty; unknown keys stay as they are.
    h["signatures"] = clean_list(member(h, "signatures"), "path");
    h["texts"] = clean_list(member(h, "texts"), "text");
    // operator[] adds an absent key as null, which is then replaced by an empty container; after
    // loading, all four keys therefore exist with their expected kinds.
    if (!h["colors"].is_array()) h["colors"] = Value::array();
    if (!h["last"].is_object()) h["last"] = Value::object();
    return h;
  } catch (...) {
    return fresh_markup_history();
  }
}

bool save_markup_history(const Value& history, const fs::path& file) {
  try {
    write_file_atomic(file, history.dump(2, ' ', true) + "\n");
    return true;
  } catch (...) {
    return false;
  }
}

Bytes read_signature_image(const fs::path& path) {
  std::string why;
  auto data = read_small_regular(path, SIGNATURE_IMAGE_MAX_BYTES, &why);
  if (data) return *data;
  std::string name = path.string();
  if (why == "missing") throw std::runtime_error("Signature file not found:\n" + name);
  if (why == "not a file")
    throw std::runtime_error("This is not an image file: " + name + "\nChoose a PNG or JPEG photo of the signature.");
  if (why == "too large")
    throw std::runtime_error("The image is too large to use as a signature (over " +
                             std::to_string(SIGNATURE_IMAGE_MAX_BYTES >> 20) + " MB): " + name +
                             "\nCrop the photo to the signature, or save it at a smaller size, and load it again.");
  throw std::runtime_error("Cannot read " + name + "\nCheck that the file is not open in another program.");
}

bool is_regular_file_path(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  // Errors while checking, such as a lack of permission, read as not a file.
  return fs::is_regular_file(fs::path(path), ec) && !ec;
}

std::string local_time_text(std::time_t t, const char* format) {
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  char buf[64];
  // A result longer than 63 characters leaves n at 0 and gives an empty string.
  size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

std::string local_iso_seconds(std::chrono::system_clock::time_point t) {
  return local_time_text(std::chrono::system_clock::to_time_t(t), "%Y-%m-%dT%H:%M:%S");
}

std::optional<int> leading_entry_number(const std::string& label) {
  size_t i = 0;
  while (i < label.size() && label[i] >= '0' && label[i] <= '9') ++i;
  // One to six digits followed by a dot: "12. scan.png" gives 12, while "3" and "1234567." give
  // none; six digits keep stoi within int range.
  if (i == 0 || i > 6 || i >= label.size() || label[i] != '.') return std::nullopt;
  return std::stoi(label.substr(0, i));
}

// map_ is loaded from file_ in the initializer list, so file_ must be declared before map_ in the
// class.
MarkupHistory::MarkupHistory(fs::path file) : file_(std::move(file)), map_(load_markup_history(file_)) {}

// Save failures are dropped: the history in memory stays current even when the file cannot be
// written.
void MarkupHistory::write() { save_markup_history(map_, file_); }

void MarkupHistory::push_front(const char* list_key, const char* id_key, Value entry) {
  // Precondition: entry[id_key] is a string, otherwise get throws; both callers set it.
  const std::string id = entry[id_key].get<std::string>();
  Value list = Value::array({std::move(entry)});
  for (const Value& e : map_[list_key]) {
    if (text_member(e, id_key) == id) continue;
    // The new entry counts toward the cap, so at most HISTORY_MAX - 1 older entries follow it, and
    // an older entry with the same id is dropped rather than moved.
    if (list.size() >= static_cast<size_t>(HISTORY_MAX)) break;
    list.push_back(e);
  }
  map_[list_key] = std::move(list);
  write();
}

void MarkupHistory::push_signature(const std::string& path, const Rgb255& color, double scale) {
  Value entry = Value::object();
  entry["path"] = path;
  entry["color"] = color_value(color);
  entry["scale"] = scale;
  entry["saved_at"] = local_iso_seconds(now());
  push_front("signatures", "path", std::move(entry));
}

void MarkupHistory::push_text(const std::string& raw, const Rgb255& color, int size) {
  std::string t = text::trim(raw);
  // Blank text is not recorded, and nothing is written.
  if (t.empty()) return;
  Value entry = Value::object();
  entry["text"] = t;
  entry["color"] = color_value(color);
  entry["size"] = size;
  entry["saved_at"] = local_iso_seconds(now());
  push_front("texts", "text", std::move(entry));
}

void MarkupHistory::remember(const LastChoices& c) {
  Value& last = map_["last"];
  if (!last.is_object()) last = Value::object();
  last["sig_path"] = c.sig_path;
  last["sig_color_name"] = c.sig_color_name;
  last["text_color_name"] = c.text_color_name;
  last["text"] = text::trim(c.text);
  last["sig_scale"] = c.sig_scale;
  last["text_size"] = c.text_size;
  // Each call rewrites the whole file.
  write();
}

std::vector<SignatureEntry> MarkupHistory::signatures() const {
  std::vector<SignatureEntry> out;
  // A missing color gives no color and a missing scale gives 0; the cap also holds when the file
  // was edited to hold more entries.
  for (const Value& e : map_["signatures"]) {
    out.push_back({text_member(e, "path"), color_of(member(e, "color") ? *member(e, "color") : Value()),
                   member(e, "scale") ? number_of(*member(e, "scale")) : 0});
    if (out.size() == static_cast<size_t>(HISTORY_MAX)) break;
  }
  return out;
}

std::vector<TextEntry> MarkupHistory::texts() const {
  std::vector<TextEntry> out;
  for (const Value& e : map_["texts"]) {
    double size = member(e, "size") ? number_of(*member(e, "size")) : 0;
    out.push_back({text_member(e, "text"), color_of(member(e, "color") ? *member(e, "color") : Value()),
                   static_cast<int>(std::clamp(std::trunc(size), 0.0, 1000.0))});
    if (out.size() == static_cast<size_t>(HISTORY_MAX)) break;
  }
  return out;
}

bool MarkupHistory::has_last() const { return map_["last"].is_object() && !map_["last"].empty(); }

LastChoices MarkupHistory::last() const {
  const Value& l = map_["last"];
  LastChoices c;
  c.sig_path = text_member(l, "sig_path");
  c.sig_color_name = text_member(l, "sig_color_name");
  c.text_color_name = text_member(l, "text_color_name");
  c.text = text_member(l, "text");
  // Sizes are written but never restored: the editor starts at 100% and 12 points.
  return c;
}

std::vector<std::string> MarkupHistory::signature_labels() const {
  std::vector<std::string> out;
  int i = 0;
  for (const auto& e : signatures()) {
    ++i;
    std::string name = file_name_of(e.path);
    // Numbered from 1 in list order, as "1. me.png"; a path with no file name gives "1. sig 1".
    // signature_for_label reads that number back.
    out.push_back(std::to_string(i) + ". " + (name.empty() ? "sig " + std::to_string(i) : name));
  }
  return out;
}

std::vector<std::string> MarkupHistory::text_labels() const {
  std::vector<std::string> out;
  int i = 0;
  for (const auto& e : texts()) {
    ++i;
    std::string preview = text::prefix(e.text, 40);
    // Line breaks become spaces, so each label stays on one line.
    for (char& ch : preview)
      if (ch == '\n' || ch == '\r') ch = ' ';
    out.push_back(std::to_string(i) + ". " + (preview.empty() ? "(empty)" : preview));
  }
  return out;
}

std::optional<SignatureEntry> MarkupHistory::signature_for_label(const std::string& label) const {
  auto n = leading_entry_number(label);
  auto list = signatures();
  // The number indexes the current list, so a label made before a later push may now pick a
  // different entry.
  if (!n || *n < 1 || *n > static_cast<int>(list.size())) return std::nullopt;
  return list[static_cast<size_t>(*n - 1)];
}

std::optional<TextEntry> MarkupHistory::text_for_label(const std::string& label) const {
  auto n = leading_entry_number(label);
  auto list = texts();
  // Same rule as for signatures: numbers are 1-based, and any outside 1..size give none.
  if (!n || *n < 1 || *n > static_cast<int>(list.size())) return std::nullopt;
  return list[static_cast<size_t>(*n - 1)];
}

}  // namespace vellora
