// What a PDF input really holds before a tool works on it: whether it needs a password, whether it is
// protected by owner permissions only, and whether a damaged file lost pages or page content that it
// declares. Tools refuse inputs they cannot turn into whole documents, by the file's name.
#pragma once

#include <string>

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
  int declared_pages = 0;       // /Count of the page tree root
  int readable_pages = 0;       // pages that could be loaded
  int missing_content_pages = 0;  // pages whose content stream is lost
  // Pages or page content it declares are lost, or it needed rebuilding and no page survived.
  bool damaged() const {
    return opens && !needs_password &&
           (readable_pages < declared_pages || missing_content_pages > 0 || (readable_pages == 0 && repaired));
  }
};

// Never throws: an input that cannot be read is described, not refused.
PdfInputState examine_pdf_input(const Bytes& data);

// The refusals, in the words the organise tools use. `name` is the file's name as the user chose it.
std::string password_refusal(const std::string& name);
std::string unreadable_refusal(const std::string& name, const std::string& error);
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
