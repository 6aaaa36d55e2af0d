/*
 * Tests for password protection, unlocking, extracting signature ink from photos, and stamping a
 * signature block onto pages. Results are checked through MuPDF calls and by running the qpdf
 * command line on PDFs written to temporary directories, via run(). Documents encrypted elsewhere
 * are made with qpdf by foreign_locked(), while signature photos are generated in memory as PNG
 * and re-encoded to JPEG or WebP through Leptonica. One test points the Leptonica loader at a
 * library name that does not exist, and restores the standard name when it ends.
 */
#include "services/ops/security_ops_internal.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <cstdio>
#include <fstream>

#include "services/core/files.h"
#include "services/core/leptonica.h"
#include "services/core/types.h"
#include "services/fz/fz.h"
#include "services/pdf/document_io.h"
#include "tests/support/edit_fixtures.h"
#include "tests/support/fixtures.h"

namespace vellora {
namespace {

using namespace fixtures;

// Runs a shell command and returns its standard output; the result is empty if the pipe cannot be
// opened.
std::string run(const std::string& cmd) {
  std::string out;
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return out;
  char buf[512];
  while (fgets(buf, sizeof buf, f)) out += buf;
  // The command's exit status is ignored; callers judge success only by the text it printed.
  pclose(f);
  return out;
}

TEST(Protect, Aes256WithPrintAndCopyOnlyAndTheUserPasswordOpensIt) {
  Bytes in = numbered_pdf(2, true);
  Bytes out = protect_pdf(in, "s3cret");
  TempDir tmp;
  write_file_bytes(tmp.path() / "p.pdf", out);
  // 2>&1 folds qpdf's error output into the captured text, so a failed check prints the reason.
  std::string enc = run("qpdf --show-encryption --password=s3cret " + (tmp.path() / "p.pdf").string() + " 2>&1");
  // R = 6 is the PDF security handler revision for AES-256.
  EXPECT_NE(enc.find("R = 6"), std::string::npos) << enc;
  EXPECT_NE(enc.find("extract for any purpose: allowed"), std::string::npos) << enc;
  EXPECT_NE(enc.find("print low resolution: allowed"), std::string::npos) << enc;
  EXPECT_NE(enc.find("modify other: not allowed"), std::string::npos) << enc;
  EXPECT_NE(enc.find("modify annotations: not allowed"), std::string::npos) << enc;
  EXPECT_NE(enc.find("AESv3"), std::string::npos) << enc;

  fz::Doc doc = open_pdf(out);
  pdf_document* pdf = doc.pdf();
  // The user password is not empty, so opening the document requires one.
  EXPECT_TRUE(fz::call([&] { return pdf_needs_password(fz::ctx(), pdf); }));
  EXPECT_FALSE(fz::call([&] { return pdf_authenticate_password(fz::ctx(), pdf, "wrong"); }));
  EXPECT_TRUE(fz::call([&] { return pdf_authenticate_password(fz::ctx(), pdf, "s3cret"); }));
  // Page index 1 is the second page, which only reads correctly once authentication has worked.
  EXPECT_EQ(fz::page_text(doc, 1).find("Page 2") != std::string::npos, true);
}

TEST(Protect, OwnerPasswordGrantsMoreThanTheUserPassword) {
  Bytes out = protect_pdf(text_pdf({"x"}), "user", std::string("owner"));
  // Each pair is a password and whether MuPDF should report owner-level access for it.
  for (auto [pw, owner] : {std::pair{"user", false}, {"owner", true}}) {
    fz::Doc doc = open_pdf(out);
    pdf_document* pdf = doc.pdf();
    const char* p = pw;
    int auth = fz::call([&] { return pdf_authenticate_password(fz::ctx(), pdf, p); });
    ASSERT_NE(auth, 0) << pw;
    EXPECT_EQ((auth & 4) != 0, owner) << pw;  // 4: authenticated as owner
    // Editing is expected to stay denied even after the owner password, while printing and copying
    // are allowed.
    EXPECT_FALSE(fz::call([&] { return pdf_has_permission(fz::ctx(), pdf, FZ_PERMISSION_EDIT); }));
    EXPECT_TRUE(fz::call([&] { return pdf_has_permission(fz::ctx(), pdf, FZ_PERMISSION_PRINT); }));
    EXPECT_TRUE(fz::call([&] { return pdf_has_permission(fz::ctx(), pdf, FZ_PERMISSION_COPY); }));
  }
}

TEST(Protect, EmptyPasswordIsRefusedNotReportedAsProtected) {
  try {
    protect_pdf(text_pdf({"x"}), "");
    FAIL() << "an empty password was accepted";
  } catch (const std::invalid_argument& e) {
    // rfind(..., 0) == 0 checks that the message begins with this text.
    EXPECT_EQ(std::string(e.what()).rfind("Please enter a password to protect the PDF.", 0), 0u);
  }
  // a password of blanks is still a password
  Bytes out = protect_pdf(text_pdf({"x"}), " ");
  fz::Doc doc = open_pdf(out);
  pdf_document* pdf = doc.pdf();
  EXPECT_TRUE(fz::call([&] { return pdf_needs_password(fz::ctx(), pdf); }));
}

TEST(Unlock, RightPasswordRemovesEncryptionWrongOneIsRefused) {
  Bytes in = numbered_pdf(3, true);
  Bytes locked = protect_pdf(in, "pw");
  EXPECT_EQ(error_of([&] { unlock_pdf(locked, "nope"); }), "Cannot unlock PDF: Incorrect password");
  // The wrong-password refusal is an invalid_argument.
  EXPECT_THROW(unlock_pdf(locked, "nope"), std::invalid_argument);
  Bytes open = unlock_pdf(locked, "pw");
  fz::Doc doc = open_pdf(open);
  pdf_document* pdf = doc.pdf();
  EXPECT_FALSE(fz::call([&] { return pdf_needs_password(fz::ctx(), pdf); }));
  // The output must contain no /Encrypt key, so the encryption is removed and not just
  // authenticated.
  EXPECT_EQ(open.find("/Encrypt"), std::string::npos);
  EXPECT_EQ(page_texts(open), page_texts(in));
  EXPECT_EQ(read_toc(doc), read_toc(open_pdf(in)));
  // Not encrypted: simply re-saved.
  EXPECT_EQ(page_texts(unlock_pdf(in, "")), page_texts(in));
  // Input that is not a PDF still produces a message with the same prefix.
  EXPECT_EQ(error_of([&] { unlock_pdf("not a pdf", "x"); }).rfind("Cannot unlock PDF: ", 0), 0u);
}

// Inputs encrypted by another program: one that opens without a password but restricts what may be
// done with it, and one that needs its user (or owner) password.
struct ForeignLocked {
  // plain is the unencrypted source. restricted opens without a password but forbids printing,
  // modifying and extracting. locked needs "usr" or "own".
  Bytes plain, restricted, locked;
};
ForeignLocked foreign_locked() {
  ForeignLocked f;
  f.plain = numbered_pdf(3, true);
  TempDir tmp;
  auto in = tmp.path() / "in.pdf";
  write_file_bytes(in, f.plain);
  std::string q = "qpdf --encrypt ";
  // "" is the user password and "own" the owner password, with 256-bit keys.
  run(q + "\"\" own 256 --print=none --modify=none --extract=n -- " + in.string() + " " + (tmp.path() / "r.pdf").string());
  run(q + "usr own 256 -- " + in.string() + " " + (tmp.path() / "l.pdf").string());
  // Both results are read into memory before the temporary directory goes out of scope.
  f.restricted = read_file_bytes(tmp.path() / "r.pdf");
  f.locked = read_file_bytes(tmp.path() / "l.pdf");
  return f;
}

// What qpdf says about the document with the given options.
std::string qpdf_on(const Bytes& pdf, const std::string& options) {
  TempDir tmp;
  write_file_bytes(tmp.path() / "p.pdf", pdf);
  return run("qpdf " + options + " " + (tmp.path() / "p.pdf").string() + " 2>&1");
}
std::string show_encryption(const Bytes& pdf, const std::string& password) {
  // qpdf needs the password to open an encrypted file before it can describe its encryption.
  return qpdf_on(pdf, "--show-encryption --password=" + password);
}

TEST(Protect, RestrictedInputGetsTheNewPasswordAndOnlyTheToolsPermissions) {
  ForeignLocked f = foreign_locked();
  // Confirms the restricted input really forbids printing before checking that protection replaces
  // that.
  ASSERT_NE(show_encryption(f.restricted, "").find("print low resolution: not allowed"), std::string::npos);
  // The old restrictions are not carried over; the output carries the tool's own permission set.
  Bytes out = protect_pdf(f.restricted, "fresh");
  std::string enc = show_encryption(out, "fresh");
  EXPECT_NE(enc.find("R = 6"), std::string::npos) << enc;
  EXPECT_NE(enc.find("print low resolution: allowed"), std::string::npos) << enc;
  EXPECT_NE(enc.find("extract for any purpose: allowed"), std::string::npos) << enc;
  EXPECT_NE(enc.find("modify other: not allowed"), std::string::npos) << enc;
  EXPECT_NE(enc.find("extract for accessibility: not allowed"), std::string::npos) << enc;
  EXPECT_NE(enc.find("modify document assembly: not allowed"), std::string::npos) << enc;
  fz::Doc doc = open_pdf(out);
  pdf_document* pdf = doc.pdf();
  // the old owner password no longer opens it
  EXPECT_FALSE(fz::call([&] { return pdf_authenticate_password(fz::ctx(), pdf, "own"); }));
  ASSERT_TRUE(fz::call([&] { return pdf_authenticate_password(fz::ctx(), pdf, "fresh"); }));
  // The text of each page must match the original after the re-encryption.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(fz::page_text(doc, i), fz::page_text(open_pdf(f.plain), i)) << i;
  EXPECT_EQ(read_toc(doc), read_toc(open_pdf(f.plain)));
}

TEST(Protect, InputThatNeedsAPasswordIsRefusedWithWhatToDo) {
  ForeignLocked f = foreign_locked();
  try {
    protect_pdf(f.locked, "new");
    FAIL() << "a locked input was re-protected";
  } catch (const std::runtime_error& e) {
    // A document that needs a password is refused with a runtime_error telling the user to unlock
    // it first.
    EXPECT_EQ(std::string(e.what()),
              "This PDF is already protected by a password. Remove the password with Unlock PDF first, then protect it.");
  }
}

TEST(Unlock, InputsEncryptedElsewhereOpenWithEitherPasswordOrNoneWhenNoneIsNeeded) {
  ForeignLocked f = foreign_locked();
  struct Case {
    const char* what;
    const Bytes* in;
    std::string password;
  } cases[] = {
      {"user password", &f.locked, "usr"},
      {"owner password", &f.locked, "own"},
      {"restricted, nothing typed", &f.restricted, ""},
      {"restricted, anything typed", &f.restricted, "whatever"},
  };
  for (const Case& c : cases) {
    // The restricted file unlocks with any password, because its empty user password already opens
    // it.
    Bytes out = unlock_pdf(*c.in, c.password);
    EXPECT_EQ(out.find("/Encrypt"), std::string::npos) << c.what;
    EXPECT_EQ(page_texts(out), page_texts(f.plain)) << c.what;
    EXPECT_EQ(read_toc(open_pdf(out)), read_toc(open_pdf(f.plain))) << c.what;
    // The decrypted output must also pass qpdf's syntax and stream check.
    EXPECT_NE(qpdf_on(out, "--check").find("No syntax or stream encoding errors found"), std::string::npos) << c.what;
  }
  EXPECT_EQ(error_of([&] { unlock_pdf(f.locked, "nope"); }), "Cannot unlock PDF: Incorrect password");
  // An empty password does not open the locked file.
  EXPECT_EQ(error_of([&] { unlock_pdf(f.locked, ""); }), "Cannot unlock PDF: Incorrect password");
}

// A "photo" of a signature: off-white paper with a little noise and two blue strokes.
Bytes signature_photo(int w, int h, std::vector<fz_irect> strokes, const char* fmt = "png") {
  // Opaque off-white paper for every pixel.
  std::vector<unsigned char> px = solid_rgba(w, h, {244, 242, 236, 255});
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((x * 7 + y * 13) % 17 == 0) px[(y * w + x) * 4] = 232;
  // Each rectangle is filled with blue over x0 to x1 - 1 and y0 to y1 - 1.
  for (auto s : strokes)
    for (int y = s.y0; y < s.y1; ++y)
      for (int x = s.x0; x < s.x1; ++x) {
        unsigned char* p = &px[(y * w + x) * 4];
        p[0] = 25;
        p[1] = 45;
        p[2] = 140;
      }
  Bytes png = png_from_rgba(w, h, px);
  // PNG is returned as built. Any other format is re-encoded through Leptonica.
  if (std::string(fmt) == "png") return png;
  PIX* pix = pixReadMem(reinterpret_cast<const l_uint8*>(png.data()), png.size());
  // The alpha channel is dropped before writing JPEG or WebP.
  PIX* rgb = pixRemoveAlpha(pix);
  l_uint8* data = nullptr;
  size_t size = 0;
  // "webp" selects WebP; any other format name selects JPEG.
  pixWriteMem(&data, &size, rgb, std::string(fmt) == "webp" ? IFF_WEBP : IFF_JFIF_JPEG);
  pixDestroy(&rgb);
  pixDestroy(&pix);
  Bytes out(reinterpret_cast<char*>(data), size);
  // The buffer from pixWriteMem is copied into Bytes first and then released with lept_free.
  lept_free(data);
  return out;
}

TEST(InkExtraction, StrokesBecomeInkOnTransparencyCroppedWithFourPixels) {
  for (const char* fmt : {"png", "jpeg", "webp"}) {
    SCOPED_TRACE(fmt);
    // The strokes cover x 40 to 199 at y 50 to 57, and x 120 to 127 at y 30 to 89.
    Bytes photo = signature_photo(300, 120, {{40, 50, 200, 58}, {120, 30, 128, 90}}, fmt);
    // With no ink colour given the strokes take BLUE_INK_RGB; an explicit black is kept as black.
    for (auto [ink, expect] : {std::pair{std::optional<Rgb255>{}, BLUE_INK_RGB}, {Rgb255{0, 0, 0}, Rgb255{0, 0, 0}}}) {
      int w = 0, h = 0;
      auto px = rgba_from_png(extract_ink_signature(photo, 900, ink), w, h);
      // Strokes span x 40..199, y 30..89: plus 4 on each side.
      EXPECT_NEAR(w, 160 + 8, fmt == std::string("png") ? 0 : 2);
      EXPECT_NEAR(h, 60 + 8, fmt == std::string("png") ? 0 : 2);
      auto at = [&](int x, int y) { return &px[(y * w + x) * 4]; };
      const unsigned char* stroke = at(4 + 100, 4 + 24);  // (140, 54) in the photo
      // Ink pixels come out fully opaque.
      EXPECT_EQ(stroke[3], 255);
      for (int k = 0; k < 3; ++k) EXPECT_EQ(stroke[k], expect[k]);
      EXPECT_EQ(at(2, 2)[3], 0);         // paper corner
      EXPECT_EQ(at(w - 10, h - 3)[3], 0);  // paper
    }
  }
}

// Leptonica is opened on first use; without it only the pictures MuPDF reads itself still decode,
// and PNG encoding fails naming the library rather than crashing.
TEST(InkExtraction, WithoutLeptonicaMuPdfPicturesStillDecode) {
  Bytes png = signature_photo(30, 20, {{5, 5, 25, 10}}, "png");
  Bytes webp = signature_photo(30, 20, {{5, 5, 25, 10}}, "webp");
  set_leptonica_library("liblept-absent.so.5");
  // The destructor restores the standard library name when the test leaves, even after a failed
  // ASSERT.
  struct Restore {
    ~Restore() { set_leptonica_library(kLeptonicaLibrary); }
  } restore;
  // The PNG still decodes to its full 30 x 20 size without Leptonica.
  RgbaImage img = decode_rgba(png);
  EXPECT_EQ(img.w, 30);
  EXPECT_EQ(img.h, 20);
  // WebP cannot be decoded without the library, so decoding throws.
  EXPECT_THROW(decode_rgba(webp), fz::PdfError);
  // The encoding error must name the library file that could not be loaded.
  EXPECT_NE(error_of([&] { encode_png(img); }).find("liblept-absent.so.5"), std::string::npos);
}

TEST(InkExtraction, EdgeImages) {
  Bytes white = png_from_rgba(50, 40, solid_rgba(50, 40, {255, 255, 255, 255}));
  // An all-white image has no ink to find.
  EXPECT_EQ(error_of([&] { extract_ink_signature(white); }),
            "Could not detect a signature in the image.\nUse a clear photo/scan of the signature on a light background.");
  Bytes clear = png_from_rgba(50, 40, solid_rgba(50, 40, {0, 0, 0, 0}));
  // A fully transparent image is refused as empty, with an invalid_argument.
  EXPECT_EQ(error_of([&] { extract_ink_signature(clear); }), "Signature image appears empty");
  EXPECT_THROW(extract_ink_signature(clear), std::invalid_argument);
  EXPECT_THROW(extract_ink_signature("garbage bytes"), std::exception);

  int w = 0, h = 0;
  // An all-black opaque image is ink everywhere, so it keeps its 50 x 40 size and every pixel
  // takes the chosen colour.
  auto px = rgba_from_png(extract_ink_signature(png_from_rgba(50, 40, solid_rgba(50, 40, {0, 0, 0, 255})), 900, Rgb255{10, 20, 30}), w, h);
  EXPECT_EQ(w, 50);
  EXPECT_EQ(h, 40);
  for (size_t i = 0; i < px.size(); i += 4) ASSERT_EQ((std::array<int, 4>{px[i], px[i + 1], px[i + 2], px[i + 3]}), (std::array<int, 4>{10, 20, 30, 255}));

  // A 3000 x 1000 image is scaled down to 900 wide, keeping the 3 to 1 ratio, so it is 300 tall.
  rgba_from_png(extract_ink_signature(png_from_rgba(3000, 1000, solid_rgba(3000, 1000, {0, 0, 0, 255}))), w, h);
  EXPECT_EQ(w, 900);
  EXPECT_EQ(h, 300);
}

TEST(InkExtraction, LanczosKeepsFlatAreasAndEdges) {
  // A 100 x 10 test image, black in columns below 50 and white from 50 on.
  RgbaImage img{100, 10, {}};
  img.px.resize(100 * 10 * 4);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 100; ++x) {
      unsigned char v = x < 50 ? 0 : 255;
      unsigned char* p = &img.px[(y * 100 + x) * 4];
      p[0] = p[1] = p[2] = v;
      p[3] = 255;
    }
  // Reducing to 20 x 2 is a factor of 5. Output columns 9 and 10 sample around source columns 47.5
  // and 52.5, either side of the edge.
  RgbaImage small = resample_lanczos(img, 20, 2);
  // Reads the red channel of output row 1.
  auto v = [&](int x) { return small.px[(1 * 20 + x) * 4]; };
  EXPECT_EQ(v(2), 0);
  EXPECT_EQ(v(17), 255);
  EXPECT_LT(v(9), 40);
  EXPECT_GT(v(10), 215);
  // The alpha of the first pixel stays fully opaque.
  EXPECT_EQ(small.px[3], 255);
}

TEST(SignHelpers, DetailLinesAndBlockSize) {
  // Fields are trimmed, and the address is split at line breaks with blank lines dropped.
  // Enrolment, mobile and e-mail get their labels.
  auto lines = _detail_lines(" A. Advocate ", "D/123/2001", "Chamber 4\r\n\n  High Court  \n", "98765", "a@b.in");
  EXPECT_EQ(lines, (std::vector<std::string>{"A. Advocate", "Enrol. No.: D/123/2001", "Chamber 4", "High Court",
                                              "Mobile: 98765", "E-mail: a@b.in"}));
  // Each call fixes the width and height the block takes, in points, for its lines, font size,
  // spacing, signature size and maximum width.
  EXPECT_EQ(_block_size({"a", "b"}, 9, 2.5, 0, 0, false, 220), (std::pair<double, double>{220, 27}));
  EXPECT_EQ(_block_size({}, 9, 2.5, 140, 35, true, 220), (std::pair<double, double>{140, 41}));
  // A 40 x 10 signature yields a larger 80 x 20 block.
  EXPECT_EQ(_block_size({}, 9, 2.5, 40, 10, true, 220), (std::pair<double, double>{80, 20}));
}

// Bounding box (page space) of rendered pixels of the stamp's light-blue ink.
fz_rect ink_box(const Bytes& pdf, int page) {
  // Rendering at 144 dpi gives two pixels per point, so halving a pixel position gives page
  // coordinates.
  Render img(pdf, page, 144);
  fz_rect box = fz_empty_rect;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      auto p = img.at(x / 2.0f + 0.1f, y / 2.0f + 0.1f);
      // Counts a pixel as stamp ink when red is near 100, green is near 170 and blue is above 235.
      if (std::abs(p[0] - 100) < 20 && std::abs(p[1] - 170) < 20 && p[2] > 235)
        box = fz_union_rect(box, fz_make_rect(x / 2.0f, y / 2.0f, x / 2.0f + 0.5f, y / 2.0f + 0.5f));
    }
  return box;
}

