// What a PDF input really holds before a tool works on it: whether it needs a password, whether it is
// protected by owner permissions only, and whether a damaged file lost pages or page content that it
// declares. Tools refuse inputs they cannot turn into whole documents, by the file's name.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "services/core/types.h"
#include "services/fz/fz.h"

namespace vellora {

// Opens document bytes as a PDF without copying them: the bytes must outlive the document.
fz::Doc open_pdf_in_place(const Bytes& data);

struct PdfInputState {
  bool opens = false;          // MuPDF reads it as a PDF
  std::string open_error;      // MuPDF's message when it does not
  bool needs_password = false;  // a user password is required to read it
  bool encrypted = false;       // it carries an /Encrypt dictionary (restricted or protected)
  bool repaired = false;        // its cross-reference data was broken and rebuilt on opening
  int declared_pages = 0;       // /Count of the page tree root, as the file claims it
  int readable_pages = 0;       // page objects hanging from the page tree as it stands
  int lost_pages = 0;           // kids of the page tree whose object is gone (a cut-off file)
  int missing_content_pages = 0;  // pages whose content stream is lost
  bool tree_loop = false;       // a /Pages node is its own ancestor or hangs in two places
  int repaired_pages = -1;      // pages a forced repair finds when the tree as it stands holds none
  // Pages or page content it holds are lost, or no page can be read even through a repair.
  bool damaged() const {
    return opens && !needs_password &&
           (lost_pages > 0 || missing_content_pages > 0 || (readable_pages == 0 && repaired_pages <= 0));
  }
  // The pages are all there but the page tree misstates them (a /Count that lies, a loop), or only a
  // repair finds them, or the cross-reference data had to be rebuilt: tools read the copy that
  // read_as_present makes, so no result hands the broken file on.
  bool needs_rebuild() const {
    return opens && !needs_password && !encrypted && !damaged() &&
           (declared_pages != readable_pages || tree_loop || repaired_pages > 0 || repaired);
  }
};

// Never throws: an input that cannot be read is described, not refused.
PdfInputState examine_pdf_input(const Bytes& data);

// The same for a document the caller opened from `data` (see open_pdf_in_place), without opening it
// again; the document is left as it was.
PdfInputState examine_open_pdf(const fz::Doc& doc, const Bytes& data);

// While one lives, the states found for the listed inputs stand for those very byte strings (the
// same objects, unchanged): whoever opens one of them later need not examine it again. One thread;
// nests. An input without a state is not vouched for.
class ExaminedInputs {
 public:
  ExaminedInputs(const std::vector<Bytes>& files, const std::vector<std::optional<PdfInputState>>& states);
  ~ExaminedInputs();
  ExaminedInputs(const ExaminedInputs&) = delete;
  ExaminedInputs& operator=(const ExaminedInputs&) = delete;

 private:
  size_t count_ = 0;
};

// The state an ExaminedInputs holds for these very bytes, if any. examine_pdf_input answers with it.
std::optional<PdfInputState> examined_input(const Bytes& data);

// The document as a careful reader finds it (see needs_rebuild): repaired when only a repair finds its
// pages, its page tree flat, every page once, in the order the tree shows them, with the attributes it
// inherited, and every /Count true. Throws fz::PdfError when it cannot be read at all.
Bytes read_as_present(const Bytes& data);

// The refusals, in the words the organise tools use. `name` is the file's name as the user chose it.
std::string password_refusal(const std::string& name);
std::string unreadable_refusal(const std::string& name, const std::string& error);
// For bytes that are no PDF at all (empty, a picture renamed .pdf).
std::string not_pdf_refusal(const std::string& name, const Bytes& data);
// What is wrong with a damaged input, in plain words ("only 3 of its 10 pages can be read").
std::string damage_description(const PdfInputState& state);
std::string damaged_refusal(const std::string& name, const PdfInputState& state);

// Throws std::runtime_error with the refusal text when the input needs a password, cannot be opened,
// or (unless allow_damaged) lost pages or page content; otherwise returns its state.
PdfInputState require_whole_input(const Bytes& data, const std::string& name, bool allow_damaged = false);

// `result` protected as `source` is: the same security handler, permissions and owner password (the
// encryption dictionary and file identifier are carried over). A result that is already encrypted, or a
// source that is not, leaves the result as it is.
Bytes with_protection_of(const Bytes& source, const Bytes& result);

// The same for many results of one source (the parts of a split), reading the source once.
class ProtectionCopier {
 public:
  explicit ProtectionCopier(const Bytes& source);
  ~ProtectionCopier();
  ProtectionCopier(const ProtectionCopier&) = delete;
  ProtectionCopier& operator=(const ProtectionCopier&) = delete;
  // False when the source is not encrypted (or not readable without a password): apply() copies nothing.
  bool active() const { return active_; }
  Bytes apply(const Bytes& result) const;

 private:
  struct Source;
  Source* source_ = nullptr;
  bool active_ = false;
};

}  // namespace vellora
