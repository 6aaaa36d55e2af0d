// A small WordprocessingML (.docx) writer: paragraphs of styled runs, headings, bullet lists, inline
// pictures, page breaks and sections with their own page size and margins.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "services/core/types.h"

namespace vellora::docx {

struct RunStyle {
  std::string font;        // written into all four font slots (ASCII, high ANSI, East Asian, complex)
  double size_pt = 0;      // 0: the paragraph style's size
  bool bold = false;
  bool italic = false;
  bool underline = false;
  std::string color;       // "RRGGBB"; empty: automatic
  bool operator==(const RunStyle&) const = default;
};

struct Run {
  std::string text;  // UTF-8; "\n" becomes a line break, "\t" a tab
  RunStyle style;
};

enum class Align { left, center, right, justify };

struct ParagraphFormat {
  std::string style;  // style id: "" (Normal), "Title", "Heading1".."Heading3", "ListBullet"
  Align align = Align::left;
  double space_before_pt = 0;
  double space_after_pt = 0;
  double indent_left_pt = 0;
  double first_line_pt = 0;  // negative: hanging indent
  bool page_break_before = false;
};

// Page size and margins of a section, in points.
struct PageSetup {
  double width_pt = 595.3;
  double height_pt = 841.9;
  double margin_top_pt = 72;
  double margin_right_pt = 72;
  double margin_bottom_pt = 72;
  double margin_left_pt = 72;
};

class Document {
 public:
  Document();
  ~Document();
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  void add_paragraph(std::vector<Run> runs, const ParagraphFormat& fmt = {});
  void add_paragraph(const std::string& text, const RunStyle& style = {}, const ParagraphFormat& fmt = {});
  void add_heading(const std::string& text, int level);  // level 0 = Title, 1..3 = Heading1..3
  void add_bullet(const std::string& text, const RunStyle& style = {});
  // A PNG or JPEG picture in a paragraph of its own, shown at the given size.
  void add_picture(const Bytes& data, double width_pt, double height_pt, const ParagraphFormat& fmt = {});
  void add_page_break();
  // Ends the current section with this page setup; what follows starts on a new page.
  void end_section(const PageSetup& setup);
  // Page setup of the last section.
  void set_page_setup(const PageSetup& setup) { last_setup_ = setup; }
  // Font (all four slots) and size of the "Normal" style, which every other style builds on.
  void set_normal_style(const std::string& font, double size_pt);
  Bytes save() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  PageSetup last_setup_;
  std::string normal_font_;
  double normal_size_pt_ = 0;
};

// Kind of picture bytes: "png", "jpeg" or "" when neither.
std::string picture_kind(const Bytes& data);

}  // namespace vellora::docx
