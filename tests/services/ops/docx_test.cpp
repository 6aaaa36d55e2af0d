/*
 * Tests the DOCX writer. Each test saves a Document, unzips the bytes with the fixture reader and
 * walks word/document.xml with pugixml. Content is built only through Document calls. The checks
 * cover the emitted run properties, paragraph styles, breaks and tabs, section page setup and
 * picture relationships.
 */
#include "services/ops/docx.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "tests/support/convert_fixtures.h"

namespace vellora::docx {
namespace {

// Holds each zip part by name plus the parsed body. parse uses ASSERT, which returns only from
// parse, so the calling test goes on and then sees empty nodes.
struct Parsed {
  FileMap parts;
  pugi::xml_document body;
};

void parse(const Bytes& docx, Parsed& out) {
  out.parts = fixtures::read_zip(docx);
  const Bytes* xml = out.parts.find("word/document.xml");
  ASSERT_NE(xml, nullptr);
  ASSERT_TRUE(out.body.load_buffer(xml->data(), xml->size()));
}

TEST(DocxWriter, RunsCarryFontInEverySlotSizeWeightAndColour) {
  Document doc;
  // w:sz is in half points, so 14 pt is written as 28. The font fills all four font slots so Latin
  // and complex-script characters both use it.
  RunStyle style{.font = "Nirmala UI", .size_pt = 14, .bold = true, .italic = false, .underline = true,
                 .color = "1565C0"};
  doc.add_paragraph({{"\u0928\u092e\u0938\u094d\u0924\u0947 court", style}, {" plain", {}}});
  Parsed p;
  parse(doc.save(), p);
  pugi::xml_node para = p.body.child("w:document").child("w:body").child("w:p");
  pugi::xml_node r1 = para.child("w:r");
  pugi::xml_node fonts = r1.child("w:rPr").child("w:rFonts");
  for (const char* slot : {"w:ascii", "w:hAnsi", "w:eastAsia", "w:cs"})
    EXPECT_STREQ(fonts.attribute(slot).value(), "Nirmala UI") << slot;
  EXPECT_TRUE(r1.child("w:rPr").child("w:b"));
  EXPECT_FALSE(r1.child("w:rPr").child("w:i"));
  EXPECT_STREQ(r1.child("w:rPr").child("w:sz").attribute("w:val").value(), "28");
  EXPECT_STREQ(r1.child("w:rPr").child("w:color").attribute("w:val").value(), "1565C0");
  EXPECT_STREQ(r1.child("w:rPr").child("w:u").attribute("w:val").value(), "single");
  EXPECT_STREQ(r1.child("w:t").text().get(), "\u0928\u092e\u0938\u094d\u0924\u0947 court");
  // A default-styled run gets no rPr. Its leading blank survives because its text is marked
  // xml:space preserve.
  pugi::xml_node r2 = r1.next_sibling("w:r");
  EXPECT_FALSE(r2.child("w:rPr"));
  EXPECT_STREQ(r2.child("w:t").attribute("xml:space").value(), "preserve");
}

TEST(DocxWriter, HeadingsBulletsBreaksAndTextThatIsNoXml) {
  Document doc;
  doc.add_heading("Summary", 0);
  doc.add_heading("Facts", 1);
  doc.add_bullet("Bail <granted> & \"noted\"");
  // The newline becomes a w:br and the tab a w:tab. The control characters are dropped, and the
  // bullet's markup characters read back unchanged after escaping.
  doc.add_paragraph("line one\nline two\tafter tab\x01\x0b");
  doc.add_page_break();
  Parsed p;
  parse(doc.save(), p);
  EXPECT_TRUE(p.parts.contains("word/styles.xml"));
  EXPECT_TRUE(p.parts.contains("word/numbering.xml"));
  std::vector<std::string> styles, texts;
  for (pugi::xml_node para : p.body.child("w:document").child("w:body").children("w:p")) {
    styles.push_back(para.child("w:pPr").child("w:pStyle").attribute("w:val").value());
    std::string t;
    for (pugi::xml_node r : para.children("w:r"))
      for (pugi::xml_node n : r.children()) {
        std::string name = n.name();
        if (name == "w:t") t += n.text().get();
        // A w:br with a type attribute is the page break.
        if (name == "w:br") t += n.attribute("w:type") ? "[page]" : "[br]";
        if (name == "w:tab") t += "[tab]";
      }
    texts.push_back(t);
  }
  EXPECT_EQ(styles, (std::vector<std::string>{"Title", "Heading1", "ListBullet", "", ""}));
  EXPECT_EQ(texts, (std::vector<std::string>{"Summary", "Facts", "Bail <granted> & \"noted\"",
                                             "line one[br]line two[tab]after tab", "[page]"}));
  const Bytes& styles_xml = *p.parts.find("word/styles.xml");
  EXPECT_NE(styles_xml.find("w:styleId=\"ListBullet\""), std::string::npos);
}

TEST(DocxWriter, SectionsKeepTheirOwnPageSetupAndPicturesAreLinked) {
  Document doc;
  doc.add_paragraph("portrait page");
  // Setup is given in points and written in twips, twenty per point, so 612 gives 12240 and a 36
  // margin gives 720. end_section puts it in a paragraph's sectPr, and set_page_setup fills the
  // final body sectPr.
  doc.end_section({.width_pt = 612, .height_pt = 792, .margin_top_pt = 36});
  doc.add_picture(fixtures::picture("png", 40, 20, 0xFF0000), 80, 40);
  doc.set_page_setup({.width_pt = 842, .height_pt = 595});
  Parsed p;
  parse(doc.save(), p);
  pugi::xml_node body = p.body.child("w:document").child("w:body");
  pugi::xml_node first = body.select_node("w:p/w:pPr/w:sectPr").node();
  ASSERT_TRUE(first);
  EXPECT_STREQ(first.child("w:pgSz").attribute("w:w").value(), "12240");
  EXPECT_STREQ(first.child("w:pgMar").attribute("w:top").value(), "720");
  pugi::xml_node last = body.last_child();
  EXPECT_STREQ(last.name(), "w:sectPr");
  EXPECT_STREQ(last.child("w:pgSz").attribute("w:orient").value(), "landscape");
  pugi::xml_node blip = body.select_node(".//a:blip").node();
  ASSERT_TRUE(blip);
  std::string rid = blip.attribute("r:embed").value();
  // Extent is in EMU, 12700 per point, so 80 points gives 1016000. The blip's id appears in the
  // relationships part, which targets media/image1.png.
  EXPECT_STREQ(body.select_node(".//wp:extent").node().attribute("cx").value(), "1016000");
  const Bytes& rels = *p.parts.find("word/_rels/document.xml.rels");
  EXPECT_NE(rels.find("Id=\"" + rid + "\""), std::string::npos);
  EXPECT_NE(rels.find("Target=\"media/image1.png\""), std::string::npos);
  ASSERT_TRUE(p.parts.contains("word/media/image1.png"));
  EXPECT_EQ(fixtures::decode_picture(*p.parts.find("word/media/image1.png")).width, 40);
  EXPECT_THROW(doc.add_picture("GIF89a...", 10, 10), std::invalid_argument);
}

}  // namespace
}  // namespace vellora::docx
