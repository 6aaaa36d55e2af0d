// The window icon and the header badge: which asset file is used, reading icon files, and what the
// window ends up with under a private X server.
#include "app/shell/app_icons.h"

#include <gtest/gtest.h>

#include "services/core/files.h"
#include "services/core/types.h"
#include "services/ops/security_ops.h"
#include "tests/support/fixtures.h"
#include "tests/support/tk_fixture.h"

// Last: X11's macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace vellora;
using namespace vellora::app;
namespace fs = std::filesystem;

namespace {

const fs::path ASSETS = fs::path(VELLORA_SOURCE_DIR) / "assets" / "icons";

Bytes solid_png(int w, int h, unsigned char r, unsigned char g, unsigned char b) {
  RgbaImage img;
  img.w = w;
  img.h = h;
  for (int i = 0; i < w * h; ++i) img.px.insert(img.px.end(), {r, g, b, 255});
  return encode_png(img);
}

// An icon file with the given images; a PNG entry holds PNG bytes, any other a bitmap stand-in.
Bytes ico_file(const std::vector<std::pair<int, Bytes>>& images) {
  auto put16 = [](Bytes& b, unsigned v) { b += static_cast<char>(v & 0xFF), b += static_cast<char>(v >> 8); };
  auto put32 = [&](Bytes& b, unsigned v) { put16(b, v & 0xFFFF), put16(b, v >> 16); };
  Bytes head, data;
  put16(head, 0);
  put16(head, 1);
  put16(head, static_cast<unsigned>(images.size()));
  size_t offset = 6 + 16 * images.size();
  for (const auto& [size, body] : images) {
    head += static_cast<char>(size % 256);
    head += static_cast<char>(size % 256);
    head += '\0';
    head += '\0';
    put16(head, 1);
    put16(head, 32);
    put32(head, static_cast<unsigned>(body.size()));
    put32(head, static_cast<unsigned>(offset + data.size()));
    data += body;
  }
  return head + data;
}

void put(const fs::path& p, const Bytes& b) { write_file_bytes(p, b); }

class AppIcons : public fixtures::TkTest {};

}  // namespace

TEST(IcoFile, LargestPngEntryIsChosenAndBrokenFilesGiveNothing) {
  Bytes small = solid_png(16, 16, 255, 0, 0), big = solid_png(64, 64, 0, 0, 255);
  Bytes bitmap(40, '\x28');  // a BITMAPINFOHEADER-sized bitmap entry
  auto picked = largest_png_in_ico(ico_file({{16, small}, {64, big}, {128, bitmap}}));
  ASSERT_TRUE(picked);
  EXPECT_EQ(*picked, big);
  // The product's own icon holds a 256-pixel picture (stored with width 0).
  auto own = largest_png_in_ico(read_file_bytes(ASSETS / "vellora_pdf_solution.ico"));
  ASSERT_TRUE(own);
  RgbaImage img = decode_rgba(*own);
  EXPECT_EQ(img.w, 256);
  EXPECT_EQ(img.h, 256);

  Bytes good = ico_file({{16, small}});
  Bytes cursor = good;
  cursor[2] = 2;  // a cursor file, not an icon
  Bytes far = good;
  far[18] = '\x7f';  // the image's offset points past the end
  const std::vector<std::pair<const char*, Bytes>> broken = {
      {"empty", ""},
      {"not an icon", "%PDF-1.7"},
      {"cursor", cursor},
      {"directory cut short", good.substr(0, 12)},
      {"image beyond the end", far},
      {"image cut short", good.substr(0, good.size() - 10)},
      {"bitmaps only", ico_file({{32, bitmap}})},
  };
  for (const auto& [name, bytes] : broken) EXPECT_FALSE(largest_png_in_ico(bytes)) << name;
}

TEST_F(AppIcons, BadgeIsTheFirstImageFoundScaledTo44) {
  fixtures::TempDir res;
  fs::create_directories(res.path() / "assets" / "icons");
  // A later name in the icons folder comes before the first name in the resource folder itself.
  put(res.path() / "vellora_icon_256.png", solid_png(100, 100, 255, 0, 0));
  put(res.path() / "assets" / "icons" / "dovrins_icon_48.png", solid_png(100, 50, 0, 0, 255));
  auto photo = load_badge_photo(badge_image_candidates(res.path()));
  ASSERT_TRUE(photo);
  EXPECT_EQ(photo->width(), 44);
  EXPECT_EQ(photo->height(), 44);
  auto px = photo->pixel(22, 22);
  EXPECT_LT(px[0], 20);
  EXPECT_GT(px[2], 230);

  // A found image that does not load gives the text badge; nothing found likewise.
  put(res.path() / "assets" / "icons" / "vellora_icon_256.png", "not a picture");
  EXPECT_FALSE(load_badge_photo(badge_image_candidates(res.path())));
  fixtures::TempDir empty;
  EXPECT_FALSE(load_badge_photo(badge_image_candidates(empty.path())));
}

TEST_F(AppIcons, WindowIconFromTheFirstIconFileOnly) {
  fixtures::TempDir res;
  fs::create_directories(res.path() / "assets" / "icons");
  fs::copy_file(ASSETS / "vellora_pdf_solution.ico", res.path() / "assets" / "icons" / "dovrins_pdf.ico");
  // The first file found cannot be used: no later one is tried.
  put(res.path() / "vellora_pdf_solution.ico", ico_file({{32, Bytes(40, '\x28')}}));
  EXPECT_FALSE(apply_window_icon(window_icon_candidates(res.path())));
  fs::remove(res.path() / "vellora_pdf_solution.ico");
  fixtures::TempDir empty;
  EXPECT_FALSE(apply_window_icon(window_icon_candidates(empty.path())));

  ASSERT_TRUE(apply_window_icon(window_icon_candidates(res.path())));
  // A window opened afterwards carries the icon for the window manager: 256 x 256 pixels.
  tk().call({"toplevel", ".iconcheck"});
  tk().update();
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  // The property sits on Tk's wrapper, the parent of the toplevel's own window.
  Window inner = std::stoul(tk().str({"winfo", "id", ".iconcheck"}), nullptr, 16), root = 0, frame = 0;
  Window* kids = nullptr;
  unsigned int nkids = 0;
  ASSERT_TRUE(XQueryTree(d, inner, &root, &frame, &kids, &nkids));
  if (kids) XFree(kids);
  Atom type;
  int format = 0;
  unsigned long n = 0, rest = 0;
  unsigned char* data = nullptr;
  ASSERT_EQ(XGetWindowProperty(d, frame, XInternAtom(d, "_NET_WM_ICON", False), 0, 2, False, XA_CARDINAL, &type,
                               &format, &n, &rest, &data),
            Success);
  ASSERT_EQ(n, 2u);
  auto* dims = reinterpret_cast<unsigned long*>(data);
  EXPECT_EQ(dims[0], 256u);
  EXPECT_EQ(dims[1], 256u);
  XFree(data);
  XCloseDisplay(d);
  tk().call({"destroy", ".iconcheck"});
}
