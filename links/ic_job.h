#pragma once
// Building an inkjet-cutting job: the drawing of a plot file rasterised at
// 300 dpi, its first page part turned into nozzle words and packets, followed
// by the part's cut strokes as HPGL. Both IC link variants build the same
// packets; one writes them to a job file, the other streams them.
#include <functional>
#include <string>

#include "links/ic_packets.h"
#include "links/link_settings.h"
#include "platform/result.h"
#include "render/raster_source.h"

namespace plotdesk::ic {

// The plot file read as the disposer reads it (labels turned into strokes
// with the stroke font found from `programFolder`), in millimetres with the
// feed along the first coordinate, and the line width and pen rules applied.
// Turns the strokes by AutoRotateAngle quarter turns about their centre.
void rotateQuarterTurns(std::vector<render::PenStroke>& strokes, int turns);

Result<render::RasterSource> loadDrawing(const std::string& path, const IcLinkSettings& settings,
                                         const std::string& programFolder);

struct JobPlan {
  Geometry geometry;
  int drawingWidth = 0;      // D, the measured drawing width in pixels
  int rasterWidth = 0;       // columns actually rasterised
  double along0 = 0, partEnd = 0, along1 = 0;  // Y0, Y, Y1 in mm
  bool reachesEnd = false;   // the page part holds the drawing's end
  std::uint32_t printedLength = 0;  // 1/40 mm
  render::BandRange bands;
};

// Measures the drawing and sets the source's raster. Fails, before anything
// is sent, for an empty drawing and for pages the block buffer or the
// geometry cannot take.
Result<JobPlan> planJob(render::RasterSource& source, const IcLinkSettings& settings);

// How a packet was answered (also the stream link's status values).
enum PacketResult : int { kAccepted = 1, kCancelled = 2, kFailed = 3, kBusy = 4 };

struct JobHooks {
  std::function<int(const Packet&)> send;  // a PacketResult
  std::function<bool()> stop;              // checked after every band
  std::function<void(int)> progress;       // 0..100
  std::string cutFolder;                   // where the private cut file is made; ends with '/'
};

// Sends page start, nozzle data, job end and cut data (not the header) with
// `buffers`. Returns kAccepted when all went out, kCancelled when stopped
// (message set), or the first packet result that was not kAccepted.
int buildJob(render::RasterSource& source, const JobPlan& plan, PacketBuffers& buffers, const JobHooks& hooks,
             std::string& message);

// The rows the job would carry for the page part, as a binary PBM image
// (columns as rasterised, ink black), for checking a job before a run.
Result<std::string> rasterPbm(render::RasterSource& source, const JobPlan& plan);

inline constexpr const char* kCancelledText = "Error: Zuda Printing be Canceled whit User!";
inline constexpr const char* kEmptyDrawingText = "Error: Print File is Null!";

}  // namespace plotdesk::ic
