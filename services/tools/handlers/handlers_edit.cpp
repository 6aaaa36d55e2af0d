// Handlers of the editing and security tools.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "services/core/text.h"
#include "services/core/types.h"
#include "services/ops/edit.h"
#include "services/core/page_ranges.h"
#include "services/tools/processor.h"
#include "services/core/progress.h"
#include "services/ops/security_ops.h"

namespace vellora {

namespace {

std::invalid_argument not_a_number(const std::string& key, const Value& v) {
  return std::invalid_argument("The option '" + key + "' must be a number, not '" + value_text(v) + "'.");
}

// A whole number option; absent gives the default, anything unreadable (an empty text too) fails.
long long whole_option(const ToolOptions& opts, const std::string& key, long long dflt) {
  Value v = opt_get(opts, key, dflt);
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number_integer()) return v.get<long long>();
  if (v.is_number_float() && std::isfinite(v.get<double>())) return static_cast<long long>(v.get<double>());
  if (v.is_string()) {
    if (auto n = parse_page_number(text::trim_ascii(v.get<std::string>()))) return *n;
  }
  throw not_a_number(key, v);
}

double number_option(const ToolOptions& opts, const std::string& key, double dflt) {
  Value v = opt_get(opts, key, dflt);
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number()) return v.get<double>();
  if (v.is_string())
    if (auto d = read_number(v.get<std::string>())) return *d;
  throw not_a_number(key, v);
}

// A number option where missing, 0 and empty all mean the default.
double number_or_default(const ToolOptions& opts, const std::string& key, double dflt) {
  Value v = opt_get(opts, key, nullptr);
  if (v.is_null() || (v.is_string() && text::trim_ascii(v.get<std::string>()).empty())) return dflt;
  double d = number_option(opts, key, dflt);
  return d == 0 ? dflt : d;
}

// Switches of the page-number form: any non-zero number or non-empty text is on.
bool switch_option(const ToolOptions& opts, const std::string& key) {
  Value v = opt_get(opts, key, false);
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0;
  if (v.is_string()) return !v.get<std::string>().empty();
  if (v.is_array() || v.is_object()) return !v.empty();
  return false;
}

// Text option; missing or none gives the default.
std::string text_option(const ToolOptions& opts, const std::string& key, const std::string& dflt = "") {
  Value v = opt_get(opts, key, nullptr);
  if (v.is_null()) return dflt;
  return value_text(v);
}

// The first present, non-empty text among keys.
std::string first_text(const ToolOptions& opts, std::initializer_list<const char*> keys) {
  for (const char* k : keys) {
    std::string t = text_option(opts, k);
    if (!t.empty()) return t;
  }
  return "";
}

double watermark_opacity(const ToolOptions& opts) {
  Value v = opt_get(opts, "opacity", 30);
  double d = 30;
  if (v.is_number()) {
    d = v.get<double>();
  } else if (v.is_boolean()) {
    d = v.get<bool>() ? 1 : 0;
  } else if (v.is_string()) {
    d = read_number(v.get<std::string>()).value_or(30);
  }
  if (!std::isfinite(d)) d = 30;
  if (d > 1) d /= 100;
  return std::clamp(d, 0.05, 0.95);
}

