// Document bytes in and out: opening PDF bytes, saving an open document (to bytes or a file).
#pragma once

#include <filesystem>

#include "services/core/types.h"
#include "services/fz/fz.h"

namespace vellora {

// Opens document bytes as a PDF; MuPDF's error passes on when the bytes are no PDF.
fz::Doc open_pdf(const Bytes& data);

// Serialises an open document. Compact: garbage collection 4, deflated streams/images/fonts, cleaned
// content. Falls back to plainer option sets where MuPDF rejects one.
Bytes save_pdf(const fz::Doc& doc, bool compact = true);
// Serialises a document whose content streams the operation left alone (pages copied, moved, rotated
// or removed): unused objects dropped, identical objects merged (in one linear pass), streams deflated;
// content streams are written as they are.
Bytes save_pdf_pages(const fz::Doc& doc);
// Serialises with the given writer options (encryption, decompression...).
Bytes save_pdf_with(const fz::Doc& doc, const pdf_write_options& opts);

// Saves compactly to a path (see write_file_bytes for folders and replacement).
void save_pdf_file(const fz::Doc& doc, const std::filesystem::path& path);

}  // namespace vellora
