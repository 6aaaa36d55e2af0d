/*
 * Tests the offline structured summariser one rule at a time by calling its helpers directly on
 * short texts. Fixed finding rows turn matching passages into set sentences, and similar findings
 * and the limit thin the list. Other cases check the point cap per detail level, word-overlap
 * similarity, the ordered points drawn from the status-report fixture, the fallbacks for non-legal
 * and empty text, and the junk filter and one-sentence condenser.
 */
#include "services/ai/structured_summary.h"

#include <gtest/gtest.h>

#include "services/ai/case_fields.h"
#include "services/ai/text_prep.h"
#include "tests/support/court_paper_fixtures.h"

using namespace vellora;
using namespace vellora::ai;

// Each finding row, with the evidence for its fixed clauses (the Part's wording, word for word) and
// without it (only the clause its captured values support).
TEST(Findings, EveryRowWithAndWithoutItsEvidence) {
  // Each row is tried with and without its evidence. With it, the output uses the row's full fixed
  // wording; without it, only the clauses the captured values support remain, e.g. row 8 drops
  // "(alleged siphoning without board approval)" when neither "siphoning" nor the full approval
  // phrase is present.
  struct Case {
    int row;
    std::string text, want;
  } cases[] = {
      {1, "The applicant's name did not figure in the list of 312 victims among whom the deposited amount was disbursed.",
       "Applicant's name did not figure in the list of 312 victims among whom deposited funds were disbursed."},
      {1, "His name did not figure in the list of 312 victims.", "The name did not figure in the list of 312 victims."},
      {2, "The application filed by the applicant seeking release of the invested amount was dismissed by the Trial Court.",
       "Applicant's prayer for release of the alleged invested amount was dismissed by the Trial Court."},
      {2, "The application filed by the applicant seeking release was dismissed.",
       "Applicant's prayer for release was dismissed."},
      {3, "His application seeking release of his alleged invested amount was dismissed by the trial court.",
       "Applicant's prayer for release of the alleged invested amount was dismissed by the Trial Court."},
      {3, "The plea seeking release of hisalleged invested amount was dismissed.",
       "Applicant's prayer for release of the alleged invested amount was dismissed."},
      {4, "The Trial Court disbursed the amount deposited by the accused among 312 victims on pro rata basis.",
       "Trial Court disbursed the amount deposited by the accused among 312 victims on a pro-rata basis."},
      {4, "The official disbursed the amount deposited by the accused among 312 victims.",
       "The amount deposited by the accused was disbursed among 312 victims."},
      {5, "After further investigation into the claim of the applicant, a supplementary charge sheet was filed.",
       "A supplementary charge sheet was filed after further investigation into the applicant's claim."},
      {5, "A supplementary chargesheet was filed.", "A supplementary charge sheet was filed."},
      {6, "The applicant invested a sum of Rs. 5,00,000/- but the books of the company show an advance of Rs. 2,00,000/-.",
       "Applicant claims investment of Rs. 5,00,000/-; books reportedly show a lower advance figure."},
      {6, "The complainant invested a sum of Rs 5,00,000/- in the scheme.", "Investment of Rs 5,00,000/- is claimed."},
      {7, "Investigation revealed that the accused diverted and misappropriated the funds of investors worth Rs. 10.5 Crore.",
       "Investigation finds investor funds worth Rs. 10.5 Crore were diverted/misappropriated."},
      {7, "The accused misappropriated funds of investors worth Rs. 2 Lakh.",
       "Investor funds worth Rs. 2 Lakh were allegedly misappropriated."},
      {8, "Rs. 3.75 Crore were transferred to M/s Alpha Homes Pvt Ltd without board approval, siphoning the money.",
       "About Rs. 3.75 Crore was transferred to M/s Alpha Homes Pvt Ltd (alleged siphoning without board approval)."},
      {8, "Rs. 3.75 Crore were transferred to M/s Alpha Homes Pvt Ltd without",
       "About Rs. 3.75 Crore was transferred to M/s Alpha Homes Pvt Ltd."},
      {8, "Rs. 3.75 Crore were transferred to M/s Alpha Homes Pvt. Ltd. for siphoning.",
       "About Rs. 3.75 Crore was transferred to M/s Alpha Homes Pvt (alleged siphoning)."},
      {9, "During investigation, accused Rajiv Malhotra was arrested.",
       "Accused Rajiv Malhotra was arrested during investigation."},
      {9, "Then accused Rajiv Malhotra was arrested on 5 June.", "Accused Rajiv Malhotra was arrested."},
      {10, "A Memorandum of Understanding (MoU) was signed whereby he agreed to deposit Rs. 5 crore with interest @ 12% p.a.",
       "An MoU was executed agreeing to deposit about Rs. 5 crore (with interest @ 12% p.a.)."},
      {10, "A Memorandum of Understanding for Rs. 5 crore was signed.", "An MoU was executed for about Rs. 5 crore."},
      {11, "On the undertaking given in the MoU, he was granted conditional interim bail.",
       "Accused was granted conditional interim bail on the strength of the MoU undertaking."},
      {11, "He was granted conditional interim bail.", "Accused was granted conditional interim bail."},
      {12, "An embargo has been marked on the land of the project to restrain its sale.",
       "An embargo was marked on the project land restraining further sale/transfer."},
      {12, "An embargo has been marked on the land.", "An embargo was marked on the land."},
      {13, "About 400 persons, mostly Defence officers, became the members of the housing society as investors.",
       "About 400 (mostly defence officers) joined as members/investors in the housing scheme."},
      {13, "About 400 people became the members.", "About 400 joined as members."},
      {14, "Land admeasuring 12.5 acres was purchased by the company, but the remaining land was not acquired and the "
           "project was not completed.",
       "Company purchased land admeasuring 12.5 acres; remaining land was not acquired and project not completed."},
      {14, "Land admeasuring 12.5 acres was purchased in 2015.", "Land admeasuring 12.5 acres was purchased."},
  };
  // Fourteen rows, matching the row numbers the cases cover.
  ASSERT_EQ(_FINDING_ROWS().size(), 14u);
  // A limit of 5 leaves room, so each text must yield exactly its one finding and nothing else.
  for (const auto& c : cases)
    EXPECT_EQ(_find_key_findings(c.text, 5), std::vector<std::string>{c.want}) << "row " << c.row << ": " << c.text;
}

