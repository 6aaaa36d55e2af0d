// The offline summary of a court paper, written without any model: points from the case fields, a
// fixed set of finding patterns, a condensed "brief facts" sentence and sentences ranked by word
// frequency and legal terms. A finding prints a clause beyond its captured values only when the
// passage it was found in carries that clause's own evidence.
#pragma once

#include <string>
#include <vector>

#include "services/ai/case_fields.h"

namespace vellora::ai {

// One finding row: what the text must say, and the point built from a match and its passage.
struct FindingRow {
  const char* pattern;  // caseless, dot matches line breaks; group 1 (and 2) are the captured values
  std::string (*build)(const std::vector<std::string>& captured, const std::string& passage);
};
const std::vector<FindingRow>& _FINDING_ROWS();

bool _is_junk_sentence(const std::string& text);
std::string _slice_section(const std::string& text, const std::string& start_pattern,
                           const std::vector<std::string>& end_patterns, size_t max_len = 1800);
std::string _condense_to_sentence(const std::string& text, size_t max_words = 55);
std::vector<std::string> _find_key_findings(const std::string& text, size_t max_findings = 5);
bool _looks_like_legal_doc(const std::string& text, const CaseFields& fields);
std::vector<std::string> _structured_key_points(const std::string& text, int max_points,
                                                const CaseFieldSettings& settings = {});
std::vector<std::string> _extractive_key_points(const std::string& text, int max_points,
                                                const CaseFieldSettings& settings = {});
std::vector<std::string> _rank_sentences(const std::string& text, int max_sentences);
double _similarity(const std::string& a, const std::string& b);
int _max_points_for_length(int length_pct, int sentence_count);

extern const char* const kNoClearSummary;

}  // namespace vellora::ai
