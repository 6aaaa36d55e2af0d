/*
 * Checks case-field extraction and headline rules on court papers. Full field sets are read from
 * fixture status-report and civil-petition PDFs, and single fields from short snippets after OCR
 * repair. It also covers signatory removal only when configured, headline guessing, polishing and
 * weak-title tests, and extract_document_meta's choice of headline, its 80-page read limit and its
 * error for bytes that are no PDF.
 */
#include "services/ai/case_fields.h"

#include <gtest/gtest.h>

#include "services/ai/text_prep.h"
#include "tests/support/court_paper_fixtures.h"
#include "tests/support/fixtures.h"

using namespace vellora;
using namespace vellora::ai;

namespace {

// Fields as "key=value" lines, in the map's order.
std::string dump(const CaseFields& f) {
  std::string out;
  for (const auto& [k, v] : f.items()) out += k + "=" + v + "\n";
  return out;
}

std::string field(const std::string& text, const std::string& key) {
  // Snippets go through OCR repair first, as real text does; get gives an empty string for a field
  // that was not found, which the empty expectations below rely on.
  return _extract_case_fields(_repair_ocr_text(text)).get(key);
}

}  // namespace

TEST(CaseFields, StatusReportGivesEveryFieldInOrder) {
  DocumentReading r = extract_document_meta(fixtures::status_report_pdf());
  // Fields the text does not bear are left out entirely, so the dump compares both values and
  // their order.
  CaseFields f = _extract_case_fields(r.text);
  EXPECT_EQ(dump(f),
            "court=Hon'ble High Court of Delhi\n"
            "case_no=W.P.(Crl.) 123/2022\n"
            "fir=45/2020\n"
            "fir_date=12.03.2020\n"
            "sections=U/S 420/406/120B IPC\n"
            "police_station=Economic Offences Wing\n"
            "ndoh=15.09.2022\n"
            "petitioner=Rakesh Kumar\n"
            "respondent=Govt. of NCT of Delhi\n"
            "doc_type=Status Report\n"
            "author=Asst. Commissioner of Police, Economic Offences Wing\n"
            "officer=Rajesh Sharma\n"
            "amount_mention=Rs. 3.75 Crore\n"
            "accused=Rajiv Malhotra\n"
            "company=M/s Skyline Homes Pvt Ltd\n");
}

TEST(CaseFields, CivilPetitionStaysCivilAndInventsNothing) {
  DocumentReading r = extract_document_meta(fixtures::civil_petition_pdf());
  CaseFields f = _extract_case_fields(r.text);
  // No FIR, sections, police station or other criminal field appears, since the petition names
  // none.
  EXPECT_EQ(dump(f),
            "court=Hon'ble High Court of Delhi\n"
            "case_no=W.P.(C) 567/2020\n"
            "petitioner=Anita Verma\n"
            "respondent=Union of India\n"
            "doc_type=Writ Petition\n");
  EXPECT_EQ(r.headline, "Writ Petition Under Article 226 Of The Constitution Of India");
}

