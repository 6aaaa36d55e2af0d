// Protected documents in the editors and the workspace. A file that needs a password stays usable:
// it opens with the password the session holds (in memory only), the services get its decrypted
// bytes, and what is written back is protected again with the same password.
#pragma once

#include <filesystem>
#include <string>

#include "services/core/types.h"
#include "services/pdf/document.h"

namespace vellora::app {

// Opens bytes with the password (empty for an open file). Throws pdf::PasswordRequired when the
// password does not open them, pdf::UnreadablePdf when there is nothing to show.
pdf::Document open_document_bytes(const Bytes& data, const std::string& password);
// Reads and opens a file the same way.
pdf::Document open_document_file(const std::filesystem::path& path, const std::string& password);

// The bytes as the services need them: decrypted when they are protected (with `password`),
// unchanged otherwise.
Bytes plain_bytes(const Bytes& data, const std::string& password);
// The bytes protected again with `password` (unchanged when it is empty).
Bytes protect_again(const Bytes& plain, const std::string& password);

// Reading an operation's ResultMeta: its "note" (empty when missing), and a whole-number entry.
std::string result_note(const Value& meta);
long long result_int(const Value& meta, const char* key, long long fallback);

}  // namespace vellora::app
