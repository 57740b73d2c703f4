// plotdesk-render: a small drawing against its stored picture, the extent of a
// real marker, and the command's errors.
#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <sstream>
#include <string>

#include "fixture.h"
#include "zuda/canvas/png_writer.h"

namespace {

using zuda::test::TempFolder;

// Runs the built command through the shell with stderr discarded. Returns its exit code, or -1 if
// it did not exit normally.
int render(const std::string& args) {
  std::string command = std::string(ZUDA_RENDER_PATH) + " " + args + " 2>/dev/null";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Image {
  int width = 0;
  int height = 0;
  // Stored row by row, width times height entries; pure white counts as no ink.
  std::vector<std::uint32_t> pixels;  // 0xRRGGBB

  bool inked(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x] != 0xFFFFFF; }
};

// Returns a 0 by 0 image with no pixels when loading fails. Cairo still hands back a surface in
// that case, so it is always destroyed.
Image loadPng(const std::string& path) {
  Image image;
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    image.width = cairo_image_surface_get_width(s);
    image.height = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    for (int y = 0; y < image.height; ++y) {
      // Rows are read through the stride, since cairo may pad each row; the mask drops the top
      // byte of each 32-bit pixel.
      const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
      for (int x = 0; x < image.width; ++x) image.pixels.push_back(row[x] & 0xFFFFFF);
    }
  }
  cairo_surface_destroy(s);
  return image;
}

TEST(PngWriter, KeepsEveryPixelAtAnyColourCount) {
  TempFolder out;
  // The counts run from a single colour up to 300, both below and above 256; pixel i gets colour
  // (i mod count) times 0x010305.
  for (int colours : {1, 2, 3, 17, 256, 300}) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 37, 23);
    auto* data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s));
    // The stride is given in bytes, so it is divided by 4 to index 32-bit pixels.
    const int stride = cairo_image_surface_get_stride(s) / 4;
    for (int y = 0; y < 23; ++y) {
      for (int x = 0; x < 37; ++x) data[y * stride + x] = static_cast<std::uint32_t>(((y * 37 + x) % colours) * 0x010305);
    }
    // The pixels were written through the raw data pointer, so cairo is told about the change
    // before it reads them.
    cairo_surface_mark_dirty(s);
    const std::string path = out.file("c" + std::to_string(colours) + ".png");
    ASSERT_EQ(zuda::writePng(s, path), "") << colours;
    Image back = loadPng(path);
    ASSERT_EQ(back.width, 37);
    ASSERT_EQ(back.height, 23);
    for (int y = 0; y < 23; ++y) {
      for (int x = 0; x < 37; ++x) {
        ASSERT_EQ(back.pixels[static_cast<std::size_t>(y * 37 + x)], data[y * stride + x] & 0xFFFFFF) << colours;
      }
    }
    cairo_surface_destroy(s);
  }
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 4, 4);
  // writePng returns empty text on success and an error text when the folder does not exist.
  EXPECT_NE(zuda::writePng(s, out.file("no/such/folder.png")), "");
  cairo_surface_destroy(s);
}

TEST(RenderCommand, SmallDrawingMatchesItsStoredPicture) {
  TempFolder out;
  const std::string png = out.file("small.png");
  ASSERT_EQ(render(std::string(ZUDA_TEST_DATA) + "/small.plt -o " + png + " --divisor 20 --keep-axes --highlight"), 0);
  Image got = loadPng(png);
  Image want = loadPng(std::string(ZUDA_TEST_DATA) + "/small.png");
  ASSERT_GT(want.width, 0);
  ASSERT_EQ(got.width, want.width);
  ASSERT_EQ(got.height, want.height);
  std::size_t differ = 0;
  std::size_t green = 0;
  for (std::size_t i = 0; i < got.pixels.size(); ++i) {
    differ += got.pixels[i] != want.pixels[i];
    green += got.pixels[i] == 0x00FF00;
  }
  // At most one pixel in 200 may differ; for example, 20000 pixels allow 100 that differ.
  EXPECT_LE(differ, got.pixels.size() / 200) << "pixels that differ";
  // Pure green pixels can only come from the highlighted section.
  EXPECT_GT(green, 0u) << "highlighted lines";
}

// The extent of the file's drawn lines, read independently of the library:
// every pen-down segment from the current point.
struct Extent {
  // The limits start inverted, so the first point included sets all four.
  long minX = LONG_MAX, minY = LONG_MAX, maxX = LONG_MIN, maxY = LONG_MIN;
  void include(long x, long y) {
    minX = std::min(minX, x);
    minY = std::min(minY, y);
    maxX = std::max(maxX, x);
    maxY = std::max(maxY, y);
  }
};

