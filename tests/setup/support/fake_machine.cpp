/*
 * Implements the fake registry, file system, shortcut store and process table that setup tests
 * drive in place of the real machine, and assembles them into a SetupSystem. Registry keys and
 * file nodes live in maps keyed by a normalized path, while each entry keeps the spelling it was
 * first given for listing. Tests seed state with put, set_string and lock, mark denied keys or
 * unwritable folders, and then read back what the code did through terminated, started and runs.
 * The error texts follow the Windows messages, so code that reports them can be checked.
 */
#include "tests/setup/support/fake_machine.h"

#include <algorithm>

#include "setup/script_text.h"

namespace vellora::fakes {

using platform::RegType;
using platform::RegValue;
using setup::lower_ascii;

namespace {

// Example: "C:/Apps/Sub/" becomes "c:\apps\sub". Trimming stops at 3 characters, so a drive root
// "C:\" keeps its backslash.
std::string norm(const std::string& p) {
  std::string s = lower_ascii(p);
  std::replace(s.begin(), s.end(), '/', '\\');
  while (s.size() > 3 && s.back() == '\\') s.pop_back();
  return s;
}

// Both separators count. A path with neither has an empty parent, which ends the upward walks in
// create_key and check_writable.
std::string parent_of(const std::string& p) {
  auto cut = p.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : p.substr(0, cut);
}

}  // namespace

// ---- registry ----

void MemoryRegistry::deny(const std::string& key) { denied.insert(norm(key)); }

// Only the exact denied key fails; its parent and children are unaffected.
void MemoryRegistry::check(const std::string& key) {
  if (denied.count(norm(key))) throw platform::RegistryError("Access is denied. (HKCU\\" + key + ")");
}

bool MemoryRegistry::key_exists(const std::string& key) { return keys.count(norm(key)) > 0; }

// Missing parents are created first by recursion, and a denied key cannot be created. The first
// spelling becomes the key's name, so a later call with different case leaves it.
void MemoryRegistry::create_key(const std::string& key) {
  check(key);
  std::string parent = parent_of(key);
  if (!parent.empty() && !key_exists(parent)) create_key(parent);
  auto& k = keys[norm(key)];
  if (k.name.empty()) k.name = key;
}

// A value whose name matches without regard to case is replaced in place; otherwise the new value
// is appended.
void MemoryRegistry::set(const std::string& key, RegValue v) {
  create_key(key);
  auto& vals = keys[norm(key)].values;
  for (auto& old : vals)
    if (setup::iequals(old.name, v.name)) {
      v.name = old.name;  // Windows keeps the first spelling
      old = v;
      return;
    }
  vals.push_back(v);
}

void MemoryRegistry::set_string(const std::string& key, const std::string& name, const std::string& text) {
  set(key, RegValue{name, RegType::String, text, 0});
}
void MemoryRegistry::set_dword(const std::string& key, const std::string& name, uint32_t value) {
  set(key, RegValue{name, RegType::Dword, "", value});
}
void MemoryRegistry::set_none(const std::string& key, const std::string& name) {
  set(key, RegValue{name, RegType::None, "", 0});
}

std::vector<RegValue> MemoryRegistry::values(const std::string& key) {
  check(key);
  auto it = keys.find(norm(key));
  // Unlike value, this throws for a missing key or a denied one.
  if (it == keys.end()) throw platform::RegistryError("The system cannot find the file specified.");
  return it->second.values;
}

// A denied or missing key gives nullopt instead of throwing.
std::optional<RegValue> MemoryRegistry::value(const std::string& key, const std::string& name) {
  auto it = keys.find(norm(key));
  if (it == keys.end() || denied.count(norm(key))) return std::nullopt;
  for (const auto& v : it->second.values)
    if (setup::iequals(v.name, name)) return v;
  return std::nullopt;
}

std::optional<std::string> MemoryRegistry::text(const std::string& key, const std::string& name) {
  auto v = value(key, name);
  if (!v) return std::nullopt;
  // Non-text values read back as markers, for example a dword of 5 gives "<dword 5>", so tests can
  // compare everything as strings.
  if (v->type == RegType::Dword) return "<dword " + std::to_string(v->dword) + ">";
  if (v->type == RegType::None) return std::string("<none>");
  return v->text;
}

std::vector<std::string> MemoryRegistry::subkeys(const std::string& key) {
  check(key);
  std::string k = norm(key);
  if (!keys.count(k)) throw platform::RegistryError("The system cannot find the file specified.");
  std::vector<std::string> out;
  // Matches direct children only. For key "a\b", "a\b\c" matches, but "a\b\c\d" and "a\bc" do not;
  // each result is the last part of the stored spelling.
  for (const auto& [path, node] : keys)
    if (path.size() > k.size() + 1 && path.compare(0, k.size() + 1, k + "\\") == 0 &&
        path.find('\\', k.size() + 1) == std::string::npos)
      out.push_back(node.name.substr(node.name.find_last_of('\\') + 1));
  return out;
}

// A missing key or value returns false, but a denied existing key throws.
bool MemoryRegistry::delete_value(const std::string& key, const std::string& name) {
  auto it = keys.find(norm(key));
  if (it == keys.end()) return false;
  check(key);
  auto& vals = it->second.values;
  auto v = std::find_if(vals.begin(), vals.end(), [&](const RegValue& x) { return setup::iequals(x.name, name); });
  if (v == vals.end()) return false;
  vals.erase(v);
  return true;
}

void MemoryRegistry::delete_key(const std::string& key) {
  check(key);
  if (!key_exists(key)) throw platform::RegistryError("The system cannot find the file specified.");
  // A key that still has subkeys is refused, so callers must delete its children first.
  if (!subkeys(key).empty()) throw platform::RegistryError("Access is denied.");
  keys.erase(norm(key));
}

// ---- files ----

MemoryFiles::Node* MemoryFiles::find(const std::string& p) {
  auto it = nodes.find(norm(p));
  return it == nodes.end() ? nullptr : &it->second;
}

// Every ancestor is checked, so marking one folder unwritable blocks writes anywhere beneath it.
// The path itself is not checked.
void MemoryFiles::check_writable(const std::string& path) {
  for (std::string d = parent_of(path); !d.empty(); d = parent_of(d))
    if (unwritable.count(norm(d))) throw platform::FileError("Access is denied.: '" + path + "'");
}

// The file itself is neither lock-checked nor write-checked. An mtime of 0 takes the next tick of
// the fake clock, so files seeded later are newer.
void MemoryFiles::put(const std::string& path, const std::string& data, int64_t mtime) {
  create_directories(parent_of(path));
  Node n;
  n.name = path;
  n.data = data;
  n.mtime = mtime ? mtime : ++clock;
  nodes[norm(path)] = n;
}

// The size is reported without holding data: file_size returns sparse_size, while data and
// read_stream see an empty file.
void MemoryFiles::put_sized(const std::string& path, uint64_t size) {
  put(path, "");
  nodes[norm(path)].sparse_size = size;
}

void MemoryFiles::lock(const std::string& path) { locked.insert(norm(path)); }

std::string MemoryFiles::data(const std::string& path) {
  Node* n = find(path);
  return n ? n->data : std::string();
}

std::vector<std::string> MemoryFiles::all_files() {
  std::vector<std::string> out;
  for (const auto& [k, n] : nodes)
    if (!n.dir) out.push_back(n.name);
  return out;
}

bool MemoryFiles::exists(const std::string& p) { return find(p) != nullptr; }
bool MemoryFiles::is_file(const std::string& p) {
  Node* n = find(p);
  return n && !n->dir;
}
bool MemoryFiles::is_dir(const std::string& p) {
  Node* n = find(p);
  return n && n->dir;
}
bool MemoryFiles::is_link(const std::string& p) {
  Node* n = find(p);
  return n && n->link;
}
// sparse_size, when set, overrides the length of the stored data.
std::optional<uint64_t> MemoryFiles::file_size(const std::string& p) {
  Node* n = find(p);
  if (!n || n->dir) return std::nullopt;
  return n->sparse_size ? *n->sparse_size : n->data.size();
}

// Returns at once for an empty path or an existing folder, and throws when a file is in the way.
// The size comparison stops the recursion on a parent that does not get shorter.
void MemoryFiles::create_directories(const std::string& p) {
  if (p.empty() || is_dir(p)) return;
  if (is_file(p)) throw platform::FileError("Cannot create a file when that file already exists.: '" + p + "'");
  check_writable(p);
  std::string parent = parent_of(p);
  if (!parent.empty() && parent.size() < p.size()) create_directories(parent);
  Node n;
  n.dir = true;
  n.name = p;
  nodes[norm(p)] = n;
}

// The whole node is copied, so the copy keeps its source's mtime and download mark. The checks run
// in order: missing source, locked target, unwritable folder, missing parent.
void MemoryFiles::copy_file(const std::string& from, const std::string& to) {
  Node* src = find(from);
  if (!src || src->dir) throw platform::FileError("The system cannot find the file specified.: '" + from + "'");
  if (locked.count(norm(to)))
    throw platform::FileError("The process cannot access the file because it is being used by another process.: '" + to + "'");
  check_writable(to);
  if (!is_dir(parent_of(to))) throw platform::FileError("The system cannot find the path specified.: '" + to + "'");
  Node copy = *src;
  copy.name = to;
  copy.marked = src->marked;
  nodes[norm(to)] = copy;
}

// A lock on either end blocks the move; the node moves with its data and time to the new key.
void MemoryFiles::rename_replace(const std::string& from, const std::string& to) {
  Node* src = find(from);
  if (!src) throw platform::FileError("The system cannot find the file specified.: '" + from + "'");
  if (locked.count(norm(to)) || locked.count(norm(from)))
    throw platform::FileError("The process cannot access the file because it is being used by another process.: '" + to + "'");
  check_writable(to);
  Node moved = *src;
  moved.name = to;
  nodes.erase(norm(from));
  nodes[norm(to)] = moved;
}

// A missing path returns false, and a folder throws instead of being removed.
bool MemoryFiles::remove_file(const std::string& p) {
  Node* n = find(p);
  if (!n) return false;
  if (n->dir) throw platform::FileError("Access is denied.: '" + p + "'");
  if (locked.count(norm(p)))
    throw platform::FileError("The process cannot access the file because it is being used by another process.: '" + p + "'");
  check_writable(p);
  nodes.erase(norm(p));
  return true;
}

// Links and folders with any child return false rather than throw.
bool MemoryFiles::remove_empty_dir(const std::string& p) {
  Node* n = find(p);
  if (!n || !n->dir || n->link) return false;
  if (!list(p).empty()) return false;
  nodes.erase(norm(p));
  return true;
}

// Lists immediate children only, using their stored spelling, in sorted order.
std::vector<std::string> MemoryFiles::list(const std::string& dir) {
  std::string d = norm(dir) + "\\";
  std::vector<std::string> out;
  for (const auto& [k, n] : nodes)
    if (k.size() > d.size() && k.compare(0, d.size(), d) == 0 && k.find('\\', d.size()) == std::string::npos)
      out.push_back(n.name.substr(n.name.find_last_of("\\/") + 1));
  std::sort(out.begin(), out.end());
  return out;
}

// Unlike put, this requires the parent folder to exist and throws on a locked target. A fresh node
// replaces any earlier one and takes the next clock tick as its time.
void MemoryFiles::write_atomic(const std::string& path, std::string_view bytes) {
  check_writable(path);
  if (!is_dir(parent_of(path))) throw platform::FileError("The system cannot find the path specified.: '" + path + "'");
  if (locked.count(norm(path)))
    throw platform::FileError("The process cannot access the file because it is being used by another process.: '" + path + "'");
  Node n;
  n.name = path;
  n.data = std::string(bytes);
  n.mtime = ++clock;
  nodes[norm(path)] = n;
}

void MemoryFiles::read_stream(const std::string& path, const std::function<void(const char*, size_t)>& sink) {
  Node* n = find(path);
  if (!n || n->dir) throw platform::FileError("The system cannot find the file specified.: '" + path + "'");
  std::string data = n->data;
  // The whole content arrives in one call, and an empty file produces no call.
  if (!data.empty()) sink(data.data(), data.size());
}

bool MemoryFiles::has_download_mark(const std::string& path) {
  Node* n = find(path);
  return n && n->marked;
}

bool MemoryFiles::remove_download_mark(const std::string& path) {
  Node* n = find(path);
  // mark_survives makes removal report false, for tests of a mark that cannot be cleared.
  if (!n || !n->marked || mark_survives) return false;
  n->marked = false;
  return true;
}

// ---- shortcuts and processes ----

void FakeShortcuts::create(const platform::ShortcutLink& link) {
  // A small file is written so existence checks see the shortcut, and the full link is remembered
  // for read.
  files_.write_atomic(link.path, "LNK " + link.target);
  made[lower_ascii(link.path)] = link;
}

platform::ShortcutLink FakeShortcuts::read(const std::string& path) {
  auto it = made.find(lower_ascii(path));
  // Fails when the file has since been removed, even though the link is still remembered.
  if (it == made.end() || !files_.is_file(path)) throw platform::ShortcutError("not found: " + path);
  return it->second;
}

// Always reports success and records the pid; the timeout is ignored.
bool FakeProcesses::terminate(uint32_t pid, std::chrono::milliseconds) {
  terminated.push_back(pid);
  running.erase(std::remove_if(running.begin(), running.end(), [&](const auto& p) { return p.pid == pid; }),
                running.end());
  return true;
}

void FakeProcesses::start_detached(const std::string& program, const std::string& cwd) {
  // start_fails lets a test force the failure path; otherwise the program and folder are only
  // recorded.
  if (start_fails) throw std::runtime_error("The system cannot find the file specified. ('" + program + "')");
  started.push_back(program + " @ " + cwd);
}

platform::ProcessResult FakeProcesses::run(const std::vector<std::string>& args, std::chrono::milliseconds) {
  runs.push_back(args);
  // Every call is recorded. Without an on_run handler the fake behaves as if the program is not
  // installed.
  if (on_run) return on_run(args);
  throw platform::ProcessNotFound("No such file or directory: '" + args.at(0) + "'");
}

// These folders exist from the start, which the cleanup tests rely on when they check that the
// Start Menu root survives.
FakeMachine::FakeMachine() {
  files.create_directories("C:\\Users\\ana\\Desktop");
  files.create_directories("C:\\Users\\ana\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs");
  files.create_directories("C:\\Users\\ana\\AppData\\Local\\Programs");
}

setup::SetupSystem FakeMachine::system() {
  // The environment map is copied into the lookup, so later changes to env need a new call to
  // system().
  auto vars = env;
  EnvLookup lookup = [vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  return setup::SetupSystem{os, lookup, registry, shortcuts, processes, files, folders, clock};
}

}  // namespace vellora::fakes
