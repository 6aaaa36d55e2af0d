// One open PDF as the screens see it: open from bytes (with a password when the file is protected),
// page count and sizes, page pictures, page text and search, and a compact save. The screens use
// this instead of MuPDF itself.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "services/core/types.h"

namespace vellora::pdf {

// The file is protected and the password given (none, or a wrong one) does not open it.
class PasswordRequired : public std::runtime_error {
 public:
  explicit PasswordRequired(bool wrong_password)
      : std::runtime_error(wrong_password ? "The password is not correct." : "This PDF is protected by a password."),
        wrong_(wrong_password) {}
  bool wrong_password() const { return wrong_; }

 private:
  bool wrong_;
};

// The bytes are not a PDF that can be shown: damaged beyond rebuilding, not a PDF, or without pages.
class UnreadablePdf : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PageSize {
  double width = 595, height = 842;  // points
};

// RGB rows, `stride` bytes apart.
struct PageImage {
  int width = 0, height = 0, stride = 0;
  std::vector<unsigned char> rgb;
};

class Document {
 public:
  Document();
  ~Document();
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;

  // Opens PDF bytes. Throws PasswordRequired when the file is protected and `password` does not open
  // it, UnreadablePdf when there is nothing to show.
  static Document open(const Bytes& data, const std::string& password = "");
  // Whether the bytes are a protected PDF that needs a password before its pages can be read.
  static bool needs_password(const Bytes& data);

  explicit operator bool() const { return impl_ != nullptr; }
  void reset();
  int page_count() const;
  // Size in points; a page that cannot be measured counts as A4.
  PageSize page_size(int index) const;
  PageImage render(int index, double dpi) const;
  Bytes render_png(int index, double dpi) const;
  std::string page_text(int index) const;
  // The first page at or after `from` whose text holds `needle` (letter case ignored).
  std::optional<int> search(const std::string& needle, int from = 0) const;
  // Compact save; a protected file stays protected with the same passwords.
  Bytes save() const;
  bool encrypted() const;

 private:
  friend struct DocumentAccess;  // the drawing layer of services/pdf marks the open file in place
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vellora::pdf
