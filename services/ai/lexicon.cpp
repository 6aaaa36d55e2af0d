// The word lexicon that glued OCR tokens are split into: English function words, forms of address,
// the vocabulary of Indian criminal and writ proceedings and of investment-fraud investigations,
// military ranks, the region's place names and bank, company and record abbreviations.
#include <unordered_set>

#include "services/ai/text_prep.h"

namespace vellora::ai {

namespace {

// Words of two letters or more.
const char* const kCoreWords[] = {
    // articles, prepositions, conjunctions, pronouns
    "a", "an", "the", "in", "on", "at", "to", "of", "by", "for", "from", "with", "without", "within", "into",
    "upon", "over", "under", "about", "above", "below", "after", "before", "during", "against",
    "among", "between", "through", "throughout", "until", "since", "per", "via", "as",
    "and", "or", "but", "nor", "so", "yet", "if", "than", "that", "this", "these", "those", "there", "here",
    "where", "when", "which", "who", "whom", "what", "while", "whether", "because",     "also", "only", "not", "no", "any", "all", "each", "every", "some", "such", "same", "other",
    "another", "both", "either", "more", "most", "less", "further", "very", "even", "again",
    "he", "she", "it", "they", "we", "you", "him", "her", "his", "its", "their", "them", "our", "us",
    "one", "two", "three",     "first", "second", "third", "last", "said", "out", "up", "down", "off", "then", "thus", "hence", "now",
    // auxiliaries and modal verbs
    "is", "are", "was", "were", "be", "been", "being", "has", "have", "had", "having", "do", "does",
    "did", "done", "shall", "should", "will", "would", "may", "can", "could", "must", "cannot",
    // common verbs and nouns of the papers
    "made", "given", "taken", "found", "filed", "file", "stated", "state",
    "submitted", "submits", "prayed", "granted", "dismissed", "dismiss",
    "allowed", "directed", "direct", "issued", "received", "paid",     "sought", "seeking", "deposited", "deposit", "invested", "invest", "collected",     "transferred", "transfer", "diverted", "arrested", "arrest", "registered",     "recorded", "examined", "verified", "obtained",     "conducted", "alleged", "allegedly", "allured", "cheated",     "promised", "executed", "purchased", "purchase", "sold", "sale",     "refund", "released", "release", "seized", "attached",     "marked", "approval", "pending", "heard", "hearing", "next", "date",
    "dated", "year", "years", "total", "amount",
    "sum", "money", "funds", "fund", "account", "accounts", "bank", "banks", "statement", "statements",
    "member", "members", "case", "cases", "fact", "facts",
    "brief", "present", "instant", "above", "mentioned", "following", "further", "report", "status",
    "copy", "page", "pages", "no",     "land", "project", "housing", "scheme", "flat", "flats",     "investors", "investor", "investment",
    "victims", "victim", "officers", "officer",     "company", "companies", "director", "directors",     "shares", "share", "certificate", "certificates", "board", "resolution",     "book", "books", "balance", "sheet", "sheets", "advance",
    "interest", "rate",     "agreement", "agreements", "acre",
    "acres", "court",     // parties and roles
    "petitioner", "petitioners", "respondent", "respondents", "complainant", "complainants", "accused",
    "applicant", "witness", "victim",     "advocate", "learned", "magistrate", "police", "station",
    "commissioner", "assistant",     "government", "govt", "union", "india", "state", "nct", "authority",     // procedure
    "affidavit", "counter", "rejoinder", "reply", "petition", "petitions", "application", "applications",
    "appeal", "revision", "writ", "order", "orders", "judgment", "judgement", "notice",
    "chargesheet", "charge", "charges", "supplementary", "final", "bail", "interim",
    "custody", "judicial", "investigation", "inquiry", "enquiry",
    "trial", "compliance", "directions", "direction", "hearing", "proceedings",     "complaint", "offence", "offences", "economic", "wing", "crime", "branch",     "section", "sections", "article", "act", "code", "criminal", "civil", "procedure", "law",
    "evidence", "document", "documents", "annexure", "prayer",
    "relief", "grounds", "ground", "synopsis", "dates", "index", "parties", "versus",
    "vs", "honble", "hon", "ble", "respectfully", "showeth", "pleased", "allowed",
    "quash", "stay", "impugned", "illegal", "arbitrary", "violation", "constitution",
    "mandamus", "certiorari", "prohibition", "tribunal", "high",     "undertaking", "embargo", "misappropriation", "misappropriated", "siphoning", "siphoned",     "criminal", "fraud",     "wrongful", "loss", "gain",     "memorandum", "understanding", "conditional", "registration", "stamp",
    "duty", "estate", "real", "related", "financial", "borrowings", "borrowing", "long", "term",
    "clandestine", "manner", "heavy", "rain", "waters", "water", "figure", "victims", "disbursed",
    "disbursement", "pro", "rata", "basis", "crore", "lakh", "lac", "rupees",
    "rs", "approximately", "total", "balance",
    // connectives of legal writing
    "therefore", "thereafter", "therein", "thereof", "thereby", "herein",
    "hereinafter", "hereby", "whereby", "wherein", "whereas", "aforesaid",
    "said", "however", "moreover", "accordingly", "namely", "viz", "inter", "alia", "respectively",
    "pertinent", "mention", "noted", "behalf",
    // forms of address and ranks
    "mr", "mrs", "ms", "dr", "shri", "smt", "capt", "gp", "wg", "cdr", "col", "maj",     "retd", "defence", "defense", "serving", "retired",
    // places of the court's region
    "delhi", "new", "gurgaon", "gurugram",     "patiala",         // bank, company and record abbreviations
    "pvt", "ltd", "kyc", "mou", "roc", "fir", "ipc", "crpc", "ndoh",     };

// Further words, added after the core list.
const char* const kFurtherWords[] = {
    "house", "office", "district", "village", "sector", "road", "property", "title", "deed", "payment",
    "payments", "cheque", "cash", "receipt", "loan", "judge", "bench", "counsel", "witnesses", "inspector",
    "deputy", "sessions", "supreme", "conspiracy", "forgery", "breach", "trust", "fraudulent", "dishonestly",
    "entrusted", "cheating", "crores", "lakhs", "beneficiary", "proceeds", "entities", "seizure", "search",
    "verification", "scanned", "typed", "original", "signed", "signature", "allegations", "purchasers",
    "allottees", "refunds", "outstanding", "liability", "assets", "names", "list", "number", "persons",
    "people", "time", "period", "days", "months", "plot", "plots", "possession", "allotment", "buyers",
    "society", "construction", "noida", "faridabad", "ghaziabad",
};

}  // namespace

// Builds the lexicon once, on the first call, from both word lists, and hands every caller the
// same set. A function-local static is initialised only once, even when several threads call at
// the same time, so no lock is needed here. Words that appear in both lists, or twice in one list
// (such as "above", "victim" or "criminal"), are stored once, because inserting a key already
// present leaves the set unchanged.
const std::unordered_set<std::string>& _WORD_LEXICON() {
  // The lambda runs at once and its result initialises the static, so the set lives until the
  // program ends and the returned reference stays valid.
  static const std::unordered_set<std::string> words = [] {
    std::unordered_set<std::string> s;
    // Every entry is lower case and set lookup is exact, so "Court" misses while "court" is found;
    // a token must be lower-cased before it is looked up.
    for (const char* w : kCoreWords) s.insert(w);
    // Adds words missing from the core list, such as "cheque" or "noida"; any overlap with the
    // core list is absorbed by the set.
    for (const char* w : kFurtherWords) s.insert(w);
    return s;
  }();
  // The reference is const, so the lexicon cannot grow at run time; a new word has to be added to
  // one of the two lists above.
  return words;
}

}  // namespace vellora::ai
