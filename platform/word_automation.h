// Word document to PDF. On Windows through Microsoft Word's automation; elsewhere through headless
// LibreOffice Writer. Both read a Word file from disk and write the PDF to the given path.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace vellora::platform {

// How long one LibreOffice conversion may take before it and its helpers are stopped.
inline constexpr std::chrono::milliseconds OFFICE_TIMEOUT{120000};

// "soffice" converting `input` to `target` into `outdir`, with a user profile of its own in
// `profile_dir` so that parallel conversions and a user's open LibreOffice never share one.
std::vector<std::string> soffice_convert_command(const std::filesystem::path& input,
                                                 const std::filesystem::path& outdir,
                                                 const std::filesystem::path& profile_dir,
                                                 const std::string& target = "pdf");

// file:// address of a local path, with everything outside the unreserved set percent-encoded.
std::string file_url(const std::filesystem::path& path);

// Converts `input` into the PDF `output`. Any failure raises std::runtime_error with its own text; when
// the converter ends without error but writes nothing, `output` simply does not exist afterwards.
// Scratch files go into `output`'s folder, which the caller owns and removes.
void word_to_pdf_file(const std::filesystem::path& input, const std::filesystem::path& output,
                      std::chrono::milliseconds limit = OFFICE_TIMEOUT);

}  // namespace vellora::platform
