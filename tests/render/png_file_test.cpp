// The PNG writer: the resolution as a pHYs chunk, grey only when no pixel
// has colour, pixels exactly as drawn, the same bytes for the same pixels,
// and a sink that refuses a write failing the picture.  The files are read
// back with libpng's own reader and their chunks walked here.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "render/sheets/png_file.h"

using dcafft::host::PixelsPerMetre;
using dcafft::host::Rgb24Picture;
using dcafft::host::Sink;
using dcafft::host::StringSink;
using dcafft::host::WritePng;

namespace {

// A picture in cairo's RGB24 layout, its rows padded with 0xAB so that a
// writer reading past a row's pixels shows.
struct Canvas {
  Canvas(int w, int h, uint32_t fill) : width(w), height(h), stride(4 * w + 12),
                                        data(static_cast<size_t>(stride) * static_cast<size_t>(h), 0xAB) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) Set(x, y, fill);
  }
  void Set(int x, int y, uint32_t v) {
    std::memcpy(&data[static_cast<size_t>(y) * static_cast<size_t>(stride) + 4 * static_cast<size_t>(x)], &v, 4);
  }
  uint32_t Get(int x, int y) const {
    uint32_t v;
    std::memcpy(&v, &data[static_cast<size_t>(y) * static_cast<size_t>(stride) + 4 * static_cast<size_t>(x)], 4);
    return v;
  }
  Rgb24Picture Picture() const { return {data.data(), width, height, stride}; }
  int width, height, stride;
  std::vector<unsigned char> data;
};

std::string Png(const Canvas& canvas, int dpi = 150) {
  StringSink sink;
  EXPECT_TRUE(WritePng(canvas.Picture(), dpi, sink));
  return sink.text;
}

uint32_t Be32(const std::string& s, size_t at) {
  return (uint32_t{static_cast<unsigned char>(s[at])} << 24) | (uint32_t{static_cast<unsigned char>(s[at + 1])} << 16) |
         (uint32_t{static_cast<unsigned char>(s[at + 2])} << 8) | uint32_t{static_cast<unsigned char>(s[at + 3])};
}

struct Chunk {
  std::string type;
  std::string data;
};

// The chunks in file order; empty when the signature or a length is wrong.
std::vector<Chunk> Chunks(const std::string& png) {
  std::vector<Chunk> chunks;
  if (png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {};
  for (size_t at = 8; at < png.size();) {
    if (png.size() - at < 12) return {};
    const uint32_t length = Be32(png, at);
    if (png.size() - at - 12 < length) return {};
    chunks.push_back({png.substr(at + 4, 4), png.substr(at + 8, length)});
    at += 12 + length;
  }
  return chunks;
}

// The chunk types in order, a run of IDAT chunks as one.
std::string Types(const std::vector<Chunk>& chunks) {
  std::string types;
  for (size_t i = 0; i < chunks.size(); ++i)
    if (i == 0 || chunks[i].type != "IDAT" || chunks[i - 1].type != "IDAT")
      types += (types.empty() ? "" : " ") + chunks[i].type;
  return types;
}

// The pixels as libpng reads them, in the file's own format (grey or RGB),
// so that nothing is converted on the way; empty when libpng refuses it.
std::vector<unsigned char> Decoded(const std::string& png, bool grey) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
  image.format = grey ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  return pixels;
}

// The pixels the file must hold: a grey level, or R, G, B, a pixel.
std::vector<unsigned char> Expected(const Canvas& c, bool grey) {
  std::vector<unsigned char> out;
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      const uint32_t v = c.Get(x, y);
      if (!grey) out.push_back(static_cast<unsigned char>(v >> 16));
      if (!grey) out.push_back(static_cast<unsigned char>(v >> 8));
      out.push_back(static_cast<unsigned char>(v));
    }
  return out;
}

class RefusingSink final : public Sink {
 public:
  explicit RefusingSink(size_t accepted) : left_(accepted) {}
  bool Write(std::string_view bytes) override {
    if (bytes.size() > left_) return false;
    left_ -= bytes.size();
    return true;
  }

 private:
  size_t left_;
};

}  // namespace