std::vector<std::string> redaction_terms(const Value& raw) {
  std::vector<std::string> items;
  if (raw.is_string()) {
    std::string s = raw.get<std::string>();
    size_t start = 0;
    while (true) {
      size_t comma = s.find(',', start);
      items.push_back(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  } else if (raw.is_array()) {
    for (const auto& m : raw) items.push_back(value_text(m));
  }
  std::vector<std::string> terms;
  for (auto& t : items)
    if (!text::trim_ascii(t).empty()) terms.push_back(text::trim_ascii(t));
  return terms;
}

std::optional<std::vector<int>> uniform_pages_option(const Value& raw) {
  if (raw.is_null()) return std::nullopt;
  if (raw.is_array() && std::all_of(raw.begin(), raw.end(), [](const Value& m) { return m.is_number_integer(); }))
    return raw.get<std::vector<int>>();
  return expand_pages(raw);
}

std::optional<std::vector<int>> sign_pages_option(const Value& raw) {
  if (raw.is_null()) return std::nullopt;
  if (raw.is_string()) {
    std::string t = text::to_lower_ascii(text::trim_ascii(raw.get<std::string>()));
    if (t.empty() || t == "all") return std::nullopt;
  }
  if (raw.is_array() && std::all_of(raw.begin(), raw.end(), [](const Value& m) { return m.is_number_integer(); }))
    return raw.get<std::vector<int>>();
  return expand_pages(raw);
}

ToolResult single(const std::vector<std::string>& names, const std::string& suffix, Bytes data,
                  Value meta = Value::object()) {
  ToolResult r;
  r.outputs.put(_named(names, suffix), std::move(data));
  r.meta = std::move(meta);
  return r;
}

ToolResult _process_page_numbers(const std::vector<Bytes>& files, const std::vector<std::string>& names,
                                 ToolOptions& opts) {
  require_inputs(files, 1, "Add Page Numbers");
  PageNumberOptions o;
  o.position = text_option(opts, "position", "bottom-center");
  o.start = whole_option(opts, "start", 1);
  o.font_size = static_cast<double>(whole_option(opts, "font_size", 11));
  o.fmt = text_option(opts, "format", "numeric");
  o.font_family = text_option(opts, "font_family", "helvetica");
  o.bold = switch_option(opts, "bold");
  o.italic = switch_option(opts, "italic");
  o.margin = number_option(opts, "margin", 24);
  return single(names, "page_numbers", add_page_numbers(files[0], o, get_progress(opts)));
}

ToolResult _process_watermark(const std::vector<Bytes>& files, const std::vector<std::string>& names,
                              ToolOptions& opts) {
  require_inputs(files, 1, "Add Watermark");
  std::string text = text::trim_ascii(text_option(opts, "text", "CONFIDENTIAL"));
  if (text.empty()) text = "CONFIDENTIAL";
  return single(names, "watermark", add_watermark(files[0], text, watermark_opacity(opts), 45, 48, {}, get_progress(opts)));
}

ToolResult _process_crop(const std::vector<Bytes>& files, const std::vector<std::string>& names, ToolOptions& opts) {
  require_inputs(files, 1, "Crop PDF");
  double top = number_option(opts, "margin_top", 36), bottom = number_option(opts, "margin_bottom", 36);
  double left = number_option(opts, "margin_left", 36), right = number_option(opts, "margin_right", 36);
  return single(names, "crop", crop_pdf(files[0], top, bottom, left, right, {}, get_progress(opts)));
}

ToolResult _process_uniform_pages(const std::vector<Bytes>& files, const std::vector<std::string>& names,
                                  ToolOptions& opts) {
  require_inputs(files, 1, "Uniform Page Size");
  std::string target = text_option(opts, "target", "auto");
  if (target.empty()) target = "auto";
  std::string fit = text_option(opts, "fit_mode", "fit");
  if (fit.empty()) fit = "fit";
  auto [data, meta] =
      uniform_page_size(files[0], target, fit, uniform_pages_option(opt_get(opts, "pages")), get_progress(opts));
  return single(names, "uniform_pages", std::move(data), std::move(meta));
}

ToolResult _process_annotate(const std::vector<Bytes>& files, const std::vector<std::string>& names,
                             ToolOptions& opts) {
  require_inputs(files, 1, "Edit PDF");
  long long page = whole_option(opts, "page", 1);
  std::string text = text_option(opts, "text");
  double x = number_option(opts, "x", 72), y = number_option(opts, "y", 72);
  ProgressCb cb = get_progress(opts);
  report_pct(cb, 40, "Adding annotation…");
  int p = static_cast<int>(std::clamp<long long>(page, -1, 1LL << 30));
  Bytes out = add_text_annotation(files[0], p, text, x, y);
  report_done(cb, 100, "Annotation added");
  return single(names, "annotated", std::move(out));
}

ToolResult _process_redact(const std::vector<Bytes>& files, const std::vector<std::string>& names, ToolOptions& opts) {
  require_inputs(files, 1, "Redact PDF");
  std::vector<std::string> terms = redaction_terms(opt_get(opts, "terms", Value::array()));
  if (terms.empty())
    throw std::invalid_argument(
        "Enter one or more terms to redact (comma-separated).\nExample: confidential, secret, Aadhaar");
  return single(names, "redacted", redact_text(files[0], terms, get_progress(opts)));
}

ToolResult _process_protect(const std::vector<Bytes>& files, const std::vector<std::string>& names,
                            ToolOptions& opts) {
  require_inputs(files, 1, "Protect PDF");
  ProgressCb cb = get_progress(opts);
  report_pct(cb, 30, "Encrypting PDF…");
  Bytes out = protect_pdf(files[0], text_option(opts, "password"));
  report_done(cb, 100, "PDF protected");
  return single(names, "protected", std::move(out));
}

ToolResult _process_unlock(const std::vector<Bytes>& files, const std::vector<std::string>& names, ToolOptions& opts) {
  require_inputs(files, 1, "Unlock PDF");
  ProgressCb cb = get_progress(opts);
  report_pct(cb, 30, "Unlocking PDF…");
  Bytes out = unlock_pdf(files[0], text_option(opts, "password"));
  report_done(cb, 100, "PDF unlocked");
  return single(names, "unlocked", std::move(out));
}

ToolResult _process_digital_sign(const std::vector<Bytes>& files, const std::vector<std::string>& names,
                                 ToolOptions& opts) {
  require_inputs(files, 1, "Digital Signature");
  SignRequest req;
  req.pages = sign_pages_option(opt_get(opts, "pages"));
  for (const char* key : {"signature_image", "signature_path", "signature"}) {
    Value v = opt_get(opts, key);
    bool empty = v.is_null() || (v.is_string() && v.get<std::string>().empty()) ||
                 (v.is_binary() && v.get_binary().empty());
    if (empty) continue;
    req.signature_image = load_signature_bytes(v);
    break;
  }
  req.name = text_option(opts, "name");
  req.enrolment = first_text(opts, {"enrolment", "enrolment_number"});
  req.address = text_option(opts, "address");
  req.mobile = text_option(opts, "mobile");
  req.email = first_text(opts, {"email", "email_id"});
  std::string position = text_option(opts, "position");
  req.position = position.empty() ? "bottom-left" : position;
  req.font_size = number_or_default(opts, "font_size", 9);
  req.sig_max_width = number_or_default(opts, "sig_width", 140);
  req.sig_max_height = number_or_default(opts, "sig_height", 50);
  req.margin = number_or_default(opts, "margin", 28);
  auto [data, meta] = digital_sign_pdf(files[0], req, get_progress(opts));
  return single(names, "signed", std::move(data), std::move(meta));
}

}  // namespace

void register_edit_handlers(HandlerTable& table) {
  table["page_numbers"] = _process_page_numbers;
  table["watermark"] = _process_watermark;
  table["crop"] = _process_crop;
  table["uniform_pages"] = _process_uniform_pages;
  table["annotate"] = _process_annotate;
  table["redact"] = _process_redact;
  table["protect"] = _process_protect;
  table["unlock"] = _process_unlock;
  table["digital_sign"] = _process_digital_sign;
}

}  // namespace vellora
