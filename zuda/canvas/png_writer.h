// Fast PNG writing of a Cairo raster: plot pictures hold few colours, so they
// are written with a palette at the smallest bit depth, with quick compression.
#pragma once

#include <cairo.h>

#include <string>

namespace zuda {

// Writes an RGB24 or ARGB32 image surface (alpha ignored). Returns an error
// text, empty on success.
std::string writePng(cairo_surface_t* image, const std::string& path);

}  // namespace zuda
