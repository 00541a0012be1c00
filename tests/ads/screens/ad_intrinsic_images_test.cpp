// The built-in images decode from the program's own text into the pictures
// the screens expect, at a display scale of 2.

#include "ads/screens/ad_intrinsic_images.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace flumora;

namespace {

// The PNG as pixels, read by cairo independently of our image class.
struct Pixels {
  explicit Pixels(const std::string& png) {
    struct Reader {
      const std::string* data;
      size_t at = 0;
    } reader{&png};
    surface = cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* out, unsigned int length) {
          auto* r = static_cast<Reader*>(closure);
          if (r->at + length > r->data->size()) return CAIRO_STATUS_READ_ERROR;
          std::memcpy(out, r->data->data() + r->at, length);
          r->at += length;
          return CAIRO_STATUS_SUCCESS;
        },
        &reader);
  }
  ~Pixels() { cairo_surface_destroy(surface); }
  // Premultiplied ARGB of one pixel.
  uint32_t at(int x, int y) const {
    cairo_surface_flush(surface);
    const unsigned char* row =
        cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    return reinterpret_cast<const uint32_t*>(row)[x];
  }
  // Nearly opaque and nearly white or black (edges are smoothed).
  bool isWhite(int x, int y) const { return (at(x, y) & 0xf0f0f0f0) == 0xf0f0f0f0; }
  bool isBlack(int x, int y) const { return (at(x, y) & 0xf0f0f0f0) == 0xf0000000; }
  bool isClear(int x, int y) const { return (at(x, y) >> 24) == 0; }
  cairo_surface_t* surface;
};

// Bit depth and colour type from the PNG header: 8-bit RGBA is 8 and 6.
std::pair<int, int> depthAndColourType(const std::string& png) {
  return {static_cast<unsigned char>(png.at(24)), static_cast<unsigned char>(png.at(25))};
}

TEST(AdIntrinsicImages, EachImageIsAnEightBitRgbaPngForScaleTwo) {
  struct Row {
    const char* name;
    ui::ImagePtr image;
    int pixels;
  } rows[] = {
      {"closeButton", AdIntrinsicImages::closeButton(), 50},
      {"browserBackButton", AdIntrinsicImages::browserBackButton(), 54},
      {"browserForwardButton", AdIntrinsicImages::browserForwardButton(), 54},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(row.image);
    EXPECT_EQ(row.image->pixelWidth(), row.pixels);
    EXPECT_EQ(row.image->pixelHeight(), row.pixels);
    EXPECT_EQ(row.image->scale(), 2.0);
    EXPECT_EQ(row.image->size().width, row.pixels / 2.0);
    EXPECT_EQ(depthAndColourType(row.image->pngData()), std::make_pair(8, 6));
  }
  // Made once: the same image every time.
  EXPECT_EQ(AdIntrinsicImages::closeButton(), AdIntrinsicImages::closeButton());
}

TEST(AdIntrinsicImages, ClosePictureIsAWhiteCrossInABlackDiscWithAWhiteRim) {
  Pixels p(AdIntrinsicImages::closeButton()->pngData());
  EXPECT_TRUE(p.isWhite(25, 25)) << "the cross's centre";
  EXPECT_TRUE(p.isWhite(20, 20)) << "an arm of the cross";
  EXPECT_TRUE(p.isBlack(25, 14)) << "the disc between two arms";
  EXPECT_TRUE(p.isBlack(12, 25));
  EXPECT_TRUE(p.isWhite(25, 2)) << "the rim";
  EXPECT_TRUE(p.isClear(0, 0)) << "outside the disc";
  EXPECT_TRUE(p.isClear(49, 49));
}

TEST(AdIntrinsicImages, ArrowsAreWhiteTrianglesPointingLeftAndRight) {
  Pixels back(AdIntrinsicImages::browserBackButton()->pngData());
  Pixels forward(AdIntrinsicImages::browserForwardButton()->pngData());
  // Tall on the side it comes from, pointed on the side it goes to.
  EXPECT_TRUE(back.isWhite(27, 27));
  EXPECT_TRUE(back.isWhite(36, 16));
  EXPECT_TRUE(back.isClear(18, 16));
  EXPECT_TRUE(forward.isWhite(27, 27));
  EXPECT_TRUE(forward.isWhite(17, 16));
  EXPECT_TRUE(forward.isClear(36, 16));
  EXPECT_TRUE(back.isClear(2, 2));
}

TEST(AdIntrinsicImages, BrokenTextGivesNoImage) {
  EXPECT_FALSE(AdIntrinsicImages::createImageFromEncoding("not base64!"));
  EXPECT_FALSE(AdIntrinsicImages::createImageFromEncoding("aGVsbG8="));  // "hello", no PNG
}

}  // namespace
