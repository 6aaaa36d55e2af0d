// A document that carries one name in every place a reader could find it: page text, a form field,
// a comment, a bookmark title, the document information and the XMP metadata.
#pragma once

#include <string>

#include "services/core/types.h"

namespace vellora::fixtures {

Bytes name_everywhere_pdf(const std::string& name);

// Every text a reader can reach besides the page text: field values and defaults, comment texts and
// authors, bookmark titles, document information values and the XMP packet, joined by line breaks.
std::string texts_beside_pages(const Bytes& pdf);

}  // namespace vellora::fixtures
