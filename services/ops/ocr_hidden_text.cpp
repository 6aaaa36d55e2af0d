/*
 * Removes invisible text strings from a page's content. read_instructions splits each decoded
 * content stream into operators, each covering a byte range that runs from the end of the previous
 * operator. drop_invisible_text follows the text render mode and its q/Q save stack through every
 * stream in order, and marks the show operators of any BT…ET block whose shows all ran in mode 3.
 * It then copies each stream again without those byte ranges. strip_invisible_text feeds it the
 * page's /Contents and installs the rewritten streams, returning the old /Contents so that
 * restore_page_contents can put it back.
 */
#include "services/ops/ocr_hidden_text.h"

#include <cstring>

namespace vellora {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0'; }
// strchr also matches the string's own terminator when c is '\0', so that case is excluded here.
bool is_delim(char c) { return std::strchr("()<>[]{}/%", c) != nullptr && c != '\0'; }

// One operator with its operands: bytes [start, end) of its stream.
struct Instr {
  size_t start = 0, end = 0;
  std::string op;
  std::vector<std::string> operands;  // raw tokens, arrays flattened
};

// Reads a content stream into instructions. False when the syntax is not understood (nothing is
// changed then).
bool read_instructions(const std::string& s, std::vector<Instr>* out) {
  const size_t n = s.size();
  // The byte where the next instruction begins: just past the previous operator, so leading
  // blanks, comments and operands fall inside it.
  size_t i = 0, start = 0;
  std::vector<std::string> operands;
  auto token_end = [&](size_t j) {
    while (j < n && !is_space(s[j]) && !is_delim(s[j])) ++j;
    return j;
  };
  while (i < n) {
    char c = s[i];
    if (is_space(c)) {
      ++i;
    } else if (c == '%') {
      while (i < n && s[i] != '\r' && s[i] != '\n') ++i;
    } else if (c == '(') {
      size_t b = i++;
      int depth = 1;
      while (i < n && depth > 0) {
        // A backslash skips the byte after it, so an escaped parenthesis does not change the
        // depth.
        if (s[i] == '\\') ++i;
        else if (s[i] == '(') ++depth;
        else if (s[i] == ')') --depth;
        ++i;
      }
      if (depth != 0) return false;
      operands.push_back(s.substr(b, i - b));
    } else if (c == '<' && i + 1 < n && s[i + 1] == '<') {
      operands.push_back("<<");
      i += 2;
    } else if (c == '>' && i + 1 < n && s[i + 1] == '>') {
      operands.push_back(">>");
      i += 2;
    } else if (c == '<') {
      size_t e = s.find('>', i);
      if (e == std::string::npos) return false;
      operands.push_back(s.substr(i, e + 1 - i));
      i = e + 1;
    } else if (c == '[' || c == ']' || c == '{' || c == '}') {
      operands.push_back(std::string(1, c));
      ++i;
    } else if (c == '/') {
      size_t e = token_end(i + 1);
      operands.push_back(s.substr(i, e - i));
      i = e;
    } else if (c == ')' || c == '>') {
      return false;
    } else {
      size_t e = token_end(i);
      std::string word = s.substr(i, e - i);
      i = e;
      // The word is never empty here, because c is neither a blank nor a delimiter.
      bool number = std::strchr("0123456789+-.", word[0]) != nullptr;
      if (number || word == "true" || word == "false" || word == "null") {
        operands.push_back(word);
        continue;
      }
      if (word == "ID") {
        // Inline picture data runs to an "EI" that stands alone between white space.
        size_t j = i + 1;
        for (;; ++j) {
          j = s.find("EI", j);
          if (j == std::string::npos) return false;
          // In "ID ..xEI.. EI", the first EI is rejected because 'x' precedes it.
          if (is_space(s[j - 1]) && (j + 2 == n || is_space(s[j + 2]))) break;
        }
        i = j + 2;
        // The picture is one instruction from its BI to its EI.
        if (out->empty() || out->back().op != "BI") return false;
        out->back().end = i;
        operands.clear();
        start = i;
        continue;
      }
      out->push_back({start, i, word, std::move(operands)});
      operands.clear();
      start = i;
    }
  }
  return true;
}

bool is_show(const std::string& op) { return op == "Tj" || op == "TJ" || op == "'" || op == "\""; }

}  // namespace

