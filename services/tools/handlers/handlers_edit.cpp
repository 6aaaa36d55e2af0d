// Handlers of the editing and security tools.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "services/core/text.h"
#include "services/core/types.h"
#include "services/ops/edit.h"
#include "services/core/page_ranges.h"
#include "services/tools/options.h"
#include "services/tools/processor.h"
#include "services/tools/registration.h"
#include "services/core/progress.h"
#include "services/ops/security_ops.h"
#include "services/pdf/document_io.h"

namespace vellora {

namespace {

// Pages of uniform_pages and digital_sign: a list of whole numbers as it is, anything else through the
// page grammar (no page count).
std::vector<int> listed_pages(const Value& raw, const std::string& key) {
  // The key only labels whole_number_list's handling of the value; anything it does not accept
  // goes to expand_pages unchanged.
  if (auto list = whole_number_list(raw, key)) return *list;
  return expand_pages(raw);
}

// Only a missing value means no selection; unlike signing, "" or "all" still go through
// listed_pages.
std::optional<std::vector<int>> uniform_pages_option(const Value& raw) {
  if (raw.is_null()) return std::nullopt;
  return listed_pages(raw, "pages");
}

// Missing, blank or "all" (any case, spaces trimmed) mean no selection; anything else must be a
// list or page text.
std::optional<std::vector<int>> sign_pages_option(const Value& raw) {
  if (raw.is_null()) return std::nullopt;
  if (raw.is_string()) {
    std::string t = text::to_lower_ascii(text::trim_ascii(raw.get<std::string>()));
    if (t.empty() || t == "all") return std::nullopt;
  }
  return listed_pages(raw, "pages");
}

// Opacity: a number (a percentage above 1, a fraction up to 1); unreadable counts as 30.
double watermark_opacity(const Value& v) {
  // True counts as 1 and false as 0. A value above 1 is a percentage, so 50 gives 0.5, while 0.4
  // stays 0.4 and exactly 1 is not divided. The clamp then keeps every result within 0.05..0.95,
  // so 100 gives 0.95, false gives 0.05 and an unreadable value gives 0.3.
  double d = v.is_boolean() ? (v.get<bool>() ? 1 : 0) : option_number(v).value_or(30);
  if (d > 1) d /= 100;
  return std::clamp(d, 0.05, 0.95);
}

// Sizes of the signature block in points.
constexpr Limits kSizeLimits{0, 14400};

// Names the single output with the given suffix and carries the operation's meta, an empty object
// when none is given.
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
  OptionReader in(opts, "page_numbers");
  PageNumberOptions o;
  o.position = in.text("position", "bottom-center");
  // Start and font size are read as whole numbers; the font size is then widened to a double for
  // the operation.
  o.start = in.whole("start", 1);
  o.font_size = static_cast<double>(in.whole("font_size", 11));
  o.fmt = in.text("format", "numeric");
  o.font_family = in.text("font_family", "helvetica");
  o.bold = in.truth("bold", false);
  o.italic = in.truth("italic", false);
  // The margin defaults to 24; position, format and font family are passed on as given, without
  // checking here.
  o.margin = in.number("margin", 24);
  return single(names, "page_numbers", add_page_numbers(files[0], o, get_progress(opts)));
}

// The watermark text, trimmed and never blank, and its opacity as a fraction within 0.05..0.95.
struct WatermarkRequest {
  std::string text;
  double opacity;
};

ToolResult _process_watermark(const std::vector<Bytes>& files, const std::vector<std::string>& names,
                              ToolOptions& opts) {
  require_inputs(files, 1, "Add Watermark");
  OptionReader in(opts, "watermark");
  WatermarkRequest req{text::trim_ascii(in.text("text", "CONFIDENTIAL")), watermark_opacity(in.raw("opacity"))};
  // Text that is blank after trimming falls back to the same default as missing text.
  if (req.text.empty()) req.text = "CONFIDENTIAL";
  return single(names, "watermark",
                add_watermark(files[0], req.text, req.opacity, 45, 48, {}, get_progress(opts)));
}

// Margins to remove from each side; each defaults to 36 when absent.
struct CropRequest {
  double top, bottom, left, right;
};

ToolResult _process_crop(const std::vector<Bytes>& files, const std::vector<std::string>& names, ToolOptions& opts) {
  require_inputs(files, 1, "Crop PDF");
  OptionReader in(opts, "crop");
  CropRequest req{in.number("margin_top", 36), in.number("margin_bottom", 36), in.number("margin_left", 36),
                  in.number("margin_right", 36)};
  return single(names, "crop", crop_pdf(files[0], req.top, req.bottom, req.left, req.right, {}, get_progress(opts)));
}

struct UniformRequest {
  std::string target, fit;
  std::optional<std::vector<int>> pages;
};

ToolResult _process_uniform_pages(const std::vector<Bytes>& files, const std::vector<std::string>& names,
                                  ToolOptions& opts) {
  require_inputs(files, 1, "Uniform Page Size");
  OptionReader in(opts, "uniform_pages");
  // Empty target and fit mode fall back to "auto" and "fit", and the operation's meta is passed on
  // for uniform_summary.
  UniformRequest req{in.text("target", "auto"), in.text("fit_mode", "fit"), uniform_pages_option(in.raw("pages"))};
  if (req.target.empty()) req.target = "auto";
  if (req.fit.empty()) req.fit = "fit";
  auto [data, meta] = uniform_page_size(files[0], req.target, req.fit, req.pages, get_progress(opts));
  return single(names, "uniform_pages", std::move(data), std::move(meta));
}

// The page is 1-based and checked against the file's page count; x and y default to 72.
struct AnnotateRequest {
  int page;
  std::string text;
  double x, y;
};

ToolResult _process_annotate(const std::vector<Bytes>& files, const std::vector<std::string>& names,
                             ToolOptions& opts) {
  require_inputs(files, 1, "Edit PDF");
  OptionReader in(opts, "annotate");
  AnnotateRequest req{static_cast<int>(in.whole("page", 1)), in.text("text"), in.number("x", 72), in.number("y", 72)};
  ProgressCb cb = get_progress(opts);
  report_pct(cb, 40, "Adding annotation…");
  // A note for a page the file does not have would change nothing and still read as done.
  int pages = open_pdf(files[0]).page_count();
  // For example, page 5 of a 3-page file fails with "Page 5 is not in "x.pdf" (it has 3 pages).
  // Choose a page from 1 to 3.", and page 0 fails the same way.
  if (req.page < 1 || req.page > pages)
    throw std::invalid_argument("Page " + std::to_string(req.page) + " is not in \"" + (names.empty() ? "the PDF" : names[0]) +
                                "\" (it has " + std::to_string(pages) + (pages == 1 ? " page" : " pages") +
                                "). Choose a page from 1 to " + std::to_string(pages) + ".");
  Bytes out = add_text_annotation(files[0], req.page, req.text, req.x, req.y);
  report_done(cb, 100, "Annotation added");
  return single(names, "annotated", std::move(out));
}

ToolResult _process_redact(const std::vector<Bytes>& files, const std::vector<std::string>& names, ToolOptions& opts) {
  require_inputs(files, 1, "Redact PDF");
  OptionReader in(opts, "redact");
  // Terms are split by option_terms. With none left, the handler throws before the file is opened.
  std::vector<std::string> terms = option_terms(in.raw("terms"));
  if (terms.empty())
    throw std::invalid_argument(
        "Enter one or more terms to redact (comma-separated).\nExample: confidential, secret, Aadhaar");
  auto [data, meta] = redact_text(files[0], terms, get_progress(opts));
  return single(names, "redacted", std::move(data), std::move(meta));
}

ToolResult _process_protect(const std::vector<Bytes>& files, const std::vector<std::string>& names,
                            ToolOptions& opts) {
  require_inputs(files, 1, "Protect PDF");
  // The password is read without a default and passed to the operation as it is.
  std::string password = OptionReader(opts, "protect").text("password");
  ProgressCb cb = get_progress(opts);
  report_pct(cb, 30, "Encrypting PDF…");
  Bytes out = protect_pdf(files[0], password);
  report_done(cb, 100, "PDF protected");
  return single(names, "protected", std::move(out));
}

ToolResult _process_unlock(const std::vector<Bytes>& files, const std::vector<std::string>& names, ToolOptions& opts) {
  require_inputs(files, 1, "Unlock PDF");
  std::string password = OptionReader(opts, "unlock").text("password");
  ProgressCb cb = get_progress(opts);
  report_pct(cb, 30, "Unlocking PDF…");
  Bytes out = unlock_pdf(files[0], password);
  report_done(cb, 100, "PDF unlocked");
  return single(names, "unlocked", std::move(out));
}

// The signature image options, in the order they are tried.
const char* const kSignatureKeys[] = {"signature_image", "signature_path", "signature"};

// Missing, blank or empty: no signature image.
bool no_signature(const Value& v) {
  // An empty binary value also counts as no image, as does a string of only spaces.
  return v.is_null() || (v.is_string() && text::trim_ascii(v.get<std::string>()).empty()) ||
         (v.is_binary() && v.get_binary().empty());
}

// The first present, non-empty text among keys.
std::string first_text(const OptionReader& in, std::initializer_list<const char*> keys) {
  // Keys are tried in the order given; the first non-empty text wins, and "" means none had one.
  for (const char* k : keys) {
    std::string t = in.text(k);
    if (!t.empty()) return t;
  }
  return "";
}

ToolResult _process_digital_sign(const std::vector<Bytes>& files, const std::vector<std::string>& names,
                                 ToolOptions& opts) {
  require_inputs(files, 1, "Digital Signature");
  OptionReader in(opts, "digital_sign");
  SignRequest req;
  req.pages = sign_pages_option(in.raw("pages"));
  Value image;
  // The first key holding a real image wins, so a blank signature_image with a filled
  // signature_path uses the path.
  for (const char* key : kSignatureKeys) {
    Value v = in.raw(key);
    if (!no_signature(v)) {
      image = std::move(v);
      break;
    }
  }
  req.name = in.text("name");
  // enrolment is preferred over enrolment_number, and email over email_id.
  req.enrolment = first_text(in, {"enrolment", "enrolment_number"});
  req.address = in.text("address");
  req.mobile = in.text("mobile");
  req.email = first_text(in, {"email", "email_id"});
  std::string position = in.text("position");
  // A blank position places the block at the bottom left.
  req.position = position.empty() ? "bottom-left" : position;
  req.font_size = in.number("font_size", 9, Empty::Default);
  // The block width, height and margin are bounded by kSizeLimits; the font size has no bound
  // here.
  req.sig_max_width = in.number("sig_width", 140, Empty::Default, kSizeLimits);
  req.sig_max_height = in.number("sig_height", 50, Empty::Default, kSizeLimits);
  req.margin = in.number("margin", 28, Empty::Default, kSizeLimits);
  // The image is loaded only when some key held one; otherwise signature_image keeps its default.
  if (!image.is_null()) req.signature_image = load_signature_bytes(image);
  auto [data, meta] = digital_sign_pdf(files[0], req, get_progress(opts));
  return single(names, "signed", std::move(data), std::move(meta));
}

// The message shown when a signing selection expands to no pages.
const char* kSignError =
    "Choose which pages to sign.\n\nExamples:\n"
    "  \u2022 Single page:  2\n  \u2022 Several pages:  1,3,5\n  \u2022 A range:  2-4\n"
    "  \u2022 Mixed:  1-2,5,8-10\n\nOr set scope to Entire PDF.";

// Normaliser that turns a "terms" string into an array of the split terms. A missing or non-string
// value is left unchanged, so an array passes through as given.
void redaction_terms_list(Value& o) {
  if (!o.contains("terms") || !o["terms"].is_string()) return;
  Value terms = Value::array();
  for (const auto& t : option_terms(o["terms"])) terms.push_back(t);
  o["terms"] = terms;
}

// Selected pages must name at least one page; blank signature paths read as no image.
void sign_pages(Value& o) {
  // Scopes all, entire and whole clear the pages to null. Any other scope must expand to at least
  // one page, or kSignError is thrown, and the expanded list is written back.
  std::string scope = option_scope(o, "pages");
  if (scope == "all" || scope == "entire" || scope == "whole") {
    o["pages"] = nullptr;
  } else {
    auto pages = expand_pages(o.contains("pages") ? o["pages"] : Value());
    if (pages.empty()) throw std::invalid_argument(kSignError);
    o["pages"] = pages_value(pages);
  }
  // Blank signature options are rewritten as "", which no_signature still treats as no image when
  // the handler reads them.
  for (const char* key : kSignatureKeys)
    if (o.contains(key) && no_signature(o[key])) o[key] = "";
}

void uniform_summary(const Value& meta, const FileMap&, std::vector<std::string>& lines) {
  // A target name, when present, is shown in place of the raw target.
  std::string target = meta.contains("target_name") ? meta_read::text(meta, "target_name")
                                                    : meta_read::text(meta, "target");
  lines.push_back("Uniform size: " + target + " (" + meta_read::text(meta, "fit_mode", "fit") + ") \u2014 " +
                  meta_read::text(meta, "changed_count", "0") + " page(s) resized, " +
                  meta_read::text(meta, "unchanged_count", "0") + " already matching");
  meta_read::add_note(lines, meta);
}

void sign_summary(const Value& meta, const FileMap&, std::vector<std::string>& lines) {
  // The count prefers signed_count and otherwise uses the list size; an empty list shows a dash as
  // its preview.
  std::vector<int> signed_pages =
      meta.contains("signed_pages") ? meta_read::int_list(meta["signed_pages"]) : std::vector<int>{};
  std::string count = meta.contains("signed_count") ? meta_read::text(meta, "signed_count")
                                                    : std::to_string(signed_pages.size());
  std::string preview = signed_pages.empty() ? "\u2014" : format_pages_preview(signed_pages);
  lines.push_back("Signed " + count + " page(s): " + preview);
  // These lines appear only when the flag is exactly true, so a missing flag or any other value
  // shows nothing.
  if (meta.value("has_signature_image", false) == true)
    lines.push_back("Light-blue signature image applied (details in black)");
  if (meta_read::non_empty(meta, "detail_lines"))
    lines.push_back("Detail lines on each signed page: " + meta_read::text(meta, "detail_lines"));
  if (meta.value("preserved_toc", false) == true) lines.push_back("Bookmarks restored after save");
  meta_read::add_note(lines, meta);
}

}  // namespace

// Only redact skips the preservation check here; digital_sign also carries a normaliser, a summary
// and its text_options.
void register_edit_tools(Registrations& out) {
  out.push_back({.id = "page_numbers", .handler = _process_page_numbers});
  out.push_back({.id = "watermark", .handler = _process_watermark});
  out.push_back({.id = "crop", .handler = _process_crop});
  out.push_back({.id = "uniform_pages", .handler = _process_uniform_pages, .summary = uniform_summary});
  out.push_back({.id = "annotate", .handler = _process_annotate});
  out.push_back({.id = "redact",
                 .handler = _process_redact,
                 .normalise = redaction_terms_list,
                 .skip_preservation_check = true});
  out.push_back({.id = "protect", .handler = _process_protect});
  out.push_back({.id = "unlock", .handler = _process_unlock});
  out.push_back({.id = "digital_sign",
                 .handler = _process_digital_sign,
                 .normalise = sign_pages,
                 .summary = sign_summary,
                 .text_options = {"enrolment_number", "email_id", "signature", "signature_image", "enrolment", "email"}});
}

}  // namespace vellora
