// Page organisation: merge, split, extract, delete, insert, insert blank pages, rotate. Every
// operation takes document bytes, returns new bytes (or a file map) and carries the outline along.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "services/fz/fz.h"
#include "services/core/page_ranges.h"
#include "services/core/types.h"

namespace vellora {

// Input number `index` (0-based) of an operation could not be read: MuPDF could not open it (what() is
// MuPDF's message), or it is locked by a password. Callers that know the file names say which file.
class InputOpenError : public fz::PdfError {
 public:
  InputOpenError(size_t index, const std::string& message, bool needs_password = false)
      : fz::PdfError(message), index_(index), needs_password_(needs_password) {}
  size_t index() const { return index_; }
  bool needs_password() const { return needs_password_; }

 private:
  size_t index_;
  bool needs_password_;
};

struct PagesResult {
  Bytes bytes;
  Value meta = Value::object();  // ResultMeta
};

constexpr int MAX_BLANK_PAGES = 500;

Bytes merge_pdfs(const std::vector<Bytes>& files, const std::optional<std::vector<int>>& order = std::nullopt,
                 const ProgressCb& progress = {});
FileMap split_all_pages(const Bytes& data, const ProgressCb& progress = {});
FileMap split_by_ranges(const Bytes& data, const std::vector<PageRange>& ranges, const ProgressCb& progress = {});
// outside_note, when given, receives a sentence naming the pages of each range that lie outside the
// document (empty when every range lies inside).
FileMap extract_pages(const Bytes& data, const std::vector<PageRange>& ranges, const std::string& prefix = "extract",
                      std::string* outside_note = nullptr);

PagesResult manage_pages_remove(const Bytes& data, const std::vector<int>& pages_to_remove,
                                const ProgressCb& progress = {});
PagesResult manage_pages_insert(const Bytes& base, const std::vector<Bytes>& inserts,
                                const std::string& position = "end", long long at_page = 1,
                                const std::optional<std::vector<int>>& source_pages = std::nullopt,
                                bool keep_source_bookmarks = true);
PagesResult manage_pages_insert_blank(const Bytes& data, long long count = 1, const std::string& position = "end",
                                      long long at_page = 1, const std::string& page_size = "match");
PagesResult manage_pages(const std::vector<Bytes>& files, const std::string& mode = "remove",
                         const std::optional<std::vector<int>>& pages = std::nullopt,
                         const std::string& position = "end", long long at_page = 1, long long blank_count = 1,
                         const std::string& blank_size = "match", bool keep_source_bookmarks = true);

Bytes rotate_pdf(const Bytes& data, int angle, const std::optional<std::vector<int>>& pages = std::nullopt,
                 const ProgressCb& progress = {});

}  // namespace vellora