TEST(Stamp, SignatureSizeFollowsTheMaxima) {
  struct Case {
    int w, h;
    double out_w, out_h;
  };
  // 400 x 100 fills 140 x 35. 60 x 20 is 3 to 1, so 140 wide gives 46.67 tall. 100 x 10 sits in a
  // 100 x 18 box.
  for (Case c : {Case{400, 100, 140, 35}, Case{60, 20, 140, 46.67}, Case{100, 10, 100, 18}}) {
    SCOPED_TRACE(c.w);
    SignRequest req;
    req.signature_image = png_from_rgba(c.w, c.h, solid_rgba(c.w, c.h, {0, 0, 0, 255}));
    auto [out, meta] = digital_sign_pdf(text_pdf({"x"}), req);
    fz_rect b = ink_box(out, 0);
    EXPECT_NEAR(b.x1 - b.x0, c.out_w, 1.0);
    // A box taller than the kept proportions leaves the picture centred in it.
    double shown_h = c.h * (b.x1 - b.x0) / c.w;
    // For 100 x 10 the picture shows 10 x 100 / 100 = 10 points tall, less than the 18-point box.
    EXPECT_NEAR(b.y1 - b.y0, std::min(c.out_h, shown_h), 1.0);
    // With no position given the block starts 28 points from the left edge.
    EXPECT_NEAR(b.x0, 28, 1.0);
    EXPECT_EQ(meta["has_signature_image"], true);
    // No name or other details were given, so there are no text lines.
    EXPECT_EQ(meta["detail_lines"], 0);
  }
}

