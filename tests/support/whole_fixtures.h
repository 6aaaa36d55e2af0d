// Documents as other programs write them (LaTeX page trees, qpdf-protected files, cut-off downloads, manuals
// full of links, phone photos), and a reader's view of a result: qpdf's check, a render, text, links.
#pragma once

#include <string>
#include <vector>

#include "services/pdf/preserve.h"

namespace vellora::fixtures {

// `pages` text pages ("Nested page {k} of the manual ..."), hung from intermediate /Pages nodes of
// `fanout` kids each, with the media box and resources inherited from the nodes, as pdfTeX writes.
Bytes nested_tree_pdf(int pages, int fanout = 6, const Outline& outline = {});

enum class Crypt { AES256, AES128, RC4 };
const char* crypt_name(Crypt c);
// The document protected by qpdf with an owner password only: it opens without a password, but
// modification and extraction are not permitted.
Bytes restricted_pdf(const Bytes& plain, Crypt how);

// The first half of the file's bytes, as a download cut off midway.
Bytes truncated_pdf(const Bytes& pdf);

// A manual: `pages` text pages that all show one shared logo image, with internal links from every
// page to other pages (`links_per_page` each) and an outline.
Bytes manual_pdf(int pages, int links_per_page = 3);

// A two-frame TIFF: the first frame red, the second blue.
Bytes two_frame_tiff(int w, int h);
// A w x h JPEG (left half red, right half blue) carrying the EXIF orientation tag `orientation`.
Bytes exif_jpeg(int w, int h, int orientation);

// A tool run as a user starts it.
struct ToolRun {
  const char* tool;
  const char* options;  // JSON
};
// Every catalogue tool that works on one PDF, with options a user would give it (a password
// "s3cret" to unlock, "newpass" to protect).
const std::vector<ToolRun>& one_pdf_tool_runs();

// What a reader sees.
struct QpdfCheck {
  bool clean = false;   // exit status 0 and no warnings
  std::string output;
};
QpdfCheck qpdf_check(const Bytes& pdf, const std::string& password = "");
// `qpdf --show-encryption` without the lines that depend on the key.
std::string qpdf_encryption(const Bytes& pdf, const std::string& password = "");
// Pages that fail to render or render blank (1-based).
std::vector<int> unrenderable_pages(const Bytes& pdf);
// Internal links (to a page of the document) over all pages, as a reader resolves them.
int internal_link_count(const Bytes& pdf);
// Image XObjects in the file.
int image_object_count(const Bytes& pdf);

}  // namespace vellora::fixtures
