// The reading of a court paper that both AI tools start from: its repaired text (first 80 pages), a
// headline, and the case fields of Indian court papers (court, case number, FIR, sections, parties...).
// Fields and headlines state only what the text shows: a field is absent when its evidence is, and no
// court, code, wing or document kind is filled in by default.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "services/core/types.h"
#include "services/fz/fz.h"

namespace vellora::ai {

// Field key to text, in insertion order; a key is present only when its field was found.
class CaseFields {
 public:
  bool has(const std::string& key) const;
  // The value, or "" when absent.
  std::string get(const std::string& key) const;
  void set(const std::string& key, std::string value);
  bool empty() const { return items_.empty(); }
  const std::vector<std::pair<std::string, std::string>>& items() const { return items_; }
  Value to_value() const;

 private:
  std::vector<std::pair<std::string, std::string>> items_;
};

struct CaseFieldSettings {
  // A signatory's name that papers print just before "Petitioner"; removed from the end of a found
  // petitioner. Empty: nothing is removed.
  std::string petitioner_signatory;
};

struct DocumentReading {
  std::string headline;  // never empty
  std::string pdf_title;
  int page_count = 0;
  std::string text;      // repaired text of the first 80 pages
  std::string raw_text;  // the same pages before repair
};

constexpr int kReadPages = 80;

// Throws fz::PdfError when MuPDF cannot open the bytes as a PDF.
DocumentReading extract_document_meta(const Bytes& pdf, int layout_pages = 3,
                                      const CaseFieldSettings& settings = {});

bool _looks_like_title(const std::string& text);
bool _is_weak_headline(const std::string& text);
std::string _guess_headline_from_layout(const fz::Doc& doc, int pages = 2);
std::string _guess_headline_from_text(const std::string& text);
std::string _polish_headline(const std::string& headline, const std::string& text,
                             const CaseFieldSettings& settings = {});
CaseFields _extract_case_fields(const std::string& text, const CaseFieldSettings& settings = {});

// Helpers the summary modules share.
// Every run of letters starts with a capital and goes on in lower case ("HON'BLE" -> "Hon'Ble").
std::string _title_case(const std::string& text);
// The first case number of the text in its normalised spelling, or "".
std::string _find_case_number(const std::string& text);
// Whether the paper presents itself as a status report: a line of its first 2,500 characters begins
// with "status report".
bool _is_status_report(const std::string& text);
bool _is_doc_title_line(const std::string& line);

}  // namespace vellora::ai