TEST(Stamp, DetailsAndSignaturePlacedAtTheFootOfChosenPagesOnly) {
  SignRequest req;
  // Of pages 0, 3, 3 and 99 only 3 exists in five pages; the duplicate counts once.
  req.pages = std::vector<int>{0, 3, 3, 99};
  req.name = "Asha Rao";
  req.mobile = "98450";
  req.signature_image = signature_photo(300, 120, {{40, 50, 200, 58}, {120, 30, 128, 90}});
  // "Bottom_Right" is normalised to "bottom-right" in the metadata.
  req.position = "Bottom_Right";
  std::vector<std::tuple<long long, long long, std::string, std::string>> calls;
  ProgressCb cb = [&](long long a, long long b, const std::string& s, const std::string& d) { calls.emplace_back(a, b, s, d); };
  Bytes in = numbered_pdf(5, true);
  auto [out, meta] = digital_sign_pdf(in, req, cb);
  EXPECT_EQ(meta["signed_pages"], Value::array({3}));
  EXPECT_EQ(meta["signed_count"], 1);
  EXPECT_EQ(meta["page_count"], 5);
  // Name and mobile give two detail lines.
  EXPECT_EQ(meta["detail_lines"], 2);
  EXPECT_EQ(meta["position"], "bottom-right");
  EXPECT_EQ(meta["note"], "Digital signature applied to 1 page(s) at page foot (bottom-right). OCR text & bookmarks preserved (overlay only).");
  for (int p = 0; p < 5; ++p) {
    // Page 3 counted from 1 is index 2.
    bool signed_page = p == 2;
    EXPECT_EQ(page_text(out, p).find("Asha Rao") != std::string::npos, signed_page) << p;
    EXPECT_EQ(fz_is_empty_rect(ink_box(out, p)), !signed_page) << p;
  }
  EXPECT_EQ(read_toc(open_pdf(out)), read_toc(open_pdf(in)));
  // Right placement: lines end at the block's right edge, 28 points from the page edge; the picture
  // above them, the block's foot 28 points above the page's.
  auto words = page_words(out, 2);
  const Word* mobile = find_word(words, "98450");
  ASSERT_NE(mobile, nullptr);
  // 612 - 28: the lines end 28 points from the page's right edge.
  EXPECT_NEAR(mobile->box.x1, 612 - 28, 1.0);
  EXPECT_LT(mobile->box.y1, 792 - 28 + 1);
  fz_rect ink = ink_box(out, 2);
  // The extracted picture is 168 x 68 with 4 clear pixels round the strokes, shown at 50 / 68.
  EXPECT_NEAR(ink.x1, 612 - 28 - 4 * 50.0 / 68, 1.0);
  EXPECT_LT(ink.y1, find_word(words, "Asha")->box.y0);
  // The first, second and last progress messages are checked.
  EXPECT_EQ(std::get<3>(calls.front()), "Signing 1 page(s)…");
  EXPECT_EQ(std::get<3>(calls[1]), "Signing page 3");
  EXPECT_EQ(std::get<3>(calls.back()), "Signed 1 page(s)");
}

