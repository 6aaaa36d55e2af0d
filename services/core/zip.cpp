/*
 * Builds a ZIP archive in memory through libzip and returns its bytes. Both write_zip overloads go
 * through build_zip, which opens an empty, growable buffer source as the archive, adds each map
 * entry under its name, and reads the finished archive back out of that buffer after zip_close.
 * Each name is checked before it is added, and every failure frees the archive and the source
 * before throwing.
 */
#include "services/core/zip.h"

#include <zip.h>

#include <ctime>
#include <stdexcept>
#include <string>

namespace vellora {

namespace {

// `release`, when given, is emptied as soon as the archive holds the entries.
Bytes build_zip(const FileMap& files, ZipEntries entries, FileMap* release) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
  if (!src) throw std::runtime_error(std::string("cannot create ZIP archive: ") + zip_error_strerror(&err));
  zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, &err);
  if (!za) {
    zip_source_free(src);
    throw std::runtime_error(std::string("cannot create ZIP archive: ") + zip_error_strerror(&err));
  }
  // Keeps the buffer source alive past zip_close, which would otherwise free it with the archive;
  // the finished bytes are read from it afterwards.
  zip_source_keep(src);
  time_t now = std::time(nullptr);
  for (const auto& [name, data] : files) {
    // Member names are relative paths inside the archive: none may climb out of the folder it is
    // unpacked into.
    std::string padded = "/" + name + "/";
    // Padding with slashes lets one search catch ".." as a whole path part anywhere: "../a",
    // "a/.." and "a/../b" all contain "/../" once padded, while "a..b" does not.
    if (name.empty() || name[0] == '/' || name[0] == '\\' || padded.find("/../") != std::string::npos ||
        padded.find("\\..\\") != std::string::npos || padded.find("/..\\") != std::string::npos ||
        padded.find("\\../") != std::string::npos) {
      zip_discard(za);
      zip_source_free(src);
      throw std::runtime_error("cannot add " + name + " to ZIP archive: the name leads outside the archive");
    }
    // With freep 0 the bytes are not copied and are read only at zip_close, so files must keep
    // them untouched until then; the rvalue overload clears them only after the close.
    zip_source_t* s = zip_source_buffer(za, data.data(), data.size(), 0);
    zip_int64_t idx = s ? zip_file_add(za, name.c_str(), s, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) : -1;
    if (idx < 0) {
      if (s) zip_source_free(s);
      std::string msg = zip_strerror(za);
      zip_discard(za);
      zip_source_free(src);
      throw std::runtime_error("cannot add " + name + " to ZIP archive: " + msg);
    }
    // Deflated at the fastest level: the entries are mostly PDFs and images whose streams are
    // compressed already.
    if (entries == ZipEntries::Stored)
      zip_set_file_compression(za, idx, ZIP_CM_STORE, 0);
    else
      zip_set_file_compression(za, idx, ZIP_CM_DEFLATE, 1);
    zip_file_set_mtime(za, idx, now, 0);
  }
  if (zip_close(za) < 0) {
    std::string msg = zip_strerror(za);
    zip_discard(za);
    zip_source_free(src);
    throw std::runtime_error("cannot write ZIP archive: " + msg);
  }
  if (release) *release = FileMap();
  Bytes out;
  if (zip_source_open(src) == 0) {
    zip_stat_t st;
    zip_stat_init(&st);
    zip_source_stat(src, &st);
    out.resize(st.size);
    zip_int64_t got = zip_source_read(src, out.data(), st.size);
    zip_source_close(src);
    if (got < 0 || static_cast<zip_uint64_t>(got) != st.size) {
      zip_source_free(src);
      throw std::runtime_error("cannot read ZIP archive back");
    }
  }
  zip_source_free(src);
  return out;
}

}  // namespace

Bytes write_zip(const FileMap& files, ZipEntries entries) { return build_zip(files, entries, nullptr); }

Bytes write_zip(FileMap&& files, ZipEntries entries) { return build_zip(files, entries, &files); }

}  // namespace vellora
