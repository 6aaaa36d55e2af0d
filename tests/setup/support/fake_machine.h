// In-memory stand-ins for every Windows facility the setup logic uses, with Windows' rules: paths and
// registry names compare without regard to case; a file held open by a running program cannot be
// deleted or replaced; a registry key can be made to deny access.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "setup/setup_system.h"

namespace vellora::fakes {

class MemoryRegistry final : public platform::Registry {
 public:
  struct Key {
    std::string name;  // as first written
    std::vector<platform::RegValue> values;
  };
  std::map<std::string, Key> keys;  // by lower-case path
  std::set<std::string> denied;     // lower-case paths

  void deny(const std::string& key);
  // The value's text (or "<dword N>" / "<none>"), or nothing.
  std::optional<std::string> text(const std::string& key, const std::string& name);
  bool has(const std::string& key) { return key_exists(key); }

  bool key_exists(const std::string& key) override;
  void create_key(const std::string& key) override;
  void set_string(const std::string& key, const std::string& name, const std::string& text) override;
  void set_dword(const std::string& key, const std::string& name, uint32_t value) override;
  void set_none(const std::string& key, const std::string& name) override;
  std::vector<platform::RegValue> values(const std::string& key) override;
  std::optional<platform::RegValue> value(const std::string& key, const std::string& name) override;
  std::vector<std::string> subkeys(const std::string& key) override;
  bool delete_value(const std::string& key, const std::string& name) override;
  void delete_key(const std::string& key) override;

 private:
  void check(const std::string& key);
  void set(const std::string& key, platform::RegValue v);
};

class MemoryFiles final : public platform::FileOps {
 public:
  struct Node {
    bool dir = false;
    bool link = false;
    std::string name;  // full path as first written
    std::string data;
    std::optional<uint64_t> sparse_size;  // a large file without its bytes
    int64_t mtime = 0;
    bool marked = false;  // carries the download mark
  };
  std::map<std::string, Node> nodes;  // by lower-case path
  std::set<std::string> locked;       // files held by a running program (lower-case)
  std::set<std::string> unwritable;   // folders where nothing can be written (lower-case)
  bool mark_survives = false;         // the mark's stream cannot be deleted
  int64_t clock = 1000;

  void put(const std::string& path, const std::string& data, int64_t mtime = 0);
  void put_sized(const std::string& path, uint64_t size);
  void lock(const std::string& path);
  std::string data(const std::string& path);
  std::vector<std::string> all_files();

  bool exists(const std::string& p) override;
  bool is_file(const std::string& p) override;
  bool is_dir(const std::string& p) override;
  bool is_link(const std::string& p) override;
  std::optional<uint64_t> file_size(const std::string& p) override;
  void create_directories(const std::string& p) override;
  void copy_file(const std::string& from, const std::string& to) override;
  void rename_replace(const std::string& from, const std::string& to) override;
  bool remove_file(const std::string& p) override;
  bool remove_empty_dir(const std::string& p) override;
  std::vector<std::string> list(const std::string& dir) override;
  void write_atomic(const std::string& path, std::string_view bytes) override;
  void read_stream(const std::string& path, const std::function<void(const char*, size_t)>& sink) override;
  bool has_download_mark(const std::string& path) override;
  bool remove_download_mark(const std::string& path) override;

 private:
  Node* find(const std::string& p);
  void check_writable(const std::string& path);
};

class FakeShortcuts final : public platform::Shortcuts {
 public:
  explicit FakeShortcuts(MemoryFiles& files) : files_(files) {}
  bool com = true;
  int notices = 0;
  std::map<std::string, platform::ShortcutLink> made;  // by lower-case path
  bool available() override { return com; }
  void create(const platform::ShortcutLink& link) override;
  platform::ShortcutLink read(const std::string& path) override;
  void notify_associations_changed() override { ++notices; }

 private:
  MemoryFiles& files_;
};

class FakeProcesses final : public platform::Processes {
 public:
  std::vector<platform::ProcessEntry> running;
  std::vector<uint32_t> terminated;
  std::vector<std::string> started;
  std::vector<std::vector<std::string>> runs;
  // Answers a run; the default: PowerShell is missing.
  std::function<platform::ProcessResult(const std::vector<std::string>&)> on_run;
  bool start_fails = false;

  std::vector<platform::ProcessEntry> list() override { return running; }
  bool terminate(uint32_t pid, std::chrono::milliseconds) override;
  void start_detached(const std::string& program, const std::string& cwd) override;
  platform::ProcessResult run(const std::vector<std::string>& args, std::chrono::milliseconds) override;
};

class FakeFolders final : public platform::KnownFolders {
 public:
  std::optional<std::string> desktop() override { return std::nullopt; }
  std::optional<std::string> programs() override { return std::nullopt; }
};

class FakeClock final : public platform::Clock {
 public:
  platform::LocalDate date{2026, 3, 7};
  platform::LocalDate today() override { return date; }
};

// A Windows user "ana" with the usual variables, on fakes.
struct FakeMachine {
  MemoryRegistry registry;
  MemoryFiles files;
  FakeShortcuts shortcuts{files};
  FakeProcesses processes;
  FakeFolders folders;
  FakeClock clock;
  std::map<std::string, std::string> env = {{"USERPROFILE", "C:\\Users\\ana"},
                                            {"APPDATA", "C:\\Users\\ana\\AppData\\Roaming"},
                                            {"LOCALAPPDATA", "C:\\Users\\ana\\AppData\\Local"},
                                            {"USERNAME", "ana"}};
  OsKind os = OsKind::Windows;

  FakeMachine();
  setup::SetupSystem system();
};

}  // namespace vellora::fakes
