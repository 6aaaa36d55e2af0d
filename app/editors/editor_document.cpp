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
  if (!pdf::Document::needs_password(data)) return data;
  return unlock_pdf(data, password);
}

Bytes protect_again(const Bytes& plain, const std::string& password) {
  if (password.empty()) return plain;
  return protect_pdf(plain, password);
}

}  // namespace vellora::app
