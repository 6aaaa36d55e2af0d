#include "tests/support/damaged_fixtures.h"

#include <cstdio>
#include <stdexcept>

#include "tests/support/edit_fixtures.h"

namespace vellora::fixtures {

namespace {

std::string stream(const std::string& data, const std::string& dict_entries = "") {
  return "<< /Length " + std::to_string(data.size()) + dict_entries + " >>\nstream\n" + data + "\nendstream";
}

size_t offset_of(const Bytes& data, const std::string& marker, size_t delta = 0) {
  size_t at = data.find(marker);
  if (at == std::string::npos) throw std::logic_error("fixture marker missing: " + marker);
  return at + delta;
}

// Objects 1-9 of the corpus document: catalog, page tree, three pages with their content, the font.
std::vector<std::string> corpus_objects(const std::string& count, const std::string& box,
                                        const std::string& catalog_extra = "") {
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R" + catalog_extra + " >>",
                                   "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R] /Count " + count + " >>"};
  for (int k = 0; k < 3; ++k) {
    objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox " + box +
                   " /Resources << /Font << /F1 9 0 R >> >> /Contents " + std::to_string(4 + 2 * k) + " 0 R >>");
    objs.push_back(stream("BT /F1 12 Tf 72 720 Td (Damaged corpus page " + std::to_string(k + 1) +
                          " of the filing) Tj ET"));
  }
  objs.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  return objs;
}

// Outline items from object `first` on, item k pointing at page k % 3; `next_of_last` closes the
// chain (0 ends it).
std::vector<std::string> flat_outline(int first, int items, int next_of_last) {
  std::vector<std::string> objs = {"<< /Type /Outlines /First " + std::to_string(first + 1) + " 0 R /Last " +
                                   std::to_string(first + items) + " 0 R /Count " + std::to_string(items) + " >>"};
  for (int i = 1; i <= items; ++i) {
    std::string item = "<< /Title (Section " + std::to_string(i) + ") /Parent " + std::to_string(first) +
                       " 0 R /Dest [" + std::to_string(3 + 2 * ((i - 1) % 3)) + " 0 R /Fit]";
    if (i > 1) item += " /Prev " + std::to_string(first + i - 1) + " 0 R";
    if (i < items) item += " /Next " + std::to_string(first + i + 1) + " 0 R";
    else if (next_of_last) item += " /Next " + std::to_string(next_of_last) + " 0 R";
    objs.push_back(item + " >>");
  }
  return objs;
}

Bytes with_outline(int items, int next_of_last) {
  auto objs = corpus_objects("3", "[0 0 612 792]", " /Outlines 10 0 R /PageMode /UseOutlines");
  for (auto& o : flat_outline(10, items, next_of_last)) objs.push_back(o);
  return raw_pdf(objs);
}

}  // namespace

Bytes deep_outline_pdf(int levels) {
  auto objs = corpus_objects("3", "[0 0 612 792]", " /Outlines 10 0 R");
  objs.push_back("<< /Type /Outlines /First 11 0 R /Last 11 0 R /Count 1 >>");
  for (int i = 1; i <= levels; ++i) {
    int self = 10 + i;
    std::string item = "<< /Title (Level " + std::to_string(i) + ") /Parent " + std::to_string(self - 1) +
                       " 0 R /Dest [3 0 R /Fit]";
    if (i < levels) item += " /First " + std::to_string(self + 1) + " 0 R /Last " + std::to_string(self + 1) + " 0 R /Count 1";
    objs.push_back(item + " >>");
  }
  return raw_pdf(objs);
}

namespace {

// Page 2 also shows a picture that declares 30000 x 30000 RGB pixels and carries ten bytes.
Bytes declared_huge_image() {
  auto objs = corpus_objects("3", "[0 0 612 792]");
  objs[4] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 9 0 R >> "
            "/XObject << /Im1 10 0 R >> >> /Contents 6 0 R >>";
  objs[5] = stream("q 200 0 0 200 72 300 cm /Im1 Do Q BT /F1 12 Tf 72 720 Td (Damaged corpus page 2 of the filing) Tj ET");
  objs.push_back(stream(std::string(10, '\x7f'),
                        " /Type /XObject /Subtype /Image /Width 30000 /Height 30000 /ColorSpace /DeviceRGB "
                        "/BitsPerComponent 8"));
  return raw_pdf(objs);
}

Bytes tiny_png() {
  std::vector<unsigned char> rgba(8 * 8 * 4, 200);
  return png_from_rgba(8, 8, rgba);
}

}  // namespace

