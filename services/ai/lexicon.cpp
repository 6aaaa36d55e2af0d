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
    "onto", "upon", "over", "under", "about", "above", "below", "after", "before", "during", "against",
    "among", "between", "through", "throughout", "towards", "till", "until", "since", "per", "via", "as",
    "and", "or", "but", "nor", "so", "yet", "if", "than", "that", "this", "these", "those", "there", "here",
    "where", "when", "which", "who", "whom", "whose", "what", "while", "whether", "because", "although",
    "though", "also", "only", "not", "no", "any", "all", "each", "every", "some", "such", "same", "other",
    "another", "both", "either", "neither", "more", "most", "less", "further", "very", "even", "again",
    "he", "she", "it", "they", "we", "you", "him", "her", "his", "hers", "its", "their", "them", "our", "us",
    "my", "me", "your", "himself", "herself", "itself", "themselves", "one", "two", "three", "four", "five",
    "first", "second", "third", "last", "said", "out", "up", "down", "off", "then", "thus", "hence", "now",
    // auxiliaries and modal verbs
    "is", "are", "was", "were", "be", "been", "being", "am", "has", "have", "had", "having", "do", "does",
    "did", "done", "shall", "should", "will", "would", "may", "might", "can", "could", "must", "cannot",
    // common verbs and nouns of the papers
    "made", "make", "given", "give", "taken", "take", "found", "find", "filed", "file", "stated", "state",
    "submitted", "submit", "submits", "prayed", "pray", "granted", "grant", "dismissed", "dismiss",
    "allowed", "allow", "directed", "direct", "issued", "issue", "received", "receive", "paid", "pay",
    "sought", "seek", "seeking", "deposited", "deposit", "invested", "invest", "collected", "collect",
    "transferred", "transfer", "diverted", "divert", "arrested", "arrest", "registered", "register",
    "recorded", "record", "examined", "examine", "verified", "verify", "obtained", "obtain", "called",
    "informed", "conducted", "conduct", "alleged", "allegedly", "allured", "lured", "cheated", "cheat",
    "promised", "promise", "executed", "execute", "purchased", "purchase", "sold", "sale", "booked",
    "refund", "refunded", "returned", "released", "release", "seized", "seize", "attached", "attach",
    "marked", "mark", "approved", "approval", "pending", "heard", "hearing", "listed", "next", "date",
    "dated", "day", "days", "month", "months", "year", "years", "time", "period", "total", "amount",
    "sum", "money", "funds", "fund", "account", "accounts", "bank", "banks", "statement", "statements",
    "name", "names", "list", "member", "members", "matter", "matters", "case", "cases", "fact", "facts",
    "brief", "present", "instant", "above", "mentioned", "following", "further", "report", "status",
    "details", "detail", "information", "copy", "copies", "page", "pages", "number", "no", "nos",
    "land", "project", "housing", "scheme", "flat", "flats", "plot", "plots", "society", "building",
    "construction", "possession", "allotment", "buyers", "buyer", "investors", "investor", "investment",
    "victims", "victim", "people", "persons", "person", "public", "officers", "officer", "family",
    "company", "companies", "firm", "director", "directors", "partner", "partners", "promoter",
    "promoters", "shares", "share", "certificate", "certificates", "board", "resolution", "meeting",
    "minutes", "book", "books", "ledger", "balance", "sheet", "sheets", "audit", "auditor", "advance",
    "loan", "loans", "interest", "rate", "cheque", "cheques", "cash", "payment", "payments", "receipt",
    "receipts", "agreement", "agreements", "deed", "deeds", "title", "property", "properties", "acre",
    "acres", "village", "district", "tehsil", "sector", "road", "office", "house", "court", "courts",
    // parties and roles
    "petitioner", "petitioners", "respondent", "respondents", "complainant", "complainants", "accused",
    "applicant", "applicants", "appellant", "appellants", "witness", "witnesses", "victim", "counsel",
    "advocate", "advocates", "learned", "judge", "magistrate", "bench", "registrar", "police", "station",
    "inspector", "constable", "commissioner", "assistant", "deputy", "sub", "head", "investigating",
    "io", "sho", "government", "govt", "union", "india", "state", "nct", "authority", "department",
    // procedure
    "affidavit", "counter", "rejoinder", "reply", "petition", "petitions", "application", "applications",
    "appeal", "revision", "writ", "writs", "order", "orders", "judgment", "judgement", "decree", "notice",
    "summons", "warrant", "chargesheet", "charge", "charges", "supplementary", "final", "bail", "interim",
    "anticipatory", "regular", "custody", "remand", "judicial", "investigation", "inquiry", "enquiry",
    "trial", "compliance", "directions", "direction", "hearing", "adjourned", "proceedings", "proceeding",
    "complaint", "complaints", "offence", "offences", "economic", "wing", "crime", "branch", "cell",
    "section", "sections", "article", "act", "code", "penal", "criminal", "civil", "procedure", "law",
    "laws", "rule", "rules", "evidence", "document", "documents", "annexure", "exhibit", "prayer",
    "relief", "grounds", "ground", "synopsis", "dates", "events", "index", "memo", "parties", "versus",
    "vs", "honble", "hon", "ble", "respectfully", "showeth", "humbly", "kindly", "pleased", "allowed",
    "quash", "quashing", "stay", "impugned", "illegal", "arbitrary", "violation", "constitution",
    "mandamus", "certiorari", "prohibition", "tribunal", "high", "supreme", "sessions", "district",
    "undertaking", "embargo", "misappropriation", "misappropriated", "siphoning", "siphoned", "cheating",
    "criminal", "conspiracy", "forgery", "breach", "trust", "fraud", "fraudulent", "fraudulently",
    "wrongful", "loss", "gain", "dishonest", "dishonestly", "inducement", "induced", "entrusted",
    "memorandum", "understanding", "conditional", "sanction", "sanctioned", "registration", "stamp",
    "duty", "estate", "real", "related", "financial", "borrowings", "borrowing", "long", "term",
    "clandestine", "manner", "heavy", "rain", "waters", "water", "figure", "victims", "disbursed",
    "disbursement", "pro", "rata", "basis", "crore", "crores", "lakh", "lakhs", "lac", "lacs", "rupees",
    "rs", "inr", "amounting", "approximately", "around", "nearly", "total", "balance",
    // connectives of legal writing
    "therefore", "thereafter", "therein", "thereof", "thereby", "thereto", "thereunder", "herein",
    "hereinafter", "hereby", "hereto", "whereby", "wherein", "whereas", "whereof", "aforesaid",
    "said", "however", "moreover", "accordingly", "namely", "viz", "inter", "alia", "respectively",
    "pertinent", "mention", "noted", "noteworthy", "regard", "regarding", "respect", "behalf",
    // forms of address and ranks
    "mr", "mrs", "ms", "dr", "shri", "smt", "sh", "km", "capt", "gp", "wg", "cdr", "col", "maj", "gen",
    "lt", "brig", "retd", "air", "force", "army", "navy", "defence", "defense", "serving", "retired",
    // places of the court's region
    "delhi", "new", "noida", "gurgaon", "gurugram", "faridabad", "ghaziabad", "haryana", "punjab",
    "rohini", "saket", "dwarka", "tis", "hazari", "karkardooma", "patiala", "mandir", "marg", "nagar",
    "vihar", "enclave", "colony", "greater",
    // bank, company and record abbreviations
    "pvt", "ltd", "llp", "kyc", "mou", "roc", "pan", "gst", "fir", "ipc", "crpc", "ndoh", "sbi", "hdfc",
    "icici", "axis", "pnb", "ifsc", "rtgs", "neft",
};

// Further words, added after the core list.
const char* const kFurtherWords[] = {
    "money", "trail", "beneficiary", "beneficiaries", "proceeds", "diversion", "siphon", "shell",
    "entities", "entity", "transaction", "transactions", "statement", "recorded", "disclosure",
    "seizure", "search", "raid", "notices", "reminders", "reminder", "verification", "scrutiny",
    "analysis", "forensic", "audit", "report", "reports", "scanned", "typed", "true", "original",
    "signed", "signature", "place", "dated", "hon", "ble", "learned", "court", "trial", "cases",
    "allegations", "allegation", "prospective", "purchasers", "allottees", "refunds", "demand",
    "drafts", "outstanding", "liability", "liabilities", "assets", "asset",
};

}  // namespace

const std::unordered_set<std::string>& _WORD_LEXICON() {
  static const std::unordered_set<std::string> words = [] {
    std::unordered_set<std::string> s;
    for (const char* w : kCoreWords) s.insert(w);
    for (const char* w : kFurtherWords) s.insert(w);
    return s;
  }();
  return words;
}

}  // namespace vellora::ai
