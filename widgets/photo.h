// Tk photo images filled straight from memory: MuPDF pixmaps for page views, and window captures
// written as PNG for tests and people to look at.
#pragma once

#include <mupdf/fitz.h>

#include <array>
#include <filesystem>
#include <string>

#include "widgets/tk.h"

namespace vellora::tk {

// A photo image owned by this object.
class Photo {
 public:
  Photo();
  ~Photo();
  Photo(const Photo&) = delete;
  Photo& operator=(const Photo&) = delete;
  Photo(Photo&& o) noexcept;
  Photo& operator=(Photo&& o) noexcept;

  const std::string& name() const { return name_; }
  int width() const;
  int height() const;
  // Copies the pixmap's samples (gray, RGB, with or without alpha) into the photo, resizing it.
  void put_pixmap(const fz_pixmap* pix);
  // RGB rows, `stride` bytes apart.
  void put_rgb(const unsigned char* data, int w, int h, int stride);
  // RGBA rows, `stride` bytes apart.
  void put_rgba(const unsigned char* data, int w, int h, int stride);
  // (r, g, b) of one pixel.
  std::array<int, 3> pixel(int x, int y) const;
  void write_png(const std::filesystem::path& path) const;
  // Replaces the picture by a PNG held in memory (resizing the photo). Throws TkError when the bytes
  // are not a PNG Tk can read.
  void put_png(const std::string& png_bytes);

 private:
  std::string name_;
};

Photo photo_from_pixmap(const fz_pixmap* pix);
// A photo made from PNG bytes (a rendered page, a signature picture).
Photo photo_from_png(const std::string& png_bytes);

// Captures what a mapped window shows on the screen into a PNG file. Throws TkError when the window
// is not viewable.
void capture_window_png(const std::string& window_path, const std::filesystem::path& out);
// The capture as a photo (for checks on pixels).
Photo capture_window(const std::string& window_path);

}  // namespace vellora::tk