TEST(Findings, SimilarFindingsKeepTheFirstAndTheLimitHolds) {
  // Rows 2 and 3 give the same point for one passage: only the first is kept.
  std::string t = "The application filed by the applicant seeking release of his alleged invested amount was dismissed.";
  EXPECT_EQ(_find_key_findings(t, 5).size(), 1u);
  // Three separate findings: a limit of 2 caps the count at 2, and a limit of 5 keeps all 3.
  std::string many = "He was granted conditional interim bail. An embargo has been marked on the land. "
                     "A supplementary charge sheet was filed.";
  EXPECT_EQ(_find_key_findings(many, 2).size(), 2u);
  EXPECT_EQ(_find_key_findings(many, 5).size(), 3u);
}

TEST(Points, NumberPerDetailLevel) {
  struct Case {
    // Cases are level, sentence count and expected cap. With no sentences, level 30 gives 6 and
    // levels 55 and 56 give 9. Level 50 gives 9 for 10 sentences but 4 for 3, and level 75 gives
    // 12 for 40 sentences but 4 for 2.
    int level, sentences, want;
  } cases[] = {{50, 10, 9}, {50, 3, 4}, {75, 40, 12}, {25, 100, 6}, {75, 2, 4}, {30, 0, 6}, {55, 0, 9}, {56, 0, 9}};
  for (const auto& c : cases)
    EXPECT_EQ(_max_points_for_length(c.level, c.sentences), c.want) << c.level << "/" << c.sentences;
}

TEST(Points, Similarity) {
  // Shared words over the union of the word sets: "a b c" and "b c d" share 2 of 4 words, giving
  // 0.5. Word order is ignored, and an empty side gives 0.
  EXPECT_DOUBLE_EQ(_similarity("a b c", "b c d"), 0.5);
  EXPECT_DOUBLE_EQ(_similarity("", "a"), 0.0);
  EXPECT_DOUBLE_EQ(_similarity("x y", "y x"), 1.0);
}

TEST(Points, StatusReportInOrder) {
  DocumentReading r = extract_document_meta(fixtures::status_report_pdf());
  // The limit is 9 but 8 points come back. The order runs from the title line through parties,
  // related case, facts, the finding, the arrest and the signatory to the next hearing date.
  std::vector<std::string> points = _structured_key_points(r.text, 9);
  EXPECT_EQ(points,
            (std::vector<std::string>{
                "Status Report in W.P.(Crl.) 123/2022 before the Hon'ble High Court of Delhi.",
                "Parties: Rakesh Kumar (Petitioner) vs Govt. of NCT of Delhi (Respondent).",
                "Related criminal case: FIR No. 45/2020 dated 12.03.2020; U/S 420/406/120B IPC; PS Economic Offences "
                "Wing.",
                "Brief facts: Investors were allegedly allured by Rajiv Malhotra into a housing project through M/s "
                "Skyline Homes Pvt Ltd; about Rs. 3.75 Crore was collected; deposits were allegedly misappropriated.",
                "Investigation finds investor funds worth Rs. 3.75 Crore were diverted/misappropriated.",
                "Accused Rajiv Malhotra was arrested.",
                "Submitted by Rajesh Sharma, Asst. Commissioner of Police, Economic Offences Wing.",
                "Next date of hearing (NDOH): 15.09.2022.",
            }));
  // A smaller limit keeps the first points.
  EXPECT_EQ(_structured_key_points(r.text, 4).size(), 4u);
}