TEST(Stamp, PositionWords) {
  struct Case {
    std::string given, reported;
    char side;  // l, c, r
  };
  // "" falls back to bottom-left, "middle" gives bottom-center, and " Right " is trimmed to
  // bottom-right.
  for (const Case& c : std::vector<Case>{{"top-left", "top-left", 'l'},
                                         {"", "bottom-left", 'l'},
                                         {"middle", "bottom-center", 'c'},
                                         {" Right ", "bottom-right", 'r'},
                                         {"top-right", "top-right", 'l'}}) {
    SignRequest req;
    req.name = "Counsel";
    req.position = c.given;
    auto [out, meta] = digital_sign_pdf(text_pdf({"x"}), req);
    EXPECT_EQ(meta["position"], c.reported);
    auto words = page_words(out, 0);
    const Word* w = find_word(words, "Counsel");
    ASSERT_NE(w, nullptr);
    double x = c.side == 'l' ? w->box.x0 : c.side == 'r' ? w->box.x1 : (w->box.x0 + w->box.x1) / 2;
    // 28 is the margin, 584 is 612 - 28, and 306 is the middle of the 612-point page.
    EXPECT_NEAR(x, c.side == 'l' ? 28 : c.side == 'r' ? 584 : 306, 1) << c.given;
    // One line makes a block of the 20-point minimum; its baseline is the block top plus the font size.
    EXPECT_GT(w->box.y0, 792 - 28 - 20 - 1.5);
    EXPECT_GT(w->box.y1, 792 - 28 - 20 + 9);  // the descent reaches below the baseline
    EXPECT_LT(w->box.y1, 792 - 28 - 20 + 9 + 4);
  }
}

