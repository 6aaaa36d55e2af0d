/*
 * Makes input files for the conversion suites and reads their results back. Pictures come from
 * Leptonica, except GIF, which is written byte by byte. Word documents, spreadsheets, flat
 * presentations and small PDFs are built in memory. PDF output is read back through the fz wrapper
 * for a pixel's colour, a page size or an image count. Alongside these are a ZIP reader on libzip,
 * a /proc scan for running processes, and ScopedEnv, which sets an environment variable until it
 * goes out of scope. The functions share no state, apart from Leptonica's global message level,
 * which the picture helpers silence.
 */
#include "tests/support/convert_fixtures.h"

#include <leptonica/allheaders.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "services/core/types.h"
#include "services/core/zip.h"
#include "services/fz/fz.h"
#include "services/pdf/document_io.h"
#include "services/pdf/content_checks.h"
#include "services/ops/docx.h"
#include "tests/support/pdf_writer.h"

namespace vellora::fixtures {

namespace {

// A one-colour GIF written directly (this Leptonica build can't write GIF to memory). With a minimum
// code size of 7 every code is 8 bits wide as long as a clear code comes before the table grows.
Bytes solid_gif(int w, int h, unsigned rgb) {
  // The layout is header, screen size, colour table, image descriptor, LZW data in sub-blocks, and
  // trailer.
  Bytes g = "GIF89a";
  // Writes little-endian, so 300 becomes the bytes 0x2C, 0x01.
  auto u16 = [&](int v) {
    g += static_cast<char>(v & 255);
    g += static_cast<char>((v >> 8) & 255);
  };
  u16(w);
  u16(h);
  g += static_cast<char>(0xF6);  // global colour table of 128 entries
  // These are the background colour index and the pixel aspect, both zero.
  g += '\0';
  g += '\0';
  for (int i = 0; i < 128; ++i) {
    // Only entry 0 holds the colour, and every pixel below uses index 0.
    unsigned c = i == 0 ? rgb : 0;
    g += static_cast<char>((c >> 16) & 255);
    g += static_cast<char>((c >> 8) & 255);
    g += static_cast<char>(c & 255);
  }
  // The image descriptor places one image at 0,0 with the full size and no local colour table.
  g += ',';
  u16(0);
  u16(0);
  u16(w);
  u16(h);
  g += '\0';
  // A minimum code size of 7 matches the 128-entry table, which makes 128 the clear code and 129
  // the end code.
  g += static_cast<char>(7);
  std::string codes;
  // The long product keeps large sizes from overflowing int.
  long pixels = static_cast<long>(w) * h;
  // After a clear the table holds 130 entries, and each code after the first adds one. 99 more
  // codes reach 229, still below the 256 at which codes would widen to 9 bits, so each code stays
  // one byte.
  for (long i = 0; i < pixels; ++i) {
    if (i % 100 == 0) codes += static_cast<char>(128);  // clear
    codes += '\0';
  }
  codes += static_cast<char>(129);  // end of information
  // Data goes out in sub-blocks of at most 255 bytes, each with a length byte in front. A 10×10
  // image gives 102 code bytes, sent as one block.
  for (size_t at = 0; at < codes.size(); at += 255) {
    size_t n = std::min<size_t>(255, codes.size() - at);
    g += static_cast<char>(n);
    g += codes.substr(at, n);
  }
  // A zero-length block ends the image data, and ';' ends the file.
  g += '\0';
  g += ';';
  return g;
}

}  // namespace

Bytes picture(const std::string& format, int w, int h, unsigned rgb, int dpi) {
  if (format == "gif") return solid_gif(w, h, rgb);
  // Maps the format name to Leptonica's output code. Any other name throws.
  static const std::pair<const char*, int> formats[] = {{"png", IFF_PNG},   {"jpeg", IFF_JFIF_JPEG},
                                                        {"webp", IFF_WEBP}, {"tiff", IFF_TIFF_ZIP},
                                                        {"bmp", IFF_BMP},   {"gif", IFF_GIF}};
  int iff = -1;
  for (const auto& [name, code] : formats)
    if (format == name) iff = code;
  if (iff < 0) throw std::invalid_argument("unknown picture format " + format);
  // Silences Leptonica's messages. This is a process-wide setting.
  setMsgSeverity(L_SEVERITY_NONE);
  PIX* pix = pixCreate(w, h, 32);
  l_uint32 value = 0;
  composeRGBPixel((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255, &value);
  pixSetAllArbitrary(pix, value);
  // The resolution is stored only for a positive dpi. Otherwise Leptonica's default stays.
  if (dpi > 0) pixSetResolution(pix, dpi, dpi);
  l_uint8* data = nullptr;
  size_t size = 0;
  // pixWriteMem allocates the buffer. It is copied into Bytes and then freed with lept_free, and
  // the pix is destroyed before the failure check, so a throw leaks nothing.
  int fail = pixWriteMem(&data, &size, pix, iff);
  pixDestroy(&pix);
  if (fail || !data) throw std::runtime_error("cannot write " + format + " picture");
  Bytes out(reinterpret_cast<const char*>(data), size);
  lept_free(data);
  return out;
}

// Unreadable data returns a default DecodedPicture. Converting to 32 bits lets the centre pixel be
// read whatever the source depth, while size and resolution come from the original. A 5×5 picture
// is sampled at (2,2) and packed as 0xRRGGBB.
DecodedPicture decode_picture(const Bytes& data) {
  setMsgSeverity(L_SEVERITY_NONE);
  DecodedPicture d;
  PIX* pix = pixReadMem(reinterpret_cast<const l_uint8*>(data.data()), data.size());
  if (!pix) return d;
  PIX* rgb = pixConvertTo32(pix);
  d.width = pixGetWidth(pix);
  d.height = pixGetHeight(pix);
  d.xres = pixGetXRes(pix);
  l_int32 r = 0, g = 0, b = 0;
  pixGetRGBPixel(rgb, d.width / 2, d.height / 2, &r, &g, &b);
  d.centre_rgb = (static_cast<unsigned>(r) << 16) | (static_cast<unsigned>(g) << 8) | static_cast<unsigned>(b);
  pixDestroy(&rgb);
  pixDestroy(&pix);
  return d;
}

// Rendering at 72 dpi makes one pixel per PDF point. The sample lookup takes y rows by the stride
// and three bytes per pixel. Coordinates outside the rendered size throw.
unsigned page_pixel(const Bytes& pdf, int index, int x, int y) {
  fz::Doc doc = open_pdf(pdf);
  fz::Page page = doc.load_page(index);
  fz::Pixmap pix = fz::render_page(page.get(), 72);
  fz_context* c = fz::ctx();
  int w = fz_pixmap_width(c, pix.get()), h = fz_pixmap_height(c, pix.get());
  if (x < 0 || y < 0 || x >= w || y >= h) throw std::out_of_range("pixel outside the page");
  const unsigned char* s = fz_pixmap_samples(c, pix.get()) + y * fz_pixmap_stride(c, pix.get()) + x * 3;
  return (static_cast<unsigned>(s[0]) << 16) | (static_cast<unsigned>(s[1]) << 8) | s[2];
}

// Returns the page's bound width and height in points.
std::pair<float, float> page_size(const Bytes& pdf, int index) {
  fz::Doc doc = open_pdf(pdf);
  fz::Page page = doc.load_page(index);
  fz_page* p = page.get();
  fz_rect r = fz::call([&] { return fz_bound_page(fz::ctx(), p); });
  return {r.x1 - r.x0, r.y1 - r.y0};
}

int page_image_count(const Bytes& pdf, int index) {
  fz::Doc doc = open_pdf(pdf);
  return static_cast<int>(page_image_xrefs(doc, index).size());
}

// A leading form feed makes the paragraph start a new page and is removed from its text, so
// "\fSecond" becomes "Second" with a page break before it.
Bytes word_document(const std::vector<std::string>& paragraphs) {
  docx::Document doc;
  for (const auto& p : paragraphs) {
    docx::ParagraphFormat fmt;
    std::string text = p;
    if (!text.empty() && text[0] == '\f') {
      fmt.page_break_before = true;
      text = text.substr(1);
    }
    doc.add_paragraph(text, {}, fmt);
  }
  return doc.save();
}

// Column letters are 'A' plus the index, so each row uses single letters only: row 2, column 1 is
// B2.
Bytes spreadsheet(const std::vector<std::vector<std::string>>& rows) {
  std::string sheet =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
  for (size_t r = 0; r < rows.size(); ++r) {
    sheet += "<row r=\"" + std::to_string(r + 1) + "\">";
    for (size_t c = 0; c < rows[r].size(); ++c) {
      std::string ref = std::string(1, static_cast<char>('A' + c)) + std::to_string(r + 1);
      const std::string& v = rows[r][c];
      // A cell is a number only if it is non-empty and made only of digits and dots. "12.5" is
      // stored as a value, while "1,200" becomes an inline string.
      bool number = !v.empty() && v.find_first_not_of("0123456789.") == std::string::npos;
      if (number)
        sheet += "<c r=\"" + ref + "\"><v>" + v + "</v></c>";
      else
        sheet += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + v + "</t></is></c>";
    }
    sheet += "</row>";
  }
  sheet += "</sheetData></worksheet>";
  // The smallest package: content types, a root relationship to the workbook, and a workbook with
  // one sheet "Costs" whose rId1 resolves to sheet1.xml.
  FileMap files;
  files.put("[Content_Types].xml",
            R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
            R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
            R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
            R"(<Default Extension="xml" ContentType="application/xml"/>)"
            R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
            R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
            R"(</Types>)");
  files.put("_rels/.rels",
            R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
            R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
            R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
            R"(</Relationships>)");
  files.put("xl/workbook.xml",
            R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
            R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
            R"(<sheets><sheet name="Costs" sheetId="1" r:id="rId1"/></sheets></workbook>)");
  files.put("xl/_rels/workbook.xml.rels",
            R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
            R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
            R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
            R"(</Relationships>)");
  files.put("xl/worksheets/sheet1.xml", sheet);
  return write_zip(files);
}

// Returns one flat ODF XML string, not a ZIP. It has a 28 × 15.75 cm landscape page and one text
// frame per slide, named page1, page2 and so on.
std::string flat_presentation(const std::vector<std::string>& slides) {
  std::string x =
      R"(<?xml version="1.0" encoding="UTF-8"?>)"
      R"(<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0")"
      R"( xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0")"
      R"( xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0")"
      R"( xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0")"
      R"( xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0")"
      R"( xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0")"
      R"( xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0")"
      R"( office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">)"
      R"(<office:automatic-styles><style:page-layout style:name="PM1"><style:page-layout-properties)"
      R"( fo:page-width="28cm" fo:page-height="15.75cm" style:print-orientation="landscape"/></style:page-layout>)"
      R"(</office:automatic-styles><office:master-styles><style:master-page style:name="Default")"
      R"( style:page-layout-name="PM1"/></office:master-styles><office:body><office:presentation>)";
  for (size_t i = 0; i < slides.size(); ++i) {
    x += "<draw:page draw:name=\"page" + std::to_string(i + 1) + "\" draw:master-page-name=\"Default\">";
    x += R"(<draw:frame svg:x="2cm" svg:y="3cm" svg:width="24cm" svg:height="4cm"><draw:text-box><text:p>)";
    x += slides[i];
    x += "</text:p></draw:text-box></draw:frame></draw:page>";
  }
  x += "</office:presentation></office:body></office:document>";
  return x;
}

