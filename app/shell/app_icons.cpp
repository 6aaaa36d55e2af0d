/*
 * Finds the program's image assets and turns them into Tk photos. resource_dir locates the folder,
 * the candidate functions build ordered path lists under it, and the loaders walk those lists,
 * reading the first existing file and decoding it into RGBA for photo_from. The window icon first
 * goes through largest_png_in_ico, which picks the largest PNG inside an .ico container. That
 * photo is held in a function-local static, so it outlives the call that sets it and Tk can reuse
 * it for later windows. Every loader catches exceptions and reports failure as false or an empty
 * optional.
 */
#include "app/shell/app_icons.h"

#include <unistd.h>

#include <cstring>

#include "services/core/files.h"
#include "services/core/types.h"
#include "services/ops/security_ops.h"

namespace vellora::app {

namespace fs = std::filesystem;

namespace {

// The icon photo lives as long as the program: Tk keeps using it for windows opened later.
std::optional<tk::Photo>& window_icon_photo() {
  static std::optional<tk::Photo> photo;
  return photo;
}

// Reads four bytes at `at` as a little-endian unsigned 32-bit value. Each byte passes through
// unsigned char first, so a negative char cannot sign-extend into the higher bits. The caller must
// keep at + 3 inside `b`.
uint32_t le32(const Bytes& b, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

uint16_t le16(const Bytes& b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

// Copies the decoded pixels into a new Tk photo; the row stride is four bytes per pixel times the
// width.
tk::Photo photo_from(const RgbaImage& img) {
  tk::Photo photo;
  photo.put_rgba(img.px.data(), img.w, img.h, img.w * 4);
  return photo;
}

}  // namespace

fs::path resource_dir() {
  std::error_code ec;
  // /proc/self/exe names the running executable on Linux. When it cannot be read, the working
  // directory stands in.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path(ec) : exe.parent_path();
}

std::vector<fs::path> window_icon_candidates(const fs::path& resources) {
  // The program's folder is the resource folder, so the candidates in it coincide with the above.
  return {resources / "assets" / "icons" / "vellora_pdf_solution.ico", resources / "vellora_pdf_solution.ico",
          resources / "assets" / "icons" / "dovrins_pdf.ico"};
}

std::vector<fs::path> badge_image_candidates(const fs::path& resources, int preferred_size) {
  const std::vector<std::string> names = {"vellora_icon_256.png",
                                          "vellora_logo.png",
                                          "dovrins_icon_" + std::to_string(preferred_size) + ".png",
                                          "dovrins_icon_64.png",
                                          "dovrins_icon_128.png",
                                          "dovrins_icon_256.png",
                                          "dovrins_header.png",
                                          "dovrins_pdf_preview.png"};
  std::vector<fs::path> out;
  // Folder-major order: all eight names under assets/icons come before any name in the resource
  // folder itself, so the list always has 16 paths.
  for (const fs::path& folder : {resources / "assets" / "icons", resources})
    for (const auto& name : names) out.push_back(folder / name);
  return out;
}

std::optional<Bytes> largest_png_in_ico(const Bytes& ico) {
  // An icon file starts with a six-byte header (reserved 0, type 1, entry count), followed by
  // 16-byte directory entries.
  if (ico.size() < 6 || le16(ico, 0) != 0 || le16(ico, 2) != 1) return std::nullopt;
  size_t count = le16(ico, 4);
  // Rejects a directory that claims more entries than the bytes hold, so every le16 and le32 read
  // below stays in range.
  if (ico.size() < 6 + 16 * count) return std::nullopt;
  std::optional<Bytes> best;
  long best_area = -1;
  for (size_t i = 0; i < count; ++i) {
    size_t e = 6 + 16 * i;
    long w = static_cast<unsigned char>(ico[e]), h = static_cast<unsigned char>(ico[e + 1]);
    // A stored width or height of 0 means 256 pixels, so such an entry has area 256 x 256 = 65536.
    if (w == 0) w = 256;
    if (h == 0) h = 256;
    uint32_t size = le32(ico, e + 8), offset = le32(ico, e + 12);
    // Offset and size are compared without adding them, so a huge size cannot wrap past the end.
    // Data shorter than eight bytes cannot hold the signature compared next.
    if (offset > ico.size() || size > ico.size() - offset || size < 8) continue;
    if (std::memcmp(ico.data() + offset, "\x89PNG\r\n\x1a\n", 8) != 0) continue;  // a bitmap image
    // Strictly greater, so among entries of equal area the first one wins.
    if (w * h > best_area) {
      best_area = w * h;
      best = ico.substr(offset, size);
    }
  }
  return best;
}

bool apply_window_icon(const std::vector<fs::path>& candidates) {
  for (const auto& path : candidates) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) continue;
    try {
      // Tk on X11 takes icons as photos: the icon file's largest picture becomes one.
      std::optional<Bytes> png = largest_png_in_ico(read_file_bytes(path));
      // An existing file without a usable PNG ends the search; later candidates are not tried.
      if (!png) return false;
      window_icon_photo() = photo_from(decode_rgba(*png));
      // -default makes the photo the icon of windows created later as well as the main one.
      tk::Interp::get().call({"wm", "iconphoto", ".", "-default", window_icon_photo()->name()});
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
  return false;
}

std::optional<tk::Photo> load_badge_photo(const std::vector<fs::path>& candidates) {
  for (const auto& path : candidates) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) continue;
    try {
      // Any read, decode or resample failure on the first existing file returns nothing; later
      // candidates are not tried.
      return photo_from(resample_lanczos(decode_rgba(read_file_bytes(path)), 44, 44));
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<tk::Photo> load_rail_icon(const fs::path& resources, const std::string& action) {
  fs::path path = resources / "assets" / "icons" / "rail" / (action + ".png");
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  try {
    return photo_from(decode_rgba(read_file_bytes(path)));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace vellora::app
