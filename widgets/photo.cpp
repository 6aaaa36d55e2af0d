/*
 * Keeps a named Tk photo image alive for exactly as long as a C++ object, and fills it either
 * through Tcl commands or directly through Tk's C photo API. Raw pixel sources are RGB or RGBA
 * rows, MuPDF pixmaps and X11 window captures. Each is described as a Tk_PhotoImageBlock whose
 * channel offsets map its layout onto Tk's red, green, blue and alpha; the photo is then resized
 * to the block and overwritten. PNG bytes and PNG files go through the photo's own Tcl subcommands
 * instead. Every path goes through Interp::get(), so all of it runs on the interpreter's thread.
 */
#include "widgets/photo.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <tk.h>

#include <array>
#include <utility>
#include <vector>

namespace vellora::tk {

// The name comes from the interpreter's shared counter under ::vellora, so two Photo objects never
// share an image; "image create photo" makes an empty image that the put methods later size.
Photo::Photo() {
  Interp& in = Interp::get();
  name_ = in.unique_name("photo");
  in.call({"image", "create", "photo", name_});
}

// A moved-from Photo has an empty name and deletes nothing, and without an interpreter there is no
// image to delete; try_call keeps the destructor from throwing.
Photo::~Photo() {
  if (!name_.empty() && Interp::exists()) Interp::get().try_call({"image", "delete", name_});
}

// Takes the name and leaves the source empty, so only one object ever deletes a given image.
Photo::Photo(Photo&& o) noexcept : name_(std::exchange(o.name_, std::string())) {}
Photo& Photo::operator=(Photo&& o) noexcept {
  if (this != &o) {
    // The image this object held is deleted before it takes the other's name; otherwise it would
    // stay in the interpreter with no owner.
    if (!name_.empty() && Interp::exists()) Interp::get().try_call({"image", "delete", name_});
    name_ = std::exchange(o.name_, std::string());
  }
  return *this;
}

// Interp::integer throws TkError if the image no longer exists.
int Photo::width() const { return static_cast<int>(Interp::get().integer({"image", "width", name_})); }
int Photo::height() const { return static_cast<int>(Interp::get().integer({"image", "height", name_})); }

namespace {
// The C handle is looked up anew for each fill instead of being cached, so a handle is only used
// right after it was found.
Tk_PhotoHandle handle(const std::string& name) {
  Tk_PhotoHandle h = Tk_FindPhoto(Interp::get().raw(), name.c_str());
  if (!h) throw TkError("no photo image " + name);
  return h;
}
}  // namespace

namespace {
// Interleaved RGB or RGBA rows into the photo, resizing it.
void put_rows(const std::string& name, const unsigned char* data, int w, int h, int stride, int pixel_size) {
  // Shared by put_rgb and put_rgba: pixel_size 3 or 4 picks the layout, and the offsets 0, 1, 2, 3
  // place red, green, blue and alpha within each pixel.
  Tk_PhotoHandle ph = handle(name);
  Tk_PhotoImageBlock block{};
  // Tk only reads the block, so casting away const leads to no writes; the caller's buffer must
  // stay valid only for this call.
  block.pixelPtr = const_cast<unsigned char*>(data);
  block.width = w;
  block.height = h;
  // pitch is the distance in bytes between row starts and may exceed w times pixel_size; for
  // example, 10 RGB pixels padded to 32-byte rows use a stride of 32.
  block.pitch = stride;
  block.pixelSize = pixel_size;
  block.offset[0] = 0;
  block.offset[1] = 1;
  block.offset[2] = 2;
  block.offset[3] = 3;  // for RGB this points past the pixel: opaque
  // Setting the size first makes the photo exactly w by h even when it was larger before;
  // COMPOSITE_SET replaces the old pixels instead of blending over them.
  if (Tk_PhotoSetSize(Interp::get().raw(), ph, w, h) != TCL_OK ||
      Tk_PhotoPutBlock(Interp::get().raw(), ph, &block, 0, 0, w, h, TK_PHOTO_COMPOSITE_SET) != TCL_OK)
    throw TkError("cannot fill photo image");
}
}  // namespace

void Photo::put_rgb(const unsigned char* data, int w, int h, int stride) { put_rows(name_, data, w, h, stride, 3); }

void Photo::put_rgba(const unsigned char* data, int w, int h, int stride) { put_rows(name_, data, w, h, stride, 4); }

void Photo::put_pixmap(const fz_pixmap* pix) {
  if (!pix) throw TkError("no pixmap");
  const int w = pix->w, h = pix->h, n = pix->n, alpha = pix->alpha;
  // n counts every component including alpha, so colors is n minus the alpha flag: gray with alpha
  // gives n 2 and colors 1, and RGB without alpha gives n 3 and colors 3. Any other count is
  // refused.
  const int colors = n - alpha;
  if (colors != 1 && colors != 3) throw TkError("pixmap is neither gray nor RGB");
  Tk_PhotoHandle ph = handle(name_);
  Tk_PhotoImageBlock block{};
  block.pixelPtr = pix->samples;
  block.width = w;
  block.height = h;
  block.pitch = static_cast<int>(pix->stride);
  block.pixelSize = n;
  // Gray is shown by reading the single sample as red, green and blue alike.
  if (colors == 1) {
    block.offset[0] = block.offset[1] = block.offset[2] = 0;
  } else {
    block.offset[0] = 0;
    block.offset[1] = 1;
    block.offset[2] = 2;
  }
  // Without alpha, point the alpha offset past the pixel so Tk treats it as opaque.
  block.offset[3] = alpha ? n - 1 : n;
  if (Tk_PhotoSetSize(Interp::get().raw(), ph, w, h) != TCL_OK ||
      Tk_PhotoPutBlock(Interp::get().raw(), ph, &block, 0, 0, w, h, TK_PHOTO_COMPOSITE_SET) != TCL_OK)
    throw TkError("cannot fill photo image");
}

std::array<int, 3> Photo::pixel(int x, int y) const {
  // Only the first three values of Tk's answer are used.
  auto v = Interp::get().list({name_, "get", x, y});
  if (v.size() < 3) throw TkError("bad pixel");
  return {std::stoi(v[0]), std::stoi(v[1]), std::stoi(v[2])};
}

void Photo::write_png(const std::filesystem::path& path) const {
  Interp::get().call({name_, "write", path.string(), "-format", "png"});
}

void Photo::put_png(const std::string& png_bytes) {
  // The bytes go in as a Tcl byte array, not as text, so every byte value of the PNG, zero
  // included, reaches the decoder unchanged.
  Obj data(Tcl_NewByteArrayObj(reinterpret_cast<const unsigned char*>(png_bytes.data()),
                               static_cast<int>(png_bytes.size())));
  Interp& in = Interp::get();
  // Blanking clears the old picture, and width and height 0 remove any fixed size, so the decoded
  // PNG decides how large the photo is.
  in.call({name_, "blank"});
  in.call({name_, "configure", "-width", 0, "-height", 0});
  // Bytes Tk cannot decode make put fail, which call turns into TkError.
  in.call({name_, "put", Word(data), "-format", "png"});
}

// Photo is move-only, so returning the local moves or elides it and the image is deleted only
// once.
Photo photo_from_png(const std::string& png_bytes) {
  Photo p;
  p.put_png(png_bytes);
  return p;
}

Photo photo_from_pixmap(const fz_pixmap* pix) {
  Photo p;
  p.put_pixmap(pix);
  return p;
}

namespace {
// Counts the zero bits below a channel mask, that is, how far the channel sits from bit 0: a
// 0xFF0000 red mask gives 16, and an empty mask gives 0.
int shift_of(unsigned long mask) {
  int s = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++s;
  }
  return s;
}
}  // namespace

