// Value types shared by every service: dynamic option and result maps, document bytes, file maps.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace vellora {

// Options, ResultMeta and PageSpec values keep insertion order.
using Value = nlohmann::ordered_json;

// Raw bytes of a document or any file.
using Bytes = std::string;

// (current, total, status, detail)
using ProgressCb = std::function<void(long long, long long, const std::string&, const std::string&)>;

struct ToolOptions {
  Value values = Value::object();
  ProgressCb progress;  // the reserved "_progress" entry
};

// Insertion-ordered name -> bytes map; putting an existing name replaces its bytes in place.
class FileMap {
 public:
  using Entry = std::pair<std::string, Bytes>;
  void put(const std::string& name, Bytes data) {
    for (auto& e : entries_)
      if (e.first == name) {
        e.second = std::move(data);
        return;
      }
    entries_.emplace_back(name, std::move(data));
  }
  const Bytes* find(const std::string& name) const {
    for (auto& e : entries_)
      if (e.first == name) return &e.second;
    return nullptr;
  }
  bool contains(const std::string& name) const { return find(name) != nullptr; }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }
  const Entry& operator[](size_t i) const { return entries_[i]; }
  Entry& operator[](size_t i) { return entries_[i]; }

 private:
  std::vector<Entry> entries_;
};

// One bookmark: level >= 1, 1-based page.
struct OutlineRow {
  int level = 1;
  std::string title;
  int page = 1;
  bool operator==(const OutlineRow&) const = default;
};
using Outline = std::vector<OutlineRow>;

// (ok, reason)
struct Check {
  bool ok = true;
  std::string reason = "ok";
};

}  // namespace vellora
