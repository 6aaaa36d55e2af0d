// The list of recently opened PDFs shown on the home screen: one small JSON file per user, read from
// disk on every use. No operation raises to its caller.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "services/desktop/product_brand.h"

namespace vellora {

inline constexpr int MAX_RECENT = 20;
inline constexpr char RECENT_DIRNAME[] = "DovrinsPDFSolution";
inline constexpr char RECENT_FILE_NAME[] = "recent_files.json";

struct RecentEntry {
  std::string path;
  std::string name;
  std::string opened_at;
  long long page_count = 0;

  // The path names an existing regular file; any error counts as false.
  bool exists() const;
  bool operator==(const RecentEntry&) const = default;
};

std::filesystem::path recent_file_path();
std::filesystem::path recent_file_path(OsKind os, const EnvLookup& env);

std::vector<RecentEntry> load_entries();
void save_entries(const std::vector<RecentEntry>& entries);
void add_recent(const std::filesystem::path& pdf_path, long long page_count = 0);
void remove_recent(const std::filesystem::path& pdf_path);
void clear_recent();
std::vector<RecentEntry> list_recent(bool existing_only = false);

// Path equality of the operating system: on Windows without regard to case and with either slash,
// elsewhere exactly; repeated separators and "." components never count.
bool same_os_path(const std::string& a, const std::string& b, OsKind os = current_os());

}  // namespace vellora
