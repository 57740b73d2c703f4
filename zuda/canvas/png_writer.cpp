/*
 * Encodes a Cairo image surface as a PNG file with libpng. writePng scans the pixels once,
 * building a palette of up to 256 distinct colours with one index byte per pixel. A 257th colour
 * stops the scan, and the pixels are rebuilt as three bytes each. encode then writes the header,
 * palette and rows, and PngWrite releases the libpng structures and the file on every return path.
 */
#include "zuda/canvas/png_writer.h"

#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <vector>

namespace zuda {
namespace {

// Owns the libpng write and info structures and the open file; writePng takes the file out before
// its own checked fclose, so the destructor does not close it twice.
struct PngWrite {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::FILE* file = nullptr;
  ~PngWrite() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    if (file) std::fclose(file);
  }
};

// Writes the rows; false on a libpng error (reported through longjmp).
bool encode(PngWrite& w, int width, int height, int bitDepth, int colourType, const std::vector<png_color>& palette,
            const std::vector<png_bytep>& rows) {
  // libpng jumps back here on any error raised by the calls below, making setjmp return nonzero;
  // PngWrite's destructor then frees the structures.
  if (setjmp(png_jmpbuf(w.png))) return false;
  png_init_io(w.png, w.file);
  // The fastest compression and no row filters trade file size for speed.
  png_set_compression_level(w.png, Z_BEST_SPEED);
  png_set_filter(w.png, 0, PNG_FILTER_NONE);
  png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bitDepth, colourType,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (colourType == PNG_COLOR_TYPE_PALETTE) {
    png_set_PLTE(w.png, w.info, palette.data(), static_cast<int>(palette.size()));
  }
  png_write_info(w.png, w.info);
  // Rows hold one index byte per pixel; packing has libpng squeeze them into 1, 2 or 4 bits on
  // output.
  if (colourType == PNG_COLOR_TYPE_PALETTE && bitDepth < 8) png_set_packing(w.png);
  png_write_image(w.png, const_cast<png_bytepp>(rows.data()));
  png_write_end(w.png, nullptr);
  return true;
}

}  // namespace

std::string writePng(cairo_surface_t* image, const std::string& path) {
  cairo_surface_flush(image);
  const int width = cairo_image_surface_get_width(image);
  const int height = cairo_image_surface_get_height(image);
  const int stride = cairo_image_surface_get_stride(image);
  const unsigned char* data = cairo_image_surface_get_data(image);
  if (data == nullptr || width <= 0 || height <= 0) return "no picture to write";

  // Pixels as palette indexes while the colours fit, else as RGB bytes.
  std::unordered_map<std::uint32_t, std::uint8_t> index;
  std::vector<png_color> palette;
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height);
  bool paletted = true;
  // No masked 24-bit colour equals this value, so the first pixel always goes through the map.
  // After that the last colour and its index are reused, which skips the hash lookup along runs of
  // equal pixels.
  std::uint32_t lastColour = 0xFFFFFFFFu;
  std::uint8_t lastIndex = 0;
  for (int y = 0; y < height && paletted; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    unsigned char* out = pixels.data() + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      // The top byte of Cairo's native-endian pixel word, alpha or padding, is dropped, leaving
      // red in bits 16 to 23.
      const std::uint32_t c = row[x] & 0xFFFFFFu;
      if (c != lastColour) {
        auto it = index.find(c);
        if (it == index.end()) {
          // A 257th distinct colour ends the scan; the outer loop's condition stops it as well.
          if (palette.size() == 256) {
            paletted = false;
            break;
          }
          it = index.emplace(c, static_cast<std::uint8_t>(palette.size())).first;
          palette.push_back(png_color{static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8),
                                      static_cast<png_byte>(c)});
        }
        lastColour = c;
        lastIndex = it->second;
      }
      out[x] = lastIndex;
    }
  }
  int bitDepth = 8;
  if (paletted) {
    // Example: white and black alone give 1 bit per pixel, three colours give 2 bits, and twelve
    // give 4.
    bitDepth = palette.size() <= 2 ? 1 : palette.size() <= 4 ? 2 : palette.size() <= 16 ? 4 : 8;
  } else {
    // The partial index bytes are discarded and every pixel is read again from the surface.
    pixels.assign(static_cast<std::size_t>(width) * height * 3, 0);
    for (int y = 0; y < height; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
      unsigned char* out = pixels.data() + static_cast<std::size_t>(y) * width * 3;
      for (int x = 0; x < width; ++x) {
        out[3 * x] = static_cast<unsigned char>(row[x] >> 16);
        out[3 * x + 1] = static_cast<unsigned char>(row[x] >> 8);
        out[3 * x + 2] = static_cast<unsigned char>(row[x]);
      }
    }
  }
  const std::size_t rowBytes = static_cast<std::size_t>(width) * (paletted ? 1 : 3);
  std::vector<png_bytep> rows(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) rows[static_cast<std::size_t>(y)] = pixels.data() + y * rowBytes;

  PngWrite w;
  w.file = std::fopen(path.c_str(), "wb");
  if (w.file == nullptr) return "cannot create " + path;
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (w.png) w.info = png_create_info_struct(w.png);
  if (!w.png || !w.info) return "out of memory";
  if (!encode(w, width, height, bitDepth, paletted ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, palette, rows)) {
    return "cannot write " + path;
  }
  std::FILE* f = w.file;
  w.file = nullptr;
  // Write errors buffered by stdio may only show when the file is closed, so the result of the
  // close is checked.
  if (std::fclose(f) != 0) return "cannot write " + path;
  return {};
}

}  // namespace zuda