Photo capture_window(const std::string& window_path) {
  Interp& in = Interp::get();
  // Pending redraws and geometry changes are processed first, so the captured pixels show the
  // window's current state.
  in.update();
  Tk_Window win = Tk_NameToWindow(in.raw(), window_path.c_str(), Tk_MainWindow(in.raw()));
  if (!win) throw TkError("no window " + window_path);
  if (!Tk_IsMapped(win)) throw TkError("window is not shown: " + window_path);
  Display* dpy = Tk_Display(win);
  int w = Tk_Width(win), h = Tk_Height(win);
  // XGetImage reads the window's contents from the X server as a ZPixmap in the window's own
  // visual, so the channel layout is taken from the image's masks.
  XImage* img = XGetImage(dpy, Tk_WindowId(win), 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (!img) throw TkError("cannot read the window's pixels");
  std::vector<unsigned char> rgba(static_cast<size_t>(w) * h * 4);
  int rs = shift_of(img->red_mask), gs = shift_of(img->green_mask), bs = shift_of(img->blue_mask);
  // Scales a channel field of any width to 0..255 with rounding: a 5-bit field (max 31) holding 16
  // gives (16*255+15)/31 = 132, while an 8-bit field maps each value to itself.
  auto scale = [](unsigned long v, unsigned long mask, int shift) {
    unsigned long max = mask >> shift;
    return static_cast<unsigned char>(max ? (v * 255 + max / 2) / max : 0);
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned long p = XGetPixel(img, x, y);
      unsigned char* o = &rgba[(static_cast<size_t>(y) * w + x) * 4];
      o[0] = scale((p & img->red_mask) >> rs, img->red_mask, rs);
      o[1] = scale((p & img->green_mask) >> gs, img->green_mask, gs);
      o[2] = scale((p & img->blue_mask) >> bs, img->blue_mask, bs);
      // X pixels carry no alpha here, so every captured pixel is opaque.
      o[3] = 255;
    }
  // Only the rgba copy is needed from here on.
  XDestroyImage(img);
  Photo photo;
  // The rgba buffer is tightly packed, so each row is w*4 bytes after the previous one.
  photo.put_rgba(rgba.data(), w, h, w * 4);
  return photo;
}

void capture_window_png(const std::string& window_path, const std::filesystem::path& out) {
  // The temporary photo lives until the PNG is written and then deletes its image.
  capture_window(window_path).write_png(out);
}

}  // namespace vellora::tk