TEST(CaseFields, ValuesAsWrittenWithOnlyTheirOwnEvidence) {
  // Each row gives a snippet, the field to read and the expected value, where an empty value means
  // the field must stay unset; for example 120B appears in sections only because the snippet
  // writes 120B somewhere.
  struct Case {
    std::string text, key, want;
  } cases[] = {
      // case numbers keep their kind
      {"W.P. (C) 567 / 2020", "case_no", "W.P.(C) 567/2020"},
      {"W.P.(Crl.) 1234/2021", "case_no", "W.P.(Crl.) 1234/2021"},
      {"WP (Criminal) 77/21", "case_no", "W.P.(Crl.) 77/21"},
      {"W.P.(Civil) 9/2019", "case_no", "W.P.(C) 9/2019"},
      {"CRL.M.C. 45/2020", "case_no", "CRL. M. C. 45/2020"},
      // sections: 120B only where written, the code only where written
      {"U/S 420/406/120B IPC", "sections", "U/S 420/406/120B IPC"},
      {"u/s 420/406/120 IPC", "sections", "U/S 420/406/120 IPC"},
      {"u/s 420/406/120 IPC and later 120B", "sections", "U/S 420/406/120B IPC"},
      {"u/s 302 Cr.P.C.", "sections", "U/S 302 CrPC"},
      {"u/s 302 Cr. P. C.", "sections", "U/S 302 CrPC"},
      {"booked u/s 406 for cheating", "sections", "U/S 406"},
      {"give us time", "sections", ""},
      // police station and words that only contain the letters
      {"STATUS REPORT FIR No. 12/2020 U/S 420/406 IPC PS Crime Branch\n\nNext hearing", "police_station", "Crime Branch"},
      {"perhaps this matter", "police_station", ""},
      {"STATUS REPORT FIR No. 12/2020 U/S 420/406 IPC PS Crime Branch\n\nNext hearing", "sections", "U/S 420/406 IPC"},
      // court only as named
      {"IN THE HIGH COURT OF PUNJAB AND HARYANA AT CHANDIGARH\n\nCounsel office at New Delhi", "court",
       "Hon'ble High Court of PUNJAB AND HARYANA AT CHANDIGARH"},
      {"Filed at New Delhi. The high court has held that", "court", ""},
      // respondents as named
      {"Rakesh ...Petitioner Versus Delhi Development Authority ...Respondent", "respondent",
       "Delhi Development Authority"},
      {"Versus State (NCT of Delhi) ...Respondent", "respondent", ""},
      {"Versus Govt of NCTof Delhi ...Respondent", "respondent", "Govt. of NCT of Delhi"},
      {"the Govt. of NCT of Delhi has filed", "respondent", ""},
      // author without a wing
      {"text\n(Anil Rao)\nAssistant Commissioner of Police", "author", "Asst. Commissioner of Police"},
      {"text\n(Anil Rao)\nAssistant Commissioner of Police", "officer", "Anil Rao"},
      // the fir date is the date next to the FIR
      {"Dated 01.01.2019 letter. Later FIR No. 3/2020 was registered", "fir_date", ""},
      {"FIR No. 3/2020 Dated 4,5,2020", "fir_date", "4.5.2020"},
      // amounts and names
      {"collected about Rs. 3.75 Crore", "amount_mention", "Rs. 3.75 Crore"},
      {"The accused persons were arrested", "accused", ""},
      {"accused Rajiv Malhotra (R. K. Sinha) fled", "accused", "Rajiv Malhotra (R. K. Sinha)"},
      {"Wg Cdr Arun Singh (Retd.) ...Petitioner", "petitioner", "Wg Cdr Arun Singh (Retd.)"},
      {"the petitioner is a retired officer", "petitioner", ""},
      {"complaint of applicant Shri Mohan Lal", "petitioner", "Shri Mohan Lal"},
      // kinds only from a title line
      {"This petition answers the status report filed earlier", "doc_type", ""},
      {"STATUS REPORT\nin the matter", "doc_type", "Status Report"},
  };
  // The key and snippet in the message point to the failing row.
  for (const auto& c : cases) EXPECT_EQ(field(c.text, c.key), c.want) << c.key << " of: " << c.text;
}

TEST(CaseFields, SignatoryIsRemovedOnlyWhenSet) {
  // Without settings the trailing name stays part of the petitioner.
  std::string t = _repair_ocr_text("Wg Cdr Arun Singh (Retd.) A K Mehta ...Petitioner");
  EXPECT_EQ(_extract_case_fields(t).get("petitioner"), "Wg Cdr Arun Singh (Retd.) A K Mehta");
  CaseFieldSettings s;
  s.petitioner_signatory = "A K Mehta";
  // With petitioner_signatory set to that name, only the name is cut from the end, leaving the
  // rank and suffix.
  EXPECT_EQ(_extract_case_fields(t, s).get("petitioner"), "Wg Cdr Arun Singh (Retd.)");
  EXPECT_TRUE(_extract_case_fields("").empty());
}

