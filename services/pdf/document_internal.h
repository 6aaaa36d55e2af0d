// The open file behind a Document, for the services that draw on it.
#pragma once

#include "services/fz/fz.h"
#include "services/pdf/document.h"

namespace vellora::pdf {

struct Document::Impl {
  fz::Doc doc;
};

struct DocumentAccess {
  // Null when no document is open.
  static fz::Doc* doc(const Document& d) { return d.impl_ ? &d.impl_->doc : nullptr; }
};

}  // namespace vellora::pdf
