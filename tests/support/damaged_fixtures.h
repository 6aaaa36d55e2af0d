// Damaged and hostile PDFs written byte by byte, so the fault each carries is exactly the one named:
// cut-off downloads, flipped bytes, a broken cross-reference table, no bytes at all, a picture renamed
// .pdf, a page tree that claims two billion pages, an outline that loops, a page 100,000 points wide,
// an outline 2,000 levels deep and a picture that declares 30000 x 30000 pixels.
#pragma once

#include <string>
#include <vector>

#include "services/core/types.h"

namespace vellora::fixtures {

// Every page of a sound corpus document shows "Damaged corpus page {k} of the filing".
inline constexpr const char* kCorpusText = "corpus page";

struct DamagedInput {
  std::string label;      // names the test case
  std::string file_name;  // the name the user gave the file
  Bytes data;
  int pages = 0;          // pages a careful reader (MuPDF's repair) finds; 0 when it finds none
  bool whole = false;     // every page it shows is there: a tool must give a whole result, not refuse
};

std::vector<std::string> damaged_input_labels();
DamagedInput damaged_input(const std::string& label);

// A PDF of the given object bodies (object k is body k-1), a correct cross-reference table and a
// trailer whose /Root is object 1.
Bytes raw_pdf(const std::vector<std::string>& objects);
// A sound three-page corpus document with a three-entry outline; `count` is the page tree's /Count
// as written, `box` each page's media box.
Bytes corpus_pdf(const std::string& count = "3", const std::string& box = "[0 0 612 792]");
// The corpus document with an outline that is one chain of `levels` items, each the only child of
// the one before.
Bytes deep_outline_pdf(int levels);
// The byte at `offset` inverted.
Bytes flip_byte(Bytes data, size_t offset);

}  // namespace vellora::fixtures
