/*
 * Builds the fixed tool catalogue once, using small factory helpers that fill in each option's
 * kind, default and range. It answers lookups over that catalogue: the category headings, a tool
 * by id, the tools outside the AI category, the categories that have at least one tool, and the
 * starting options of a form. The order of the push_back calls is the catalogue order, and every
 * lookup and filtered list keeps it. Category headings are indexed by the enum's numeric value, so
 * the heading array must follow the enum's order.
 */
#include "services/tools/tools_registry.h"

#include "services/core/number_text.h"

#include <cstdio>

namespace vellora {

namespace {

using Choices = std::vector<std::pair<std::string, std::string>>;

// The default is the first choice's value, so the choice list must not be empty, because front()
// on an empty vector is undefined. For example, rotate's angle starts as "90".
ToolOption dropdown(std::string key, std::string label, Choices choices) {
  ToolOption o{std::move(key), std::move(label), "dropdown", Value(choices.front().first), choices};
  return o;
}
// The default and the bounds are stored as given. Nothing here checks that def lies within lo..hi.
ToolOption slider(std::string key, std::string label, int def, int lo, int hi) {
  return ToolOption{std::move(key), std::move(label), "slider", Value(def), {}, lo, hi};
}
// The truth value is stored as a whole number, 1 or 0, not as a bool. The 0..100 bounds are only
// the struct's defaults.
ToolOption checkbox(std::string key, std::string label, int def) {
  return ToolOption{std::move(key), std::move(label), "checkbox", Value(def), {}, 0, 100};
}
// The default is stored as a string Value. Like checkbox, it carries the default 0..100 bounds.
ToolOption text(std::string key, std::string label, std::string def) {
  return ToolOption{std::move(key), std::move(label), "text", Value(def), {}, 0, 100};
}
// The bounds are 0..100 unless given. The crop margins take these bounds, while page_numbers'
// start passes 1..9999.
ToolOption number(std::string key, std::string label, int def, int lo = 0, int hi = 100) {
  return ToolOption{std::move(key), std::move(label), "number", Value(def), {}, lo, hi};
}

// The parameter order differs from Tool's field order: icon and color come after special here but
// sit before extensions in the struct. This brace initialiser maps each one to its field.
Tool tool(std::string id, std::string name, std::string desc, Category cat, std::vector<std::string> exts,
          bool multiple, std::optional<std::string> special, std::string icon, std::string color,
          std::vector<ToolOption> options = {}) {
  return Tool{std::move(id), std::move(name), std::move(desc), cat, std::move(icon), std::move(color),
              std::move(exts), multiple, std::move(options), std::move(special)};
}

std::vector<Tool> build_catalogue() {
  using C = Category;
  const std::vector<std::string> pdf = {"pdf"};
  const char* green = "#4CAF50";
  const char* red = "#E53935";
  const char* blue = "#1E88E5";
  const char* orange = "#FB8C00";
  const char* purple = "#8E24AA";
  const char* slate = "#546E7A";
  const char* cyan = "#00ACC1";
  // Tools given none get an empty special_ui. Several tools that set it (merge, manage_pages,
  // bookmarks, annotate, sign_annotate) have no options list at all.
  const auto none = std::nullopt;
  std::vector<Tool> t;
  // merge is one of only four tools with allow_multiple set, along with compress, image_to_pdf and
  // compare.
  t.push_back(tool("merge", "Merge PDF", "Combine PDFs \u2014 drag to set merge order", C::ORGANIZE, pdf, true,
                   "merge_reorder", "merge_type", green));
  t.push_back(tool("split", "Split PDF", "Split into separate pages", C::ORGANIZE, pdf, false, none, "content_cut",
                   green,
                   {dropdown("mode", "Mode", {{"pages", "Every page"}, {"ranges", "Page ranges"}}),
                    text("ranges", "Ranges (e.g. 1-3,5)", "1-1")}));
  t.push_back(tool("remove_pages", "Remove Pages", "Delete selected pages or ranges", C::ORGANIZE, pdf, false,
                   "page_select_remove", "delete", green, {text("pages", "Pages / ranges to delete", "")}));
  t.push_back(tool("manage_pages", "Manage Pages", "Delete or insert blank/PDF pages at any position", C::ORGANIZE,
                   pdf, false, "page_manager", "view_agenda", green));
  t.push_back(tool("extract_pages", "Extract Pages", "Extract page range as new PDF", C::ORGANIZE, pdf, false,
                   "page_select_extract", "file_copy", green, {text("ranges", "Page range (e.g. 1-3,5)", "1-1")}));
  t.push_back(tool("rotate", "Rotate PDF", "Rotate all pages", C::ORGANIZE, pdf, false, none, "rotate_right", green,
                   {dropdown("angle", "Angle", {{"90", "90\u00b0"}, {"180", "180\u00b0"}, {"270", "270\u00b0"}})}));
  t.push_back(tool("bookmarks", "PDF Bookmarks", "Name page bookmarks or import an index file", C::ORGANIZE, pdf,
                   false, "bookmark_editor", "bookmarks", green));
  t.push_back(tool("compress", "Compress PDF", "Cut size ~50% (medium) \u2014 keeps quality, OCR text & bookmarks",
                   C::OPTIMIZE, pdf, true, none, "compress", red,
                   {dropdown("level", "Level",
                             {{"medium", "Balanced (~50% smaller, recommended)"},
                              {"low", "Max compression (smaller file)"},
                              {"high", "Best quality (lighter squeeze)"}})}));
  t.push_back(tool("repair", "Repair PDF", "Fix corrupted PDFs", C::OPTIMIZE, pdf, false, none, "build", red));
  t.push_back(tool("ocr", "OCR PDF", "Make scanned PDFs searchable \u2014 whole file or selected pages/ranges",
                   C::OPTIMIZE, pdf, false, none, "document_scanner", red,
                   {dropdown("scope", "Pages to OCR", {{"all", "Entire PDF"}, {"pages", "Specific page(s) / range(s)"}}),
                    text("pages", "Page(s) / ranges (if specific)", ""),
                    dropdown("language", "Language", {{"eng", "English"}, {"hin", "Hindi"}, {"eng+hin", "English + Hindi"}}),
                    checkbox("skip_searchable", "Skip already-searchable pages", 1),
                    checkbox("force", "Force OCR every selected page", 0)}));
  t.push_back(tool("image_to_pdf", "Image to PDF", "JPG/PNG/WebP to PDF", C::CONVERT_TO,
                   {"jpg", "jpeg", "png", "gif", "bmp", "tiff", "webp"}, true, none, "image", blue));
  t.push_back(tool("word_to_pdf", "Word to PDF", "DOC/DOCX to PDF (needs MS Word)", C::CONVERT_TO, {"doc", "docx"},
                   false, none, "description", blue));
  t.push_back(tool("ppt_to_pdf", "PowerPoint to PDF", "PPT/PPTX (needs LibreOffice)", C::CONVERT_TO, {"ppt", "pptx"},
                   false, none, "slideshow", blue));
  t.push_back(tool("excel_to_pdf", "Excel to PDF", "XLS/XLSX (needs LibreOffice)", C::CONVERT_TO, {"xls", "xlsx"},
                   false, none, "table_chart", blue));
  t.push_back(tool("html_to_pdf", "HTML to PDF", "Convert HTML file to PDF", C::CONVERT_TO, {"html", "htm", "txt"},
                   false, none, "html", blue));
  t.push_back(tool("pdf_to_image", "PDF to JPG/PNG", "Export pages as images", C::CONVERT_FROM, pdf, false, none,
                   "image", orange,
                   {dropdown("format", "Format", {{"jpeg", "JPEG"}, {"png", "PNG"}}), slider("dpi", "DPI", 150, 72, 300)}));
  t.push_back(tool("pdf_to_word", "PDF to Word", "PDF to editable DOCX", C::CONVERT_FROM, pdf, false, none, "article",
                   orange));
  t.push_back(tool("pdf_to_pdfa", "PDF to PDF/A", "Archival format", C::CONVERT_FROM, pdf, false, none, "archive",
                   orange));
  t.push_back(tool("page_numbers", "Add Page Numbers", "Number every page", C::EDIT, pdf, false, none,
                   "format_list_numbered", purple,
                   {dropdown("position", "Position",
                             {{"bottom-center", "Bottom center"}, {"bottom-left", "Bottom left"},
                              {"bottom-right", "Bottom right"}, {"top-center", "Top center"},
                              {"top-left", "Top left"}, {"top-right", "Top right"}}),
                    dropdown("font_family", "Font",
                             {{"helvetica", "Helvetica"}, {"times", "Times New Roman"}, {"calibri", "Calibri"},
                              {"arial", "Arial"}, {"georgia", "Georgia"}, {"courier", "Courier"},
                              {"verdana", "Verdana"}, {"tahoma", "Tahoma"}}),
                    slider("font_size", "Font size", 11, 8, 36), checkbox("bold", "Bold", 0),
                    checkbox("italic", "Italic", 0), number("start", "Start at", 1, 1, 9999),
                    dropdown("format", "Number format", {{"numeric", "1, 2, 3"}, {"roman", "i, ii, iii"}, {"alpha", "a, b, c"}})}));
  t.push_back(tool("watermark", "Add Watermark", "Text watermark", C::EDIT, pdf, false, none, "branding_watermark",
                   purple, {text("text", "Text", "CONFIDENTIAL"), slider("opacity", "Opacity", 30, 10, 90)}));
  t.push_back(tool("crop", "Crop PDF", "Crop margins (points)", C::EDIT, pdf, false, none, "crop", purple,
                   {number("margin_top", "Top", 36), number("margin_bottom", "Bottom", 36),
                    number("margin_left", "Left", 36), number("margin_right", "Right", 36)}));
  t.push_back(tool("uniform_pages", "Uniform Page Size",
                   "Make uneven pages the same size (e.g. Letter \u2192 A4) for a consistent PDF", C::EDIT, pdf, false,
                   none, "aspect_ratio", purple,
                   {dropdown("target", "Target size",
                             {{"auto", "Auto (most common size)"}, {"first", "Match first page"}, {"a4", "A4"},
                              {"letter", "US Letter"}, {"legal", "US Legal"}, {"a3", "A3"}, {"a5", "A5"},
                              {"tabloid", "Tabloid"}}),
                    dropdown("fit_mode", "How to fit content",
                             {{"fit", "Fit (keep aspect, white margins)"}, {"fill", "Fill (cover page, may crop)"},
                              {"stretch", "Stretch (fill exactly)"}})}));
  t.push_back(tool("annotate", "Edit PDF", "Click text on the page to edit in place", C::EDIT, pdf, false,
                   "pdf_editor", "edit_note", purple));
  t.push_back(tool("sign_annotate", "Sign & Annotate",
                   "Place signature anywhere, add text, underline/highlight, zoom \u2014 saved in the PDF", C::EDIT, pdf,
                   false, "pdf_markup", "draw", purple));
  t.push_back(tool("redact", "Redact PDF", "Remove sensitive text", C::EDIT, pdf, false, none, "visibility_off",
                   purple, {text("terms", "Terms (comma-separated)", "secret")}));
  t.push_back(tool("protect", "Protect PDF", "Add password", C::SECURITY, pdf, false, none, "lock", slate,
                   {text("password", "Password", "")}));
  t.push_back(tool("unlock", "Unlock PDF", "Remove password", C::SECURITY, pdf, false, none, "lock_open", slate,
                   {text("password", "PDF password", "")}));
  t.push_back(tool("digital_sign", "Digital Signature", "Light-blue signature + black details at page foot (left)",
                   C::SECURITY, pdf, false, "digital_sign", "draw", slate,
                   {dropdown("scope", "Pages to sign", {{"pages", "Selected page(s) / range(s)"}, {"all", "Entire PDF"}}),
                    text("pages", "Page(s) / ranges", ""), text("name", "Name", ""),
                    text("enrolment", "Enrolment number", ""), text("address", "Address", ""),
                    text("mobile", "Mobile number", ""), text("email", "E-mail ID", ""),
                    text("signature_path", "Signature image path", ""),
                    dropdown("position", "Position on page",
                             {{"bottom-left", "Bottom left (foot)"}, {"bottom-center", "Bottom center (foot)"},
                              {"bottom-right", "Bottom right (foot)"}}),
                    slider("font_size", "Detail font size", 9, 7, 14)}));
  // allow_multiple lets the tool take several files. The limit of two named in the description is
  // not enforced in this catalogue.
  t.push_back(tool("compare", "Compare PDF", "Find differences (2 files)", C::SECURITY, pdf, true, none,
                   "compare_arrows", slate));
  t.push_back(tool("summarize", "AI Summarizer",
                   "Intelligent main points as a Word list (Times New Roman 14). Uses local Ollama open-source AI "
                   "when running.",
                   C::AI, pdf, false, none, "auto_awesome", cyan,
                   {slider("length_pct", "Detail level %", 50, 25, 75),
                    dropdown("use_ollama", "Use local Ollama AI",
                             {{"yes", "Yes \u2014 Ollama when available (recommended)"},
                              {"no", "No \u2014 offline structured only"}}),
                    dropdown("ollama_model", "Ollama model",
                             {{"auto", "Auto (llama3.2 if installed \u2014 recommended)"},
                              {"llama3.2", "llama3.2 \u2014 fast (recommended on 16GB PCs)"},
                              {"qwen3:8b", "qwen3:8b \u2014 stronger, slower"},
                              {"qwen3:14b", "qwen3:14b \u2014 best quality, slowest"},
                              {"mistral", "mistral"},
                              {"phi3", "phi3"}})}));
  t.push_back(tool("translate", "Translate PDF", "Translate PDF text with free Google Translate (internet required)",
                   C::AI, pdf, false, none, "translate", cyan,
                   {dropdown("source_lang", "Source language",
                             {{"auto", "Auto-detect"}, {"en", "English"}, {"hi", "Hindi"}, {"bn", "Bengali"},
                              {"ta", "Tamil"}, {"te", "Telugu"}, {"mr", "Marathi"}, {"gu", "Gujarati"},
                              {"kn", "Kannada"}, {"ml", "Malayalam"}, {"pa", "Punjabi"}, {"ur", "Urdu"},
                              {"ar", "Arabic"}, {"fr", "French"}, {"de", "German"}, {"es", "Spanish"}}),
                    dropdown("target_lang", "Target language",
                             {{"hi", "Hindi"}, {"en", "English"}, {"bn", "Bengali"}, {"ta", "Tamil"},
                              {"te", "Telugu"}, {"mr", "Marathi"}, {"gu", "Gujarati"}, {"kn", "Kannada"},
                              {"ml", "Malayalam"}, {"pa", "Punjabi"}, {"ur", "Urdu"}, {"or", "Odia"},
                              {"as", "Assamese"}, {"ne", "Nepali"}, {"ar", "Arabic"}, {"fr", "French"},
                              {"de", "German"}, {"es", "Spanish"}, {"pt", "Portuguese"}, {"it", "Italian"},
                              {"ru", "Russian"}, {"zh-CN", "Chinese (Simplified)"}, {"ja", "Japanese"},
                              {"ko", "Korean"}})}));
  return t;
}

}  // namespace

const std::vector<Category>& all_categories() {
  // The list follows the enum's declaration order, which is also the order
  // categories_for_current_channel returns.
  static const std::vector<Category> cats = {Category::ORGANIZE, Category::OPTIMIZE, Category::CONVERT_TO,
                                             Category::CONVERT_FROM, Category::EDIT, Category::SECURITY,
                                             Category::AI};
  return cats;
}

const std::string& category_value(Category c) {
  // The array is indexed by the enum's numeric value: ORGANIZE (0) gives "Organize PDF" and AI (6)
  // gives "PDF Intelligence". Adding or reordering an enum value needs the same change here.
  static const std::string names[] = {"Organize PDF", "Optimize PDF", "Convert to PDF", "Convert from PDF",
                                      "Edit PDF",     "PDF Security", "PDF Intelligence"};
  return names[static_cast<int>(c)];
}

const std::vector<Tool>& TOOLS() {
  // The vector is built once on first call and never modified afterwards, so pointers returned by
  // find_tool stay valid for the life of the program.
  static const std::vector<Tool> tools = build_catalogue();
  return tools;
}

// This is a linear scan in catalogue order and returns nullptr for an unknown id.
const Tool* find_tool(const std::string& id) {
  for (const auto& t : TOOLS())
    if (t.id == id) return &t;
  return nullptr;
}

// It returns copies of every tool except those in the AI category, which currently drops summarize
// and translate.
std::vector<Tool> ui_tools() {
  std::vector<Tool> out;
  for (const auto& t : TOOLS())
    if (t.category != Category::AI) out.push_back(t);
  return out;
}

// It scans the full TOOLS list, not ui_tools, so AI is counted as well. With the current
// catalogue, all seven categories are returned.
std::vector<Category> categories_for_current_channel() {
  std::vector<Category> out;
  for (Category c : all_categories())
    for (const auto& t : TOOLS())
      if (t.category == c) {
        out.push_back(c);
        break;
      }
  return out;
}

// Each option's key maps to its default: for split this gives {"mode": "pages", "ranges": "1-1"}.
// A tool without options gives an empty object, and a repeated key would keep its last default.
Value default_options(const Tool& tool) {
  Value v = Value::object();
  for (const auto& o : tool.options) v[o.key] = o.default_;
  return v;
}

}  // namespace vellora