std::vector<std::string> drop_invisible_text(const std::vector<std::string>& streams, int* dropped) {
  int count = 0;
  // The mode and the save stack persist from one stream to the next, since the graphics state
  // carries across streams.
  int mode = 0;
  std::vector<int> saved;
  std::vector<std::string> out;
  for (const std::string& s : streams) {
    std::vector<Instr> instrs;
    if (!read_instructions(s, &instrs)) {
      // A stream that cannot be parsed is kept byte for byte, and its Tr and q/Q operators are not
      // followed.
      out.push_back(s);
      continue;
    }
    std::vector<bool> drop(instrs.size(), false);
    bool in_text = false;
    std::vector<size_t> shows;
    bool all_hidden = true;
    for (size_t k = 0; k < instrs.size(); ++k) {
      const Instr& in = instrs[k];
      if (in.op == "q") {
        saved.push_back(mode);
      } else if (in.op == "Q") {
        if (!saved.empty()) {
          mode = saved.back();
          saved.pop_back();
        }
      } else if (in.op == "Tr") {
        if (!in.operands.empty()) {
          try {
            // The mode is the last operand: "3 Tr" gives 3.
            mode = std::stoi(in.operands.back());
          } catch (...) {
            // An unreadable mode: treat the text as visible from here on.
            mode = 0;
          }
        }
      } else if (in.op == "BT") {
        in_text = true;
        shows.clear();
        all_hidden = true;
      } else if (in.op == "ET") {
        // "BT 3 Tr (a) Tj 0 Tr (b) Tj ET" drops nothing, because the second show is visible.
        if (in_text && all_hidden)
          for (size_t x : shows) drop[x] = true;
        in_text = false;
      } else if (in_text && is_show(in.op)) {
        shows.push_back(k);
        all_hidden = all_hidden && mode == 3;
      }
    }
    std::string r;
    size_t at = 0;
    for (size_t k = 0; k < instrs.size(); ++k) {
      if (!drop[k]) continue;
      const Instr& in = instrs[k];
      // Dropping the instruction's range also drops its string operands; the newline keeps the
      // tokens on either side apart.
      r.append(s, at, in.start - at);
      r += '\n';
      // ' and " also move to the next line (" also sets the spacings): keep that, drop the string.
      if (in.op == "'") r += "T*\n";
      if (in.op == "\"" && in.operands.size() >= 3)
        r += in.operands[0] + " Tw " + in.operands[1] + " Tc T*\n";
      at = in.end;
      ++count;
    }
    r.append(s, at, std::string::npos);
    out.push_back(std::move(r));
  }
  if (dropped) *dropped = count;
  return out;
}

namespace {

pdf_page* pdf_page_c(fz_context* c, fz_page* page) {
  pdf_page* pp = pdf_page_from_fz_page(c, page);
  if (!pp) fz_throw(c, FZ_ERROR_GENERIC, "not a PDF page");
  return pp;
}
pdf_obj* page_obj_c(fz_context* c, fz_page* page) { return pdf_page_c(c, page)->obj; }

}  // namespace

fz::Obj strip_invisible_text(fz_page* page) {
  // A reference to the old /Contents is kept so it outlives the replacement and can be returned.
  fz::Obj old(fz::call([&] {
    fz_context* c = fz::ctx();
    return pdf_keep_obj(c, pdf_dict_get(c, page_obj_c(c, page), PDF_NAME(Contents)));
  }));
  pdf_obj* contents = old.get();
  if (!contents) return {};
  const bool array = fz::call([&] { return pdf_is_array(fz::ctx(), contents); });
  const int n = array ? fz::call([&] { return pdf_array_len(fz::ctx(), contents); }) : 1;
  std::vector<std::string> streams;
  for (int i = 0; i < n; ++i) {
    fz::Buffer buf(fz::call([&]() -> fz_buffer* {
      fz_context* c = fz::ctx();
      pdf_obj* s = array ? pdf_array_get(c, contents, i) : contents;
      // A non-stream entry becomes an empty stream so that each array entry keeps its place.
      return pdf_is_stream(c, s) ? pdf_load_stream(c, s) : fz_new_buffer(c, 1);
    }));
    streams.push_back(fz::buffer_bytes(buf.get()));
  }
  int dropped = 0;
  std::vector<std::string> rewritten = drop_invisible_text(streams, &dropped);
  // With nothing dropped, the page is left untouched and the kept reference is released.
  if (dropped == 0) return {};
  fz::Obj arr(fz::call([&] {
    fz_context* c = fz::ctx();
    return pdf_new_array(c, pdf_page_c(c, page)->doc, n);
  }));
  pdf_obj* a = arr.get();
  for (const std::string& s : rewritten) {
    fz::Buffer buf = fz::buffer_from_bytes(s);
    fz_buffer* b = buf.get();
    fz::call([&] {
      fz_context* c = fz::ctx();
      // The array takes ownership of each newly added stream object.
      pdf_array_push_drop(c, a, pdf_add_stream(c, pdf_page_c(c, page)->doc, b, nullptr, 0));
    });
  }
  fz::call([&] {
    fz_context* c = fz::ctx();
    pdf_dict_put(c, page_obj_c(c, page), PDF_NAME(Contents), a);
  });
  return old;
}

void restore_page_contents(fz_page* page, const fz::Obj& contents) {
  // An empty owner means strip_invisible_text changed nothing.
  if (!contents) return;
  pdf_obj* o = contents.get();
  fz::call([&] {
    fz_context* c = fz::ctx();
    pdf_dict_put(c, page_obj_c(c, page), PDF_NAME(Contents), o);
  });
}

}  // namespace vellora