// Blanks and line breaks are removed and the text is split at ';'. Only PU and PD with numbers are
// read. A pen-down adds both ends of each segment from the current point; a pen-up only moves.
Extent drawnExtent(const std::string& plot) {
  std::string compact;
  for (char c : plot) {
    if (c != ' ' && c != '\r' && c != '\n') compact += c;
  }
  Extent e;
  long x = 0, y = 0;
  std::stringstream commands(compact);
  std::string command;
  while (std::getline(commands, command, ';')) {
    if (command.size() < 3 || command[0] != 'P' || (command[1] != 'U' && command[1] != 'D')) continue;
    std::stringstream numbers(command.substr(2));
    long px = 0, py = 0;
    char comma = 0;
    while (numbers >> px >> comma >> py) {
      if (command[1] == 'D') {
        e.include(x, y);
        e.include(px, py);
      }
      x = px;
      y = py;
      // Consumes the comma between pairs. At the end of the list the next read fails, which stops
      // the loop.
      numbers >> comma;
    }
  }
  return e;
}

// Skipped when the shared data file is absent, since readFile then returns empty text.
TEST(RenderCommand, MarkerInkCoversTheDrawnExtent) {
  const std::string marker = std::string(ZUDA_SHARED_DATA) + "/marker-fabric-b.plt";
  const std::string plot = zuda::test::readFile(marker);
  if (plot.empty()) GTEST_SKIP() << "shared marker data not present";
  const int divisor = 200;
  const Extent e = drawnExtent(plot);
  TempFolder out;
  ASSERT_EQ(render(marker + " -o " + out.file("m.png") + " --divisor 200 --keep-axes"), 0);
  Image image = loadPng(out.file("m.png"));
  const long margin = 2;
  // Both ends are divided on their own before subtracting. For example, minX 0 and maxX 10000 give
  // 50 - 0 + 1 + 4 = 55 pixels.
  EXPECT_EQ(image.width, e.maxX / divisor - e.minX / divisor + 1 + 2 * margin);
  EXPECT_EQ(image.height, e.maxY / divisor - e.minY / divisor + 1 + 2 * margin);
  Extent ink;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (image.inked(x, y)) ink.include(x, y);
    }
  }
  // Ink must start exactly at the 2-pixel margin and end 2 pixels before the far edge.
  EXPECT_EQ(ink.minX, margin);
  EXPECT_EQ(ink.minY, margin);
  EXPECT_EQ(ink.maxX, image.width - 1 - margin);
  EXPECT_EQ(ink.maxY, image.height - 1 - margin);

  // The output type follows the extension: .svg here, .pdf below, and .bmp is refused.
  ASSERT_EQ(render(marker + " -o " + out.file("m.svg") + " --divisor 200 --keep-axes"), 0);
  const std::string svg = zuda::test::readFile(out.file("m.svg"));
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find("<path"), std::string::npos);
}

TEST(RenderCommand, Errors) {
  TempFolder out;
  const std::string small = std::string(ZUDA_TEST_DATA) + "/small.plt";
  const std::string huge = out.file("huge.plt");
  zuda::test::writeFile(huge, "PU0,0;PD32000,32000;");
  struct Case {
    std::string args;
    int exitCode;
  };
  // Exit code 1 is for an unsupported output type, a missing input or a picture that is too large.
  // Exit code 2 is for a zero divisor, a missing -o and an unknown option.
  const Case cases[] = {
      {small + " -o " + out.file("a.bmp"), 1},
      {out.file("missing.plt") + " -o " + out.file("a.png"), 1},
      {small + " -o " + out.file("a.png") + " --divisor 0", 2},
      {huge + " -o " + out.file("a.png") + " --divisor 1", 1},  // more pixels than a picture may take
      {small, 2},
      {small + " -o " + out.file("a.png") + " --unknown", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(render(c.args), c.exitCode) << c.args;
  // A failed render leaves no file behind.
  EXPECT_NE(access(out.file("a.png").c_str(), F_OK), 0);
  // No temporary file is left behind either.
  EXPECT_NE(access(out.file("a.png.tmp").c_str(), F_OK), 0);
  EXPECT_EQ(render(small + " -o " + out.file("a.pdf")), 0);
  EXPECT_EQ(zuda::test::readFile(out.file("a.pdf")).rfind("%PDF", 0), 0u);
}

}  // namespace