TEST(Stamp, Refusals) {
  Bytes in = text_pdf({"x"});
  EXPECT_EQ(error_of([&] { digital_sign_pdf(in, SignRequest{}); }),
            "Enter at least one detail (name, enrolment, address, mobile, e-mail) and/or upload a signature image.");
  SignRequest req;
  req.name = "N";
  // Page 4 does not exist in a one-page document, and 0 is not a valid page number counted from 1.
  req.pages = std::vector<int>{4, 0};
  EXPECT_EQ(error_of([&] { digital_sign_pdf(in, req); }), "No valid pages selected for signing");
  req.pages = std::vector<int>{};
  // An empty page list is not refused and signs the document's one page.
  EXPECT_EQ(digital_sign_pdf(in, req).second["signed_count"], 1);
}

TEST(SignatureFile, LoadsBytesPathsAndRefusesMissingFiles) {
  TempDir tmp;
  // Null, a blank string and empty binary all give no bytes rather than an error.
  EXPECT_FALSE(load_signature_bytes(Value(nullptr)));
  EXPECT_FALSE(load_signature_bytes(Value("   ")));
  EXPECT_FALSE(load_signature_bytes(Value::binary({})));
  // Binary values are returned unchanged.
  EXPECT_EQ(*load_signature_bytes(Value::binary({1, 2, 3})), Bytes("\x01\x02\x03", 3));
  std::string missing = (tmp.path() / "nope.png").string();
  // A string is taken as a file path, and a missing file is reported with the path.
  EXPECT_EQ(error_of([&] { load_signature_bytes(Value(missing)); }), "Signature image not found: " + missing);
  std::ofstream(tmp.path() / "sig.png", std::ios::binary) << "PNGDATA";
  // The path is trimmed before the file is read.
  EXPECT_EQ(*load_signature_bytes(Value(" " + (tmp.path() / "sig.png").string() + " ")), "PNGDATA");
}

}  // namespace
}  // namespace vellora