// One page with three lines from y 700 down to 580. The middle line leaves size and font to
// text_ops' defaults, and the last is red.
Bytes styled_pdf() {
  PdfWriter w;
  PdfWriter::Page page;
  page.fonts = {{"F1", w.base14_font("Helvetica")},
                {"F2", w.base14_font("Helvetica-Bold")},
                {"F3", w.base14_font("Times-Italic")}};
  page.content = text_ops({.text = "Bold heading", .x = 72, .y = 700, .size = 18, .font = "F2"}) +
                 text_ops({.text = "Plain Helvetica", .x = 72, .y = 640}) +
                 text_ops({.text = "Red italic note", .x = 72, .y = 580, .font = "F3", .color = 0xFF0000});
  w.page(page);
  return w.save();
}

// Every line uses the one Helvetica font F1 at its own position and size.
Bytes placed_text_pdf(const std::vector<PlacedText>& lines) {
  PdfWriter w;
  PdfWriter::Page page;
  page.fonts = {{"F1", w.base14_font("Helvetica")}};
  for (const auto& l : lines) page.content += text_ops({.text = l.text, .x = l.x, .y = l.y, .size = l.size});
  w.page(page);
  return w.save();
}

FileMap read_zip(const Bytes& zip) {
  zip_error_t err;
  zip_error_init(&err);
  // The buffer source does not copy or free the bytes, so zip must outlive the archive. Once the
  // archive is open, zip_close releases the source. Before that, the failure path frees it here.
  zip_source_t* src = zip_source_buffer_create(zip.data(), zip.size(), 0, &err);
  zip_t* archive = src ? zip_open_from_source(src, ZIP_RDONLY, &err) : nullptr;
  if (!archive) {
    if (src) zip_source_free(src);
    zip_error_fini(&err);
    throw std::runtime_error("not a ZIP archive");
  }
  FileMap out;
  zip_int64_t n = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
    // An entry that cannot be opened is still stored, as zero bytes of its listed size.
    zip_file_t* f = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    std::string data(st.size, '\0');
    if (f) {
      zip_fread(f, data.data(), st.size);
      zip_fclose(f);
    }
    out.put(st.name, data);
  }
  zip_close(archive);
  zip_error_fini(&err);
  return out;
}

