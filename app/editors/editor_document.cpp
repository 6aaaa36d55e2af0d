/*
 * Thin wrappers that open, decrypt and re-encrypt document bytes with a session password, plus
 * readers for a result's metadata that answer a fallback instead of throwing on a missing or
 * mistyped entry.
 */
#include "app/editors/editor_document.h"

#include "services/core/files.h"
#include "services/ops/security_ops.h"

namespace vellora::app {

pdf::Document open_document_bytes(const Bytes& data, const std::string& password) {
  return pdf::Document::open(data, password);
}

pdf::Document open_document_file(const std::filesystem::path& path, const std::string& password) {
  return open_document_bytes(read_file_bytes(path), password);
}

Bytes plain_bytes(const Bytes& data, const std::string& password) {
  // Unprotected bytes come back unchanged and the password is ignored.
  if (!pdf::Document::needs_password(data)) return data;
  return unlock_pdf(data, password);
}

Bytes protect_again(const Bytes& plain, const std::string& password) {
  // An empty password marks a document that was never protected, so it is written unprotected.
  if (password.empty()) return plain;
  return protect_pdf(plain, password);
}

std::string result_note(const Value& meta) {
  if (meta.is_object() && meta.contains("note") && meta["note"].is_string()) return meta["note"].get<std::string>();
  return {};
}

long long result_int(const Value& meta, const char* key, long long fallback) {
  // Non-object metadata, a missing key or a non-number value all answer `fallback`.
  if (meta.is_object() && meta.contains(key) && meta[key].is_number()) return meta[key].get<long long>();
  return fallback;
}

}  // namespace vellora::app
