// The sign-and-annotate editor's reuse history: loaded signature images and placed texts (newest first,
// at most HISTORY_MAX each) and the side panel's last choices, kept in one small JSON file in the user's
// documents folder. Reading never fails (a missing, damaged or oddly typed file reads as empty where it
// is wrong); writing goes through a temporary file renamed over the old one and never fails to its
// caller. Keys this program does not know are kept as they were read.
#pragma once

#include <array>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "services/core/types.h"
#include "services/desktop/product_brand.h"

namespace vellora {

inline constexpr int HISTORY_MAX = 20;
inline constexpr char MARKUP_HISTORY_DIRNAME[] = "Vrex-PDFTool";
inline constexpr char MARKUP_HISTORY_NAME[] = "markup_history.json";
// A history file or a signature image larger than this is not read (a history holds 40 short
// entries; a signature photo is a few megabytes at most).
inline constexpr std::uintmax_t MARKUP_HISTORY_MAX_BYTES = 4u << 20;
inline constexpr std::uintmax_t SIGNATURE_IMAGE_MAX_BYTES = 40u << 20;

// The user's documents folder: home / "Documents" on Windows and macOS; elsewhere the XDG documents
// folder (XDG_DOCUMENTS_DIR, else the user-dirs.dirs file of XDG_CONFIG_HOME or ~/.config), else
// home / "Documents".
std::filesystem::path documents_dir(OsKind os, const EnvLookup& env);
// documents / "Vrex-PDFTool" / "markup_history.json".
std::filesystem::path markup_history_path(OsKind os, const EnvLookup& env);
std::filesystem::path markup_history_path();

// {"signatures": [], "texts": [], "colors": [], "last": {}}.
Value fresh_markup_history();
// The map of the file, with each of the four known keys that is missing or of the wrong kind replaced
// by its empty value and entries that are not objects with a text "path" / "text" dropped. The fresh
// map when the file is missing, not a regular file, larger than MARKUP_HISTORY_MAX_BYTES, unreadable,
// not JSON or not an object. Never throws.
Value load_markup_history(const std::filesystem::path& file);
// Writes the map (indent 2, non-ASCII as \u escapes) atomically, creating missing folders. Never throws;
// answers whether the file was written.
bool save_markup_history(const Value& history, const std::filesystem::path& file);

// Bytes of a signature image chosen by path: only a regular file of at most SIGNATURE_IMAGE_MAX_BYTES
// (a FIFO, a device or a folder is never opened for reading, so nothing can hang). Throws
// std::runtime_error with a message for the user otherwise.
Bytes read_signature_image(const std::filesystem::path& path);
// Whether the path names an existing regular file (errors count as no).
bool is_regular_file_path(const std::string& path);

// Local date and time "YYYY-MM-DDTHH:MM:SS", without a zone.
std::string local_iso_seconds(std::chrono::system_clock::time_point t = std::chrono::system_clock::now());
// Local date and time in a strftime format.
std::string local_time_text(std::time_t t, const char* format);

using Rgb255 = std::array<int, 3>;

struct SignatureEntry {
  std::string path;
  std::optional<Rgb255> color;  // none unless the entry holds three numbers
  double scale = 0;             // 0 when missing or not a number
};
struct TextEntry {
  std::string text;
  std::optional<Rgb255> color;
  int size = 0;  // 0 when missing or not a number
};

// The side panel's last choices as written under "last".
struct LastChoices {
  std::string sig_path;
  std::string sig_color_name;
  std::string text_color_name;
  std::string text;
  double sig_scale = 1.0;
  int text_size = 12;
};

// The history map in memory with the editor's operations on it; every change rewrites the file whole.
class MarkupHistory {
 public:
  explicit MarkupHistory(std::filesystem::path file);
  const Value& map() const { return map_; }
  const std::filesystem::path& file() const { return file_; }

  // Moves the path to the front with the given ink colour and size factor; one entry per path.
  void push_signature(const std::string& path, const Rgb255& color, double scale);
  // Trims the text; a blank text is not kept. One entry per exact (trimmed) text.
  void push_text(const std::string& text, const Rgb255& color, int size);
  // Sets the six keys of "last" (creating it when missing), keeping any other keys it holds.
  void remember(const LastChoices& last);

  std::vector<SignatureEntry> signatures() const;
  std::vector<TextEntry> texts() const;
  // The values of "last" that restoring uses: text keys only when they are texts.
  LastChoices last() const;
  bool has_last() const;

  // Box labels: "{i}. {file name}" ("sig {i}" when the name is empty) and "{i}. {first 40 characters
  // with line breaks as blanks}" ("(empty)"); empty lists when there is nothing.
  std::vector<std::string> signature_labels() const;
  std::vector<std::string> text_labels() const;

  // The entry a box text names by its leading "N." (1-based); none without one or out of range.
  std::optional<SignatureEntry> signature_for_label(const std::string& label) const;
  std::optional<TextEntry> text_for_label(const std::string& label) const;

  // Time source for "saved_at" (tests fix it).
  std::chrono::system_clock::time_point (*now)() = &std::chrono::system_clock::now;

 private:
  // Puts the entry first, drops older entries with the same id_key text, keeps HISTORY_MAX, writes.
  void push_front(const char* list_key, const char* id_key, Value entry);
  void write();
  std::filesystem::path file_;
  Value map_;
};

// The leading whole number of "N. ..." (digits, then a full stop, at the start); none otherwise.
std::optional<int> leading_entry_number(const std::string& label);

}  // namespace vellora
