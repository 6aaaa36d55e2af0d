// Builders for the PDFs the suites need, made in code so every fault is visible in the test itself.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "services/pdf/preserve.h"

namespace vellora::fixtures {

struct LinkDef {
  int page = 0;         // 0-based page that holds the link
  int target = -1;      // 0-based target page, or -1 for an external link
  std::string uri;      // external address when target < 0
};

struct AnnotDef {
  int page = 0;
  std::string contents;  // a square annotation carrying this text
};

struct PageDef {
  std::vector<std::string> lines;  // text lines drawn in Helvetica 12 from the top left
  float width = 612, height = 792;
  int rotate = 0;
  bool image = false;     // a coloured image in the lower half
  bool scanned = false;   // the lines as a picture only, with no text layer
  float font_size = 12;
  std::string content;    // raw content operators drawn after the lines (/F1 is Helvetica)
};

// Puts Helvetica as /F1 into a resource dictionary; runs inside fz::call.
void put_helvetica_f1_c(fz_context* c, pdf_document* doc, pdf_obj* res);

// Pages described by their lines, pictures and links; PdfWriter (pdf_writer.h) writes them.
class PdfBuilder {
 public:
  PdfBuilder& page(PageDef def);
  PdfBuilder& text_page(std::vector<std::string> lines, float w = 612, float h = 792, int rotate = 0);
  PdfBuilder& blank_page(float w = 612, float h = 792);
  PdfBuilder& image_page(std::vector<std::string> lines = {});
  PdfBuilder& scanned_page(std::vector<std::string> lines);
  PdfBuilder& outline(Outline rows);
  PdfBuilder& link(LinkDef l);
  PdfBuilder& annotation(AnnotDef a);
  Bytes build() const;

 private:
  std::vector<PageDef> pages_;
  Outline outline_;
  std::vector<LinkDef> links_;
  std::vector<AnnotDef> annots_;
};

// One page per text, each page holding its text as one line.
Bytes text_pdf(const std::vector<std::string>& page_texts);
// n pages whose text is "Page {k}" (1-based) with an outline entry for every page.
Bytes numbered_pdf(int n, bool with_outline = false);

int page_count(const Bytes& pdf);
std::string page_text(const Bytes& pdf, int index);
std::vector<std::string> page_texts(const Bytes& pdf);

struct LinkInfo {
  int page;
  int target;  // -1 when external
  std::string uri;
};
std::vector<LinkInfo> links(const Bytes& pdf);
int annotation_count(const Bytes& pdf, int page);

// A temporary folder removed when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A stand-in Windows fonts folder private to this test process: "{root}/Fonts/{windows name}" links
// to a font file of the machine, WINDIR points at root, and the folder goes when the process exits.
// Suites run as many processes at once; a shared folder rewritten by one while another reads it
// fails at random.
std::filesystem::path windows_fonts_folder(
    const std::vector<std::pair<std::string, std::filesystem::path>>& windows_name_to_file);

}  // namespace vellora::fixtures
