/*
 * Tests recompress_images through rewrite, which opens a PDF, recompresses its images and saves
 * it. Fixtures build a page holding one image of a given kind and pixel size placed at a given
 * size in points. image_facts reads back the width, height, filter, colour space, soft mask and
 * stream length of that image. The cases check the size reached, that the new streams are valid
 * and that the rendering stays close to the input.
 */
#include "services/pdf/image_rewrite.h"

#include <gtest/gtest.h>

#include "tests/support/fixtures.h"
#include "tests/support/optimize_fixtures.h"
#include "services/pdf/document_io.h"
#include "services/pdf/content_checks.h"

namespace vellora {
namespace {

using fixtures::ImageSpec;

// Images above threshold dpi come down to target dpi; gray asks for a grey result.
Bytes rewrite(const Bytes& pdf, int quality, int target, std::optional<int> threshold, bool gray = false) {
  fz::Doc doc = open_pdf(pdf);
  recompress_images(doc, quality, target, threshold, gray);
  return save_pdf(doc);
}

struct DownsampleCase {
  const char* name;
  ImageSpec wanted;
  int target, threshold;
  int expect_w, expect_h;  // after the rewrite
  const char* expect_filter;
};

class RecompressImages : public ::testing::TestWithParam<DownsampleCase> {};

TEST_P(RecompressImages, DownsamplesOnlyAboveThresholdAndKeepsStreamsValid) {
  const DownsampleCase& tc = GetParam();
  Bytes in = fixtures::image_pdf(tc.wanted);
  Bytes out = rewrite(in, 42, tc.target, tc.threshold);
  auto before = fixtures::image_facts(in), after = fixtures::image_facts(out);
  // At 600 px over 2 in and a target of 120 dpi, the image comes out 240 px wide; at 100 dpi it is
  // below the 140 threshold, so it stays 600 px but is still re-encoded.
  EXPECT_EQ(after.width, tc.expect_w);
  EXPECT_EQ(after.height, tc.expect_h);
  EXPECT_EQ(after.filter, tc.expect_filter);
  // Every case must shrink the stream, including the one that keeps its size.
  EXPECT_LT(after.stream_length, before.stream_length);
  fz::Doc doc = open_pdf(out);
  Check valid = image_streams_valid(doc);
  EXPECT_TRUE(valid.ok) << valid.reason;
  // The picture still shows what it showed.
  EXPECT_LT(fixtures::render_difference(in, out), 6.0);
}

// 600 px over 144 pt is 300 dpi; over 432 pt it is 100 dpi.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecompressImages,
    ::testing::Values(
        DownsampleCase{"colour_300dpi", {ImageSpec::PHOTO, 600, 600, 3, false, 144, 144}, 120, 140, 240, 240,
                       "DCTDecode"},
        DownsampleCase{"grey_300dpi", {ImageSpec::PHOTO, 600, 600, 1, false, 144, 144}, 96, 110, 192, 192,
                       "DCTDecode"},
        DownsampleCase{"colour_100dpi_kept_size", {ImageSpec::PHOTO, 600, 600, 3, false, 432, 432}, 120, 140, 600,
                       600, "DCTDecode"},
        DownsampleCase{"bitonal_300dpi", {ImageSpec::BITONAL_BOX, 1200, 1200, 1, false, 288, 288}, 120, 140, 480,
                       480, "CCITTFaxDecode"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecompressImagesTest, ImageShownTwiceKeepsTheResolutionOfItsLargestPlacement) {
  // 600 px shown over 72 pt (600 dpi) and over 216 pt (200 dpi): the large one decides.
  ImageSpec wanted{ImageSpec::PHOTO, 600, 600, 3, false, 72, 72, 3.0f};
  auto after = fixtures::image_facts(rewrite(fixtures::image_pdf(wanted), 42, 120, 140));
  EXPECT_EQ(after.width, 360);
  EXPECT_EQ(after.height, 360);
}

TEST(RecompressImagesTest, SoftMaskStaysAttached) {
  ImageSpec wanted{ImageSpec::PHOTO, 600, 600, 3, true, 144, 144};
  Bytes in = fixtures::image_pdf(wanted);
  auto before = fixtures::image_facts(in);
  // The fixture must have made a soft mask, or the check after the rewrite would say nothing.
  ASSERT_GT(before.smask, 0);
  Bytes out = rewrite(in, 42, 120, 140);
  auto after = fixtures::image_facts(out);
  EXPECT_EQ(after.filter, "DCTDecode");
  EXPECT_GT(after.smask, 0);
  // The fade from transparent to opaque still shows.
  EXPECT_LT(fixtures::render_difference(in, out), 6.0);
}

TEST(RecompressImagesTest, KeepsAnImageWhenTheNewStreamWouldBeLarger) {
  // A flat grey square deflates to a few bytes; no JPEG beats that.
  Bytes in = fixtures::image_pdf({ImageSpec::FLAT, 300, 300, 1, false, 144, 144});
  auto before = fixtures::image_facts(in);
  auto after = fixtures::image_facts(rewrite(in, 42, 120, 140));
  EXPECT_EQ(after.filter, before.filter);
  EXPECT_EQ(after.width, 300);
  EXPECT_EQ(after.stream_length, before.stream_length);
}

TEST(RecompressImagesTest, BitonalInkSurvivesDownsampling) {
  Bytes in = fixtures::image_pdf({ImageSpec::BITONAL_BOX, 1200, 1200, 1, false, 288, 288});
  // 1200 px over 288 pt is 300 dpi, which comes down to 96 dpi, or 384 px.
  Bytes out = rewrite(in, 42, 96, 110);
  // The black box in the middle stays black and the white around it stays white.
  EXPECT_LT(fixtures::render_difference(in, out), 3.0);
}

TEST(RecompressImagesTest, GreyConversionOnRequest) {
  Bytes in = fixtures::image_pdf({ImageSpec::PHOTO, 600, 600, 3, false, 144, 144});
  auto after = fixtures::image_facts(rewrite(in, 42, 120, 140, true));
  // The colour photo must come out as DeviceGray when grey is requested.
  EXPECT_EQ(after.colorspace, "DeviceGray");
}

TEST(RecompressImagesTest, DocumentWithoutImagesIsUntouched) {
  Bytes in = fixtures::text_pdf({"No pictures here"});
  EXPECT_EQ(rewrite(in, 42, 120, 140), save_pdf(open_pdf(in)));
}

TEST(EncodeJpegTest, WritesAJpegAndRefusesOddInput) {
  std::vector<unsigned char> grey(64 * 32, 128);
  Bytes jpeg = encode_jpeg(grey.data(), 64, 32, 1, 50);
  ASSERT_GT(jpeg.size(), 4u);
  // FF D8 is the JPEG start-of-image marker.
  EXPECT_EQ(static_cast<unsigned char>(jpeg[0]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(jpeg[1]), 0xD8);
  // Zero width and four components are both refused with invalid_argument.
  EXPECT_THROW(encode_jpeg(grey.data(), 0, 32, 1, 50), std::invalid_argument);
  EXPECT_THROW(encode_jpeg(grey.data(), 16, 16, 4, 50), std::invalid_argument);
}

}  // namespace
}  // namespace vellora