TEST(Headline, RulesOfTheTextGuessAndPolish) {
  // When the text opens with a STATUS REPORT title line the first argument is dropped and the case
  // number follows an em dash (U+2014).
  EXPECT_EQ(_polish_headline("anything", "STATUS REPORT\nin W.P.(Crl.) 123/2022 before the court"),
            "Status Report \u2014 W.P.(Crl.) 123/2022");
  EXPECT_EQ(_polish_headline("anything", "STATUS REPORT\nFIR No. 45/2020"), "Status Report \u2014 FIR No. 45/2020");
  // One mention of a status report inside a sentence does not make the paper one.
  EXPECT_EQ(_polish_headline("Reply Of The Respondent", "This reply answers the status report of W.P.(Crl.) 5/2021"),
            "Reply Of The Respondent");
  // With no text the guess falls back to the fixed "Document Summary".
  EXPECT_EQ(_guess_headline_from_text(""), "Document Summary");
  EXPECT_EQ(_guess_headline_from_text("COUNTER AFFIDAVIT ON BEHALF OF RESPONDENT NO. 2\nbody"),
            "Counter Affidavit On Behalf Of Respondent No. 2");
  // The case number on the next line joins the title-cased first line after an em dash.
  EXPECT_EQ(_guess_headline_from_text("in the hon'ble high court of delhi\nW.P.(Crl.) 12/2021\nmore"),
            "In The Hon'Ble High Court Of Delhi \u2014 W.P.(Crl.) 12/2021");
  // A thirteen-word lowercase line comes back unchanged, not title-cased.
  EXPECT_EQ(_guess_headline_from_text("one two three four five six seven eight nine ten eleven twelve thirteen"),
            "one two three four five six seven eight nine ten eleven twelve thirteen");
  // A letter after an apostrophe or hyphen is capitalised too, giving Hon'Ble.
  EXPECT_EQ(_title_case("HON'BLE HIGH-COURT"), "Hon'Ble High-Court");
}

TEST(Headline, WeakAndTitleTests) {
  EXPECT_TRUE(_is_weak_headline("DOCUMENTSFROMBANKSANDACCOUNTS"));
  // Both lack spaces, yet only the first counts as weak, so spacing alone does not decide.
  EXPECT_FALSE(_is_weak_headline("STATUSREPORTOFINVESTIGATION"));
  // Numbered paragraph headings and a lone party or order word are weak headlines.
  EXPECT_TRUE(_is_weak_headline("3. Facts of the case"));
  EXPECT_TRUE(_is_weak_headline("12. Grounds raised here"));
  EXPECT_TRUE(_is_weak_headline("Petitioner"));
  EXPECT_TRUE(_is_weak_headline("Order"));
  EXPECT_FALSE(_is_weak_headline("Status Report in FIR"));
  // File-name stems and names with an extension are not titles; a case number with a kind is.
  EXPECT_FALSE(_looks_like_title("scan_001"));
  EXPECT_FALSE(_looks_like_title("report.pdf"));
  EXPECT_TRUE(_looks_like_title("W.P.(Crl.) 1234/2021 Status Report"));
}

TEST(DocumentReading, MetadataTitleLayoutAndPageLimit) {
  // A usable metadata title is the headline, then polished.
  fixtures::PaperOptions titled{.title = "W.P.(Crl.) 1234/2021 Status Report"};
  // court_paper_pdf takes pages of lines, each with its text and font size.
  DocumentReading r = extract_document_meta(fixtures::court_paper_pdf({{{"Some text of the paper here.", 11}}}, titled));
  EXPECT_EQ(r.pdf_title, "W.P.(Crl.) 1234/2021 Status Report");
  EXPECT_EQ(r.headline, "W.P.(Crl.) 1234/2021 Status Report");
  // A file-name title gives way to the text and the layout: the biggest line wins.
  fixtures::PaperOptions stem{.title = "scan_001"};
  // The 18-point line outranks the 11-point numbered heading and the 9-point body, and replaces
  // the file-name title.
  r = extract_document_meta(fixtures::court_paper_pdf(
      {{{"1. Documents", 11}, {"Reply on behalf of respondent", 18}, {"small print of the body", 9}}}, stem));
  EXPECT_EQ(r.pdf_title, "scan_001");
  EXPECT_EQ(r.headline, "Reply on behalf of respondent");

  // 100 pages: all are counted, only the first 80 are read.
  std::vector<std::vector<fixtures::PaperLine>> pages;
  for (int i = 1; i <= 100; ++i) pages.push_back({{"Marker page " + std::to_string(i) + " end", 11}});
  r = extract_document_meta(fixtures::court_paper_pdf(pages));
  EXPECT_EQ(r.page_count, 100);
  // Page 80 is the last one read into raw_text, though page_count counts all 100.
  EXPECT_NE(r.raw_text.find("Marker page 80 end"), std::string::npos);
  EXPECT_EQ(r.raw_text.find("Marker page 81 end"), std::string::npos);
}

TEST(DocumentReading, BytesThatAreNoPdfFail) {
  // Bytes that do not parse as a PDF raise fz::PdfError instead of giving an empty reading.
  EXPECT_THROW(extract_document_meta("not a pdf at all"), fz::PdfError);
}
