// Start-up of the application: the start-up log, command-line files, the page counter the batch
// screen uses, and the whole start-up sequence that the program's entry runs.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace vellora::app {

// One start-up log entry: local time as YYYY-MM-DDTHH:MM:SS[.ffffff], two blanks, the message, "\n".
std::string startup_log_entry(std::chrono::system_clock::time_point t, const std::string& message);
// Appends an entry to "startup.log" in the application data folder; every error is ignored.
void _startup_log(const std::string& message);
std::filesystem::path startup_log_path();

// The existing files named by the arguments (quotes trimmed, "file:" URLs decoded), absolute with
// links resolved, in argument order.
std::vector<std::filesystem::path> _pdf_paths_from_argv(const std::vector<std::string>& args);
// The path of a "file:" URL (host dropped, escapes decoded); the text unchanged when it is not one.
std::string path_from_file_url(const std::string& text);

// Pages of the PDF at `path`; 0 when it cannot be opened or read.
int _pdf_page_count(const std::filesystem::path& path);

// The user's output folder: home / "Documents" / "VelloraPDFSolution".
std::filesystem::path output_dir();

// The start-up sequence: returns when the main window has been destroyed. Throws what escapes it.
void run_main(const std::vector<std::string>& args);
// Process entry: single-instance check, then `run_main` inside the fatal-error guard. Returns the
// exit status.
int run_application(int argc, char** argv);

}  // namespace vellora::app
