// Reading tool options. Each handler reads its options once, at its start, into a typed request with an
// OptionReader over the tool's catalogue row. What every reader does with a value:
//
//   missing  the key is absent: the default.
//   empty    null, a text of blanks, or 0 for a number: the default where the reader is told
//            Empty::Default ("0 or empty counts as the default"); otherwise it is read like any value,
//            so null and blank text are refused by the number readers.
//   text     text(): the value as typed, never converted ("1.50" stays "1.50"); a number or truth value
//            gives its written form; null gives the default.
//   truth    truth(): a text is off when, trimmed and in lower case, it is "0", "false", "no" or empty,
//            on otherwise; true and false as they are; a number is on when its whole part is not 0;
//            anything else is refused.
//   whole    whole(): a whole JSON number, a finite number without a fraction, or a text of digits
//            (any script's digits, optional sign), as a 64-bit number: never truncated or wrapped. It must
//            lie within the option's limits: the catalogue's for a slider or number option, else the limits
//            the handler gives (by default those of a 32-bit page or count).
//   number   number(): as whole(), fractions allowed; values that are not finite are refused.
//
// A value a reader refuses fails the run, before any work, with one message naming the option:
//   "dpi" must be a whole number from 72 to 300, not '1e+30'.
#pragma once

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "services/core/types.h"

namespace vellora {

struct Tool;

enum class Empty { Read, Default };

struct Limits {
  double lo;
  double hi;
};

// Whole numbers the operations take as int (pages, counts, angles, positions).
inline constexpr Limits kIntLimits{-static_cast<double>(INT_MAX), static_cast<double>(INT_MAX)};
// Lengths in points: no PDF page side exceeds 14,400 points.
inline constexpr Limits kPointLimits{-14400, 14400};

class OptionReader {
 public:
  OptionReader(const ToolOptions& opts, const std::string& tool_id);

  bool has(const std::string& key) const;
  Value raw(const std::string& key) const;  // null when missing
  std::string text(const std::string& key, const std::string& dflt = "") const;
  bool truth(const std::string& key, bool dflt) const;
  long long whole(const std::string& key, long long dflt, Empty empty = Empty::Read, Limits limits = kIntLimits) const;
  double number(const std::string& key, double dflt, Empty empty = Empty::Read, Limits limits = kPointLimits) const;

 private:
  Limits limits_for(const std::string& key, Limits given) const;
  const ToolOptions& opts_;
  const Tool* tool_;
};

// The truth-value rule above for one value.
bool option_truth(const Value& v);
// The number a value holds (a JSON number or a numeric text), if it is finite.
std::optional<double> option_number(const Value& v);
// A list whose members are all whole JSON numbers, as pages or positions; nullopt for any other value.
// A member outside the 32-bit range is refused naming the option, never wrapped.
std::optional<std::vector<int>> whole_number_list(const Value& v, const std::string& key);
// A value typed on a command line: a text option of the tool keeps the text as typed; any other option is
// read as JSON where it parses ("[1, 0]", "true", "180"), else as text.
Value typed_option_value(const std::string& tool_id, const std::string& key, const std::string& typed);
// Redaction terms: a text is split at commas, a list taken member by member; items trimmed, blanks dropped.
std::vector<std::string> option_terms(const Value& v);

// The page-selection scope ("all", "pages", ...) trimmed and in lower case; dflt when missing or empty.
std::string option_scope(const Value& options, const std::string& dflt);
// Pages as the list the handlers take.
Value pages_value(const std::vector<int>& pages);

}  // namespace vellora
