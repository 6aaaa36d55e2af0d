/*
 * Builds multi-page PDFs from lists of lines and draws each line as real text, in Helvetica or in
 * MuPDF's built-in Noto Devanagari font. The font is chosen per line by whether the line holds any
 * Devanagari code point. court_paper_pdf appends one blank page per entry, opens an overlay on it,
 * wraps the lines and places them from the top down, then commits the overlay. After the last page
 * it may write a metadata title, then saves. The named papers are fixed line lists passed through
 * court_paper_pdf, while scanned_paper_pdf goes through the OCR fixtures instead.
 */
#include "tests/support/court_paper_fixtures.h"

#include <mupdf/ucdn.h>

#include "services/core/text.h"
#include "services/pdf/document_io.h"
#include "services/pdf/draw.h"
#include "tests/support/ocr_fixtures.h"

namespace vellora::fixtures {

namespace {

// One code point in U+0900–U+097F is enough to draw the whole line in the Devanagari font, so any
// Latin text on a mixed line is drawn in that font too.
bool has_devanagari(const std::string& s) {
  for (char32_t cp : text::code_points(s))
    if (cp >= 0x0900 && cp <= 0x097F) return true;
  return false;
}

// The font bytes are built into MuPDF and come with their length and subfont index. A null result
// means this build has none, and fz_throw raises a MuPDF error, so this must run inside fz::call.
// The font it returns is a new reference owned by the caller.
fz_font* noto_devanagari_c(fz_context* c) {
  int len = 0, sub = 0;
  const unsigned char* data = fz_lookup_noto_font(c, UCDN_SCRIPT_DEVANAGARI, 0, &len, &sub);
  if (!data) fz_throw(c, FZ_ERROR_GENERIC, "no Devanagari font in this MuPDF");
  return fz_new_font_from_memory(c, "NotoSansDevanagari", data, len, sub, 0);
}

// Appends (index -1) a 612 x 792 point page with empty resources and empty content. Only the local
// references to the page object, the resources and the buffer are dropped here.
void add_blank_page(pdf_document* doc) {
  fz::call([&] {
    fz_context* c = fz::ctx();
    pdf_obj* res = pdf_new_dict(c, doc, 1);
    fz_buffer* buf = fz_new_buffer(c, 1);
    pdf_obj* page = pdf_add_page(c, doc, fz_make_rect(0, 0, 612, 792), 0, res, buf);
    pdf_insert_page(c, doc, -1, page);
    pdf_drop_obj(c, page);
    pdf_drop_obj(c, res);
    fz_drop_buffer(c, buf);
  });
}

}  // namespace

Bytes court_paper_pdf(const std::vector<std::vector<PaperLine>>& pages, const PaperOptions& options) {
  fz::Doc doc = fz::new_pdf_document();
  pdf_document* pdf = doc.pdf();
  draw::DrawFont latin = draw::DrawFont::base14(pdf, "Helvetica");
  // The Devanagari font is loaded and embedded as a CID font for every document, even when no line
  // needs it.
  fz::Font noto(fz::call([&] { return noto_devanagari_c(fz::ctx()); }));
  draw::DrawFont hindi = draw::DrawFont::cid(pdf, noto.get());
  // Sets a 72 pt left margin and a 468 pt text width (612 minus two 72 pt margins). Baselines may
  // not pass 732.
  const double left = 72, width = 612 - 144, bottom = 792 - 60;
  for (size_t p = 0; p < pages.size(); ++p) {
    add_blank_page(pdf);
    // The overlay draws on the page just appended, whose index is p, and is committed once that
    // page's lines are drawn.
    draw::Overlay ov(pdf, static_cast<int>(p));
    double y = 72;
    for (const auto& line : pages[p]) {
      const draw::DrawFont& font = has_devanagari(line.text) ? hindi : latin;
      if (line.gap_before) y += line.size * 1.2;
      for (const auto& piece : draw::wrap_lines(font, line.text, line.size, width)) {
        y += line.size * 1.35;
        // This only ends the current line's pieces, but y stays past the limit. Every later line
        // on this page therefore breaks on its first piece, so any overflow is dropped without
        // error.
        if (y > bottom) break;  // a fixture never spills: keep page texts short enough
        ov.text(font, piece, {static_cast<float>(left), static_cast<float>(y)}, line.size, {0, 0, 0});
      }
    }
    ov.commit();
  }
  // The title goes into a fresh Info dictionary put on the trailer. The C string stays valid
  // because options outlives the call.
  if (!options.title.empty()) {
    const char* title = options.title.c_str();
    fz::call([&] {
      fz_context* c = fz::ctx();
      pdf_obj* info = pdf_dict_put_dict(c, pdf_trailer(c, pdf), PDF_NAME(Info), 2);
      pdf_dict_put_text_string(c, info, PDF_NAME(Title), title);
    });
  }
  return save_pdf(doc);
}

namespace {

// A Devanagari paragraph, placed on page two of the status report and repeated on the filler pages
// of hindi_heavy_pdf.
const char* kHindiParagraph =
    "\u0936\u093f\u0915\u093e\u092f\u0924\u0915\u0930\u094d\u0924\u093e \u0928\u0947 \u092c\u0924\u093e\u092f\u093e "
    "\u0915\u093f \u0906\u0930\u094b\u092a\u0940 \u0928\u0947 \u0928\u093f\u0935\u0947\u0936\u0915\u094b\u0902 "
    "\u0938\u0947 \u0927\u0928 \u090f\u0915\u0924\u094d\u0930 \u0915\u093f\u092f\u093e \u0914\u0930 \u0909\u0938\u0947 "
    "\u0905\u0928\u094d\u092f \u0915\u0902\u092a\u0928\u093f\u092f\u094b\u0902 \u092e\u0947\u0902 "
    "\u0938\u094d\u0925\u093e\u0928\u093e\u0902\u0924\u0930\u093f\u0924 \u0915\u093f\u092f\u093e\u0964 "
    "\u092e\u093e\u092e\u0932\u0947 \u0915\u0940 \u091c\u093e\u0902\u091a \u091c\u093e\u0930\u0940 \u0939\u0948\u0964";

// The third field of each entry is gap_before. Headings and the facts paragraph are all Latin
// text, so this page uses Helvetica only.
std::vector<PaperLine> status_report_page_one() {
  return {
      {"IN THE HIGH COURT OF DELHI AT NEW DELHI", 14},
      {"(CRIMINAL WRIT JURISDICTION)", 12},
      {"W.P.(Crl.) 123/2022", 14},
      {"IN THE MATTER OF:", 11, true},
      {"Rakesh Kumar ...Petitioner", 11},
      {"Versus", 11},
      {"Govt. of NCT of Delhi ...Respondent", 11},
      {"STATUS REPORT ON BEHALF OF THE RESPONDENT", 16, true},
      {"FIR No. 45/2020 dated 12.03.2020 U/S 420/406/120B IPC PS Economic Offences Wing", 11, true},
      {"NDOH: 15.09.2022", 11},
      {"MOST RESPECTFULLY SHOWETH:", 11, true},
      {"Brief facts of the case are that the complainant Suresh Sharma and forty other investors were allured by the "
       "accused Rajiv Malhotra to invest in a housing project promoted by M/s Skyline Homes Pvt Ltd at Gurgaon. "
       "The accused collected about Rs. 3.75 Crore from the investors with the promise of flats within three years.",
       11, true},
  };
}

std::vector<PaperLine> status_report_page_two() {
  return {
      {"Investigation conducted so far revealed that the accused diverted and misappropriated the funds of investors "
       "worth Rs. 3.75 Crore through accounts of related companies.",
       11},
      {"Accused Rajiv Malhotra was arrested on 05.06.2020 and is in judicial custody.", 11, true},
      {kHindiParagraph, 12, true},
      {"It is submitted that the investigation is in progress and the respondent shall abide by all the directions of "
       "this Hon'ble Court.",
       11, true},
      {"(Rajesh Sharma)", 11, true},
      {"Assistant Commissioner of Police", 11},
      {"Economic Offences Wing, Delhi", 11},
  };
}

}  // namespace

// A two-page paper with the default options, so no title is written.
Bytes status_report_pdf() { return court_paper_pdf({status_report_page_one(), status_report_page_two()}); }

Bytes civil_petition_pdf() {
  std::vector<PaperLine> page = {
      {"IN THE HIGH COURT OF DELHI AT NEW DELHI", 14},
      {"(CIVIL ORIGINAL JURISDICTION)", 12},
      {"W.P. (C) 567/2020", 14},
      {"IN THE MATTER OF:", 11, true},
      {"Anita Verma ...Petitioner", 11},
      {"Versus", 11},
      {"Union of India ...Respondent", 11},
      {"WRIT PETITION UNDER ARTICLE 226 OF THE CONSTITUTION OF INDIA", 14, true},
      {"MOST RESPECTFULLY SHOWETH:", 11, true},
      {"The petitioner is a retired school teacher whose pension has been withheld by the respondent without any order "
       "or notice since January 2019.",
       11, true},
      {"The petitioner made several representations to the respondent department but no reply has been received till "
       "date.",
       11, true},
      {"The action of the respondent is arbitrary, illegal and in violation of Article 14 and Article 21 of the "
       "Constitution of India.",
       11, true},
      {"PRAYER", 11, true},
      {"It is therefore prayed that this Hon'ble Court may be pleased to issue a writ of mandamus directing the "
       "respondent to release the pension of the petitioner with interest.",
       11, true},
  };
  // One all-Latin page; the Devanagari font is still embedded by court_paper_pdf.
  return court_paper_pdf({page});
}

// Two image pages built by the OCR fixtures rather than by court_paper_pdf.
Bytes scanned_paper_pdf() {
  return ocr_pdf_fixture({scanned_lines_page({"STATUS REPORT", "W.P.(Crl.) 123/2022"}),
                          scanned_lines_page({"Brief facts of the case"})},
                         100);
}

// The p == 0 case is tested first, so one page gives only the status report's first page. Zero or
// fewer gives a PDF with no pages, and two gives both status report pages.
Bytes hindi_heavy_pdf(int pages) {
  std::vector<std::vector<PaperLine>> all;
  for (int p = 0; p < pages; ++p) {
    if (p == 0) {
      all.push_back(status_report_page_one());
      continue;
    }
    if (p == pages - 1) {
      all.push_back(status_report_page_two());
      continue;
    }
    std::vector<PaperLine> page;
    // Four Devanagari paragraphs, the first with no gap above it.
    for (int k = 0; k < 4; ++k) page.push_back({kHindiParagraph, 12, k > 0});
    // The page label is 1-based; for example, p = 2 prints "Page 3".
    page.push_back({"Page " + std::to_string(p + 1) + ": the investigation into the accounts of the company and the "
                    "statements of the investors recorded under Section 161 CrPC continues.",
                    11, true});
    // Three more Devanagari paragraphs follow the English line. Anything past the bottom limit is
    // dropped by court_paper_pdf.
    for (int k = 0; k < 3; ++k) page.push_back({kHindiParagraph, 12, true});
    all.push_back(std::move(page));
  }
  return court_paper_pdf(all);
}

}  // namespace vellora::fixtures