Bytes raw_pdf(const std::vector<std::string>& objects) {
  Bytes out = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  char line[32];
  for (size_t o : offsets) {
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

Bytes corpus_pdf(const std::string& count, const std::string& box) { return raw_pdf(corpus_objects(count, box)); }

Bytes flip_byte(Bytes data, size_t offset) {
  data.at(offset) = static_cast<char>(static_cast<unsigned char>(data[offset]) ^ 0xFF);
  return data;
}

std::vector<std::string> damaged_input_labels() {
  return {"empty",        "png",          "cut_early",    "truncated",  "flip_xref",      "flip_root",
          "flip_count",   "flip_kids",    "flip_page_obj", "broken_xref", "lying_count",   "outline_cycle",
          "huge_page_box", "deep_outline", "huge_image",  "tree_loop",   "no_pages"};
}

DamagedInput damaged_input(const std::string& label) {
  Bytes sound = with_outline(3, 0);
  if (label == "empty") return {label, "Empty Download.pdf", "", 0, false};
  if (label == "png") return {label, "Scanned Order.pdf", tiny_png(), 0, false};
  if (label == "cut_early") return {label, "Early Cut.pdf", sound.substr(0, 200), 0, false};
  // Cut inside the second page: the third page and the cross-reference table are gone.
  if (label == "truncated") return {label, "Cut Download.pdf", sound.substr(0, offset_of(sound, "5 0 obj") + 20), 1, false};
  // A digit of the third entry of the cross-reference table: MuPDF rebuilds the table on opening.
  if (label == "flip_xref") return {label, "Flipped Xref.pdf", flip_byte(sound, offset_of(sound, "xref\n", 60)), 3, true};
  // The trailer's /Root key: the file opens with no page tree at all; a repair finds all three pages.
  if (label == "flip_root") return {label, "Flipped Root.pdf", flip_byte(sound, offset_of(sound, "/Root", 1)), 3, true};
  // The page count itself: the tree says 0 pages and holds 3.
  if (label == "flip_count") return {label, "Flipped Count.pdf", flip_byte(sound, offset_of(sound, "/Count 3", 7)), 3, true};
  // The /Kids key of the page tree: no reader finds a page.
  if (label == "flip_kids") return {label, "Flipped Kids.pdf", flip_byte(sound, offset_of(sound, "/Kids", 1)), 0, false};
  // The "obj" keyword of page 2: the page object is lost, two pages remain.
  if (label == "flip_page_obj") return {label, "Flipped Page.pdf", flip_byte(sound, offset_of(sound, "5 0 obj", 4)), 2, false};
  if (label == "broken_xref") {
    // startxref points into the middle of an object.
    Bytes b = sound;
    size_t at = offset_of(b, "startxref\n", 10);
    size_t end = b.find('\n', at);
    b.replace(at, end - at, std::to_string(offset_of(b, "3 0 obj", 9)));
    return {label, "Broken Xref.pdf", b, 3, true};
  }
  if (label == "lying_count") return {label, "Lying Count.pdf", corpus_pdf("2000000000"), 3, true};
  // The last bookmark's /Next leads back to the first: tools keep the pages; the outline export may refuse.
  if (label == "outline_cycle") return {label, "Outline Loop.pdf", with_outline(3, 11), 3, false};
  if (label == "huge_page_box") return {label, "Huge Page.pdf", corpus_pdf("3", "[0 0 100000 100000]"), 3, false};
  if (label == "deep_outline") return {label, "Deep Outline.pdf", deep_outline_pdf(2000), 3, false};
  if (label == "huge_image") return {label, "Huge Picture.pdf", declared_huge_image(), 3, false};
  if (label == "tree_loop") {
    // The page tree lists itself among its kids: a reader that follows it never ends.
    auto objs = corpus_objects("3", "[0 0 612 792]");
    objs[1] = "<< /Type /Pages /Kids [3 0 R 5 0 R 2 0 R 7 0 R] /Count 3 >>";
    return {label, "Tree Loop.pdf", raw_pdf(objs), 3, true};
  }
  if (label == "no_pages") {
    // A sound file whose page tree is empty.
    return {label, "No Pages.pdf", raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}), 0,
            false};
  }
  throw std::logic_error("unknown damaged input " + label);
}

}  // namespace vellora::fixtures