// Scans the numeric /proc folders for a command line containing needle, with its arguments
// separated by NUL bytes. The result lists process ids.
std::vector<long> processes_mentioning(const std::string& needle) {
  std::vector<long> pids;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string line;
    try {
      std::ifstream cmd(entry.path() / "cmdline", std::ios::binary);
      line.assign(std::istreambuf_iterator<char>(cmd), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
      continue;  // the process ended while it was being read (ESRCH): it is no longer running
    }
    if (line.find(needle) == std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string s;
    std::getline(stat, s);
    // The state field follows the last ')', because a command name may itself contain ')'. In "123
    // (a) b) Z", rfind finds the ')' just before " Z", so the process is skipped as a zombie.
    size_t paren = s.rfind(')');
    if (paren != std::string::npos && paren + 2 < s.size() && s[paren + 2] == 'Z') continue;
    pids.push_back(std::stol(name));
  }
  return pids;
}

// Records whether the variable was set, and its old value, for the destructor.
ScopedEnv::ScopedEnv(const std::string& name, const std::string& value) : name_(name) {
  if (const char* old = std::getenv(name.c_str())) {
    had_ = true;
    old_ = old;
  }
  setenv(name.c_str(), value.c_str(), 1);
}

// Restores the earlier value, or removes the variable if it was not set before.
ScopedEnv::~ScopedEnv() {
  if (had_)
    setenv(name_.c_str(), old_.c_str(), 1);
  else
    unsetenv(name_.c_str());
}

}  // namespace vellora::fixtures