TEST(PngFile, ResolutionIsTheDpiAsked) {
  struct Case {
    int dpi;
    uint32_t perMetre;  // dpi / 0.0254, rounded
  };
  const Case cases[] = {{10, 394}, {20, 787}, {72, 2835}, {96, 3780}, {100, 3937},
                        {150, 5906}, {300, 11811}, {600, 23622}, {1200, 47244}};
  for (const Case& c : cases) {
    EXPECT_EQ(PixelsPerMetre(c.dpi), c.perMetre) << c.dpi;
    const std::vector<Chunk> chunks = Chunks(Png(Canvas(3, 2, 0xFFFFFF), c.dpi));
    ASSERT_GE(chunks.size(), 2u) << c.dpi;
    ASSERT_EQ(chunks[1].type, "pHYs") << c.dpi;
    ASSERT_EQ(chunks[1].data.size(), 9u) << c.dpi;
    EXPECT_EQ(Be32(chunks[1].data, 0), c.perMetre) << c.dpi << " dpi: x";
    EXPECT_EQ(Be32(chunks[1].data, 4), c.perMetre) << c.dpi << " dpi: y";
    EXPECT_EQ(chunks[1].data[8], 1) << c.dpi << " dpi: the unit is the metre";
  }
}

// A reader turns the chunk back into pixels an inch: every --dpi the
// command takes comes back as itself.
TEST(PngFile, EveryDpiReadsBackAsItself) {
  for (int dpi = 10; dpi <= 1200; ++dpi) {
    const long back = std::lround(PixelsPerMetre(dpi) * 0.0254);
    ASSERT_EQ(back, dpi);
  }
}

TEST(PngFile, GreyOnlyWhenNoPixelHasColour) {
  struct Case {
    const char* what;
    uint32_t fill;
    uint32_t odd;   // at the last pixel
    bool grey;
  };
  const Case cases[] = {
      {"a white sheet", 0xFFFFFF, 0xFFFFFF, true},
      {"black on white", 0xFFFFFF, 0x000000, true},
      {"an anti-aliased edge", 0xFFFFFF, 0x7F7F7F, true},
      {"the unused top byte set", 0xFFFFFFFF, 0xFF404040, true},
      {"one red pixel, last", 0xFFFFFF, 0xFF0000, false},
      {"blue off by one", 0x202020, 0x202021, false},
      {"green off by one", 0x202020, 0x202120, false},
      {"red off by one", 0x202020, 0x212020, false},
  };
  for (const Case& c : cases) {
    Canvas canvas(7, 5, c.fill);
    canvas.Set(1, 1, 0x000000);
    canvas.Set(2, 1, 0x808080);
    canvas.Set(6, 4, c.odd);
    const std::string png = Png(canvas);
    const std::vector<Chunk> chunks = Chunks(png);
    ASSERT_FALSE(chunks.empty()) << c.what;
    ASSERT_EQ(chunks[0].type, "IHDR") << c.what;
    EXPECT_EQ(Be32(chunks[0].data, 0), 7u) << c.what;
    EXPECT_EQ(Be32(chunks[0].data, 4), 5u) << c.what;
    EXPECT_EQ(chunks[0].data[8], 8) << c.what << ": bit depth";
    EXPECT_EQ(chunks[0].data[9], c.grey ? 0 : 2) << c.what << ": colour type";
    EXPECT_EQ(Decoded(png, c.grey), Expected(canvas, c.grey)) << c.what;
  }
}

TEST(PngFile, OnlyTheChunksThatMatterAndTheSameBytesEachTime) {
  Canvas canvas(300, 200, 0xFFFFFF);
  for (int x = 10; x < 290; x += 3) canvas.Set(x, 100, 0x000000);
  const std::string first = Png(canvas, 300);
  // Nothing that changes from run to run (tIME, text), nothing but the pixels.
  EXPECT_EQ(Types(Chunks(first)), "IHDR pHYs IDAT IEND");
  EXPECT_EQ(Png(canvas, 300), first);
}

TEST(PngFile, ASinkThatRefusesFailsThePicture) {
  const Canvas canvas(64, 64, 0xFFFFFF);
  const size_t whole = Png(canvas).size();
  for (size_t accepted : {size_t{0}, size_t{8}, size_t{33}, whole - 12, whole - 1}) {
    RefusingSink sink(accepted);
    EXPECT_FALSE(WritePng(canvas.Picture(), 150, sink)) << "refusing after " << accepted << " of " << whole;
  }
  RefusingSink enough(whole);
  EXPECT_TRUE(WritePng(canvas.Picture(), 150, enough));
}

TEST(PngFile, NoPixelsNoPicture) {
  StringSink sink;
  EXPECT_FALSE(WritePng(Canvas(0, 4, 0).Picture(), 150, sink));
  EXPECT_FALSE(WritePng(Canvas(4, 0, 0).Picture(), 150, sink));
  EXPECT_EQ(sink.text, "");
}
