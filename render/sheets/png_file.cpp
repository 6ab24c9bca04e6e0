// PNG through libpng rather than cairo's own writer, which writes neither
// the resolution nor grey pictures.
#include "render/sheets/png_file.h"

#include <png.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <string_view>
#include <vector>

namespace dcafft::host {
namespace {

struct Output {
  Sink* sink;
  bool ok;  // false once the sink refused a write
};

void WriteData(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<Output*>(png_get_io_ptr(png));
  // After a refused write the rest is dropped: the picture has failed.
  try {
    if (out->ok) out->ok = out->sink->Write(std::string_view(reinterpret_cast<const char*>(data), length));
  } catch (...) {
    HoldException();
    out->ok = false;
  }
}

void FlushData(png_structp) {}

// libpng would print its messages; a false result says enough, but for
// memory running out ("Out of Memory", zlib's "insufficient memory"),
// which the caller is told of as such.
thread_local bool outOfMemory = false;

void Fail(png_structp png, png_const_charp message) {
  outOfMemory = message != nullptr && (std::strstr(message, "emory") != nullptr);
  png_longjmp(png, 1);
}
void Warn(png_structp, png_const_charp) {}

uint32_t Pixel(const unsigned char* row, int x) {
  uint32_t v;
  std::memcpy(&v, row + 4 * static_cast<size_t>(x), sizeof v);
  return v;
}

const unsigned char* Row(const Rgb24Picture& p, int y) {
  return p.data + static_cast<size_t>(y) * static_cast<size_t>(p.stride);
}

bool Grey(const Rgb24Picture& p) {
  for (int y = 0; y < p.height; ++y) {
    const unsigned char* row = Row(p, y);
    for (int x = 0; x < p.width; ++x) {
      const uint32_t v = Pixel(row, x);
      if (((v >> 16) & 0xFF) != (v & 0xFF) || ((v >> 8) & 0xFF) != (v & 0xFF)) return false;
    }
  }
  return true;
}

// All that libpng may leave by longjmp: nothing here has a destructor, and
// nothing set after setjmp is read after the jump.
bool Encode(png_structp png, png_infop info, const Rgb24Picture& p, int dpi, bool grey,
            unsigned char* line) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, static_cast<png_uint_32>(p.width), static_cast<png_uint_32>(p.height), 8,
               grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  const png_uint_32 ppm = PixelsPerMetre(dpi);
  png_set_pHYs(png, info, ppm, ppm, PNG_RESOLUTION_METER);
  png_write_info(png, info);
  for (int y = 0; y < p.height; ++y) {
    const unsigned char* row = Row(p, y);
    unsigned char* out = line;
    for (int x = 0; x < p.width; ++x) {
      const uint32_t v = Pixel(row, x);
      if (grey) {
        *out++ = static_cast<unsigned char>(v);
      } else {
        *out++ = static_cast<unsigned char>(v >> 16);
        *out++ = static_cast<unsigned char>(v >> 8);
        *out++ = static_cast<unsigned char>(v);
      }
    }
    png_write_row(png, line);
  }
  png_write_end(png, info);
  return true;
}

}  // namespace

unsigned PixelsPerMetre(int dpi) {
  return static_cast<unsigned>((static_cast<long>(dpi) * 10000 + 127) / 254);  // 0.0254 m an inch
}

bool WritePng(const Rgb24Picture& picture, int dpi, Sink& sink) {
  if (picture.width <= 0 || picture.height <= 0 || dpi <= 0) return false;
  const bool grey = Grey(picture);
  std::vector<unsigned char> line(static_cast<size_t>(picture.width) * (grey ? 1 : 3));
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, Fail, Warn);
  if (png == nullptr) throw std::bad_alloc();  // libpng fails here only for memory
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    throw std::bad_alloc();
  }
  Output out{&sink, true};
  bool encoded = false;
  if (info != nullptr) {
    png_set_write_fn(png, &out, WriteData, FlushData);
    encoded = Encode(png, info, picture, dpi, grey, line.data());
  }
  png_destroy_write_struct(&png, &info);
  if (!encoded && std::exchange(outOfMemory, false)) throw std::bad_alloc();
  return encoded && out.ok;
}

}  // namespace dcafft::host
