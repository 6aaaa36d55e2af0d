/*
 * Keeps the recently opened list as a JSON array under the local application-data folder. Each add
 * or remove reads the whole file, edits the vector and writes all of it back, and every public
 * operation swallows errors. Reading is lenient: non-objects and blank paths are skipped, odd
 * value types become text or a page count, and at most MAX_RECENT entries survive both reading and
 * writing. Paths are made absolute and canonical before they are stored, and duplicates are found
 * with operating-system path equality rather than plain string equality.
 */
#include "services/desktop/recent_files.h"

#include <cctype>
#include <cmath>
#include <fstream>
#include <sstream>

#include "services/core/text.h"
#include "services/desktop/app_paths.h"
#include "services/core/types.h"

namespace vellora {

namespace fs = std::filesystem;

bool RecentEntry::exists() const {
  try {
    std::error_code ec;
    // The error_code overload reports filesystem errors through ec; the try covers throws from
    // building the path itself.
    return !path.empty() && fs::is_regular_file(fs::path(path), ec) && !ec;
  } catch (...) {
    return false;
  }
}

fs::path recent_file_path(OsKind os, const EnvLookup& env) {
  return local_appdata_dir(os, env) / RECENT_DIRNAME / RECENT_FILE_NAME;
}

fs::path recent_file_path() { return recent_file_path(current_os(), process_env()); }

namespace {

// Last component of a stored path, whichever separator it uses.
std::string last_component(const std::string& p) {
  std::string s = p;
  while (s.size() > 1 && (s.back() == '/' || s.back() == '\\')) s.pop_back();
  // Backslash splits only on Windows, since elsewhere it is an ordinary file-name character.
  size_t cut = s.find_last_of(current_os() == OsKind::Windows ? "/\\" : "/");
  return cut == std::string::npos ? s : s.substr(cut + 1);
}

std::string text_of(const Value& v) {
  if (v.is_null()) return {};
  if (v.is_string()) return v.get<std::string>();
  // Other values keep their JSON text, e.g. the number 42 becomes "42".
  return v.dump();
}

long long page_count_of(const Value& v) {
  if (v.is_number_integer()) return v.get<long long>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    // Floats are cut toward zero (3.9 gives 3); NaN and infinities give 0.
    return std::isfinite(d) ? static_cast<long long>(std::trunc(d)) : 0;
  }
  if (v.is_string()) {
    std::string s = text::trim_ascii(v.get<std::string>());
    size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
    // At most 18 digits after the sign keeps stoll inside long long; an empty text or a lone sign
    // gives 0.
    if (i == s.size() || s.size() - i > 18) return 0;
    for (size_t k = i; k < s.size(); ++k)
      if (!std::isdigit(static_cast<unsigned char>(s[k]))) return 0;
    return std::stoll(s);
  }
  // Anything else (true, lists, objects) is no count.
  return 0;
}

std::string resolved(const fs::path& p) {
  try {
    // weakly_canonical also accepts paths whose tail no longer exists; if it or absolute throws,
    // the path is stored as given.
    return fs::weakly_canonical(fs::absolute(p)).string();
  } catch (...) {
    return p.string();
  }
}

std::vector<std::string> path_parts(const std::string& p, OsKind os, bool& rooted) {
  bool windows = os == OsKind::Windows;
  auto is_sep = [&](char c) { return c == '/' || (windows && c == '\\'); };
  rooted = !p.empty() && is_sep(p[0]);
  std::vector<std::string> parts;
  std::string cur;
  // The appended "/" flushes the last component; empty and "." parts are dropped, so "a//./b" and
  // "a/b" give the same parts, and on Windows letters are lowercased before comparing.
  for (char c : p + "/") {
    if (is_sep(c)) {
      if (!cur.empty() && cur != ".") parts.push_back(cur);
      cur.clear();
    } else {
      cur += windows ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : c;
    }
  }
  return parts;
}

}  // namespace