TEST(Points, FactsTemplateNeedsItsEvidence) {
  // "investigation" is no investment, and a paper without allurement gets its own facts condensed.
  std::string t =
      "STATUS REPORT\nFIR No. 9/2021\nBrief facts of the case are that the complainant Mohan Das reported the theft "
      "of his car from the parking of M/s Orbit Malls Pvt Ltd and the investigation of the land records began.\n"
      "PRAYER\nIt is prayed that the matter be listed.";
  // The paper mentions investigation and land but no allurement, so the facts template must not
  // fire.
  std::vector<std::string> points = _structured_key_points(t, 9);
  ASSERT_GE(points.size(), 2u);
  bool facts = false;
  for (const auto& p : points) {
    EXPECT_EQ(p.find("allured"), std::string::npos) << p;
    EXPECT_EQ(p.find("housing"), std::string::npos) << p;
    // The facts point keeps the paper's own clause after "Brief facts of the case", capitalised,
    // in place of the template.
    if (p.rfind("Brief facts: Are that the complainant Mohan Das reported the theft", 0) == 0) facts = true;
  }
  std::string all;
  for (const auto& p : points) all += p + "\n";
  EXPECT_TRUE(facts) << all;
}

TEST(Points, NonLegalTextGetsRankedSentencesAndEmptyTextTheFixedPoint) {
  std::string t =
      "The garden needs water every morning during the summer months.\n"
      "Roses and jasmine grow well in the warm climate of the region.\n"
      "The gardener trims the hedges once a month before the rains arrive.";
  // The extracted fields feed the legal-document check, which rejects the gardening text.
  CaseFields f = _extract_case_fields(t);
  EXPECT_FALSE(_looks_like_legal_doc(t, f));
  std::vector<std::string> points = _structured_key_points(t, 9);
  // Non-legal text gets the ranked sentences of the prepared text, here all three.
  EXPECT_EQ(points, _rank_sentences(_prepare_text_for_summary(t), 9));
  EXPECT_EQ(points.size(), 3u);
  // Empty text and text of only numbers and dashes both give the single fixed point
  // kNoClearSummary.
  EXPECT_EQ(_structured_key_points("", 9), std::vector<std::string>{kNoClearSummary});
  EXPECT_EQ(_structured_key_points("12 34 -- 56", 9), std::vector<std::string>{kNoClearSummary});
}

TEST(Points, GluedSentencesRankLow) {
  // The middle sentence has words glued together. Ranking with a limit of 1 must pick the first
  // sentence over the glued one and the off-topic one.
  std::string t =
      "The petitioner challenges the order of the tribunal passed last year.\n"
      "The respondentshouldbedirectedtopaythepension arrears to the petitioner now.\n"
      "The weather was pleasant on the day of the hearing in the city.";
  std::vector<std::string> top = _rank_sentences(t, 1);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0], "The petitioner challenges the order of the tribunal passed last year.");
}

TEST(Points, JunkSentences) {
  // Short sentences, annexure references and address-like lines with a PIN code are junk, but the
  // same PIN inside a sentence about an order is kept, as is an ordinary full sentence.
  EXPECT_TRUE(_is_junk_sentence("too short to keep"));
  EXPECT_TRUE(_is_junk_sentence("Annexure P-3 colour copy of the record kept"));
  EXPECT_TRUE(_is_junk_sentence("Office at 12 Main Road, New Delhi-110001 near the market"));
  EXPECT_FALSE(_is_junk_sentence("The order of the court at New Delhi-110001 was challenged"));
  EXPECT_FALSE(_is_junk_sentence("The petitioner was never heard before the order was passed."));
}

TEST(Points, CondenseToOneSentence) {
  // The leading colon and "Brief facts of the case are that" go, the two sentences join with a
  // semicolon, and the result is capitalised.
  EXPECT_EQ(_condense_to_sentence(": Brief facts of the case are that the petitioner joined the service in 1990 and "
                                  "retired in 2020. He was denied pension by the department without notice."),
            "The petitioner joined the service in 1990 and retired in 2020; he was denied pension by the department "
            "without notice.");
  // With a limit of 55 three words only gain a capital and a full stop, while a limit of 3 cuts
  // six words to three and adds an ellipsis.
  EXPECT_EQ(_condense_to_sentence("few words only", 55), "Few words only.");
  EXPECT_EQ(_condense_to_sentence("one two three four five six", 3), "One two three\u2026");
}