bool same_os_path(const std::string& a, const std::string& b, OsKind os) {
  bool ra = false, rb = false;
  auto pa = path_parts(a, os, ra), pb = path_parts(b, os, rb);
  // Rootedness is compared too, so "/a" and "a" differ although their parts match.
  return ra == rb && pa == pb;
}

std::vector<RecentEntry> load_entries() {
  std::vector<RecentEntry> out;
  try {
    fs::path file = recent_file_path();
    std::ifstream in(file, std::ios::binary);
    // A missing file reads as an empty list; any parse error or throw further down also ends in an
    // empty list.
    if (!in) return out;
    std::stringstream ss;
    ss << in.rdbuf();
    Value doc = Value::parse(ss.str());
    if (!doc.is_array()) return out;
    for (const Value& item : doc) {
      if (!item.is_object()) continue;
      RecentEntry e;
      e.path = text::trim_ascii(item.contains("path") ? text_of(item["path"]) : std::string());
      if (e.path.empty()) continue;
      e.name = item.contains("name") ? text_of(item["name"]) : std::string();
      if (e.name.empty()) e.name = last_component(e.path);
      e.opened_at = item.contains("opened_at") ? text_of(item["opened_at"]) : std::string();
      e.page_count = item.contains("page_count") ? page_count_of(item["page_count"]) : 0;
      out.push_back(std::move(e));
      // The cap counts kept entries only, so skipped items do not use up places.
      if (out.size() == static_cast<size_t>(MAX_RECENT)) break;
    }
  } catch (...) {
    out.clear();
  }
  return out;
}

void save_entries(const std::vector<RecentEntry>& entries) {
  try {
    Value arr = Value::array();
    for (size_t i = 0; i < entries.size() && i < static_cast<size_t>(MAX_RECENT); ++i) {
      Value o = Value::object();
      o["path"] = entries[i].path;
      o["name"] = entries[i].name;
      o["opened_at"] = entries[i].opened_at;
      o["page_count"] = entries[i].page_count;
      arr.push_back(std::move(o));
    }
    // Only the first MAX_RECENT entries are written, through write_file_atomic; a throw leaves the
    // old file in place.
    write_file_atomic(recent_file_path(), arr.dump(2, ' ', false));
  } catch (...) {
    // The file keeps its previous content.
  }
}

void add_recent(const fs::path& pdf_path, long long page_count) {
  try {
    std::string path = resolved(pdf_path);
    std::vector<RecentEntry> entries = load_entries();
    // Dropping any equal path before inserting moves a reopened file to the front instead of
    // listing it twice; save_entries then cuts the list back to MAX_RECENT.
    std::erase_if(entries, [&](const RecentEntry& e) { return same_os_path(e.path, path); });
    RecentEntry e;
    e.path = path;
    e.name = last_component(path);
    // The opening time is written in UTC.
    e.opened_at = utc_iso_seconds();
    e.page_count = page_count;
    entries.insert(entries.begin(), std::move(e));
    save_entries(entries);
  } catch (...) {
    // The recent list is a convenience: a read-only or broken data folder must not stop opening a file.
  }
}

void remove_recent(const fs::path& pdf_path) {
  try {
    std::string path = resolved(pdf_path);
    std::vector<RecentEntry> entries = load_entries();
    std::erase_if(entries, [&](const RecentEntry& e) { return same_os_path(e.path, path); });
    save_entries(entries);
  } catch (...) {
    // As above: a list that cannot be written keeps its old entry.
  }
}

void clear_recent() { save_entries({}); }

std::vector<RecentEntry> list_recent(bool existing_only) {
  std::vector<RecentEntry> entries = load_entries();
  // The filter works on the loaded copy only, so fewer than MAX_RECENT may come back while the
  // file stays as it was.
  if (existing_only) std::erase_if(entries, [](const RecentEntry& e) { return !e.exists(); });
  return entries;
}

}  // namespace vellora
