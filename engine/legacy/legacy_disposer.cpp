/*
 * Runs one legacy dispose job. When neither pagination nor optimisation is on it copies the source
 * as the single output; otherwise LegacyReader parses the bytes into a LegacyDrawing,
 * writeLegacyPages turns that into page files, and each page (and its contour file when requested)
 * is written under the name outputPath gives for its index. The reader gets the stroke font
 * through a callback that loads it into the disposer on first use. Items reach the owner only once
 * every file is written, and any failure deletes the files of this job written so far.
 */
#include "engine/legacy/legacy_disposer.h"

#include <vector>

#include "config/settings_store.h"
#include "engine/legacy/legacy_reader.h"
#include "engine/legacy/legacy_writer.h"
#include "platform/files.h"
#include "platform/program_folder.h"

namespace plotdesk::engine {

std::unique_ptr<DisposeEngine> makeLegacyDisposeEngine(const std::string& programFolder) {
  // The snapshot is taken here, so later edits to the settings files do not reach this engine.
  return std::make_unique<LegacyPlotDisposer>(readLegacySettings(SettingsStore(programFolder).snapshot()));
}

Result<std::string> legacyContourPath(const std::string& pagePath, const std::string& source) {
  const std::string_view name = fileNamePart(source);
  // outputPath keeps the source's extension, so its length also locates the extension in the page
  // path. E.g. source "a.plt" gives extLength 4 and ".../a_ts_000.plt" becomes
  // ".../a_ts_000_SECF.plt"; with no extension "_SECF" is appended at the end.
  const size_t dot = name.rfind('.');
  const size_t extLength = dot == std::string_view::npos ? 0 : name.size() - dot;
  std::string path = pagePath;
  path.insert(path.size() - extLength, "_SECF");
  if (fileNamePart(path).size() > 255) return fail("the contour file name for '" + std::string(name) + "' cannot fit in 255 bytes");
  return path;
}

Status LegacyPlotDisposer::copySource(const DisposeJob& job, DisposeOwner& owner) {
  // A copy is listed as page 0 with an empty size text after ";".
  Result<std::string> target = outputPath(job.outputFolder, job.source, job.timestamp, 0);
  if (!target) return fail(target.error());
  if (Status st = copyFile(job.source, *target); !st) return fail("cannot copy the plot file: " + st.error());
  owner.appendDisposedOutput(*target + ";");
  return {};
}

Status LegacyPlotDisposer::dispose(const DisposeJob& job, DisposeOwner& owner) {
  const LegacySettings& s = settings_;
  if (!s.paginationEnabled() && !s.optimise) return copySource(job, owner);
  Result<std::string> bytes = readFile(job.source);
  if (!bytes) return fail("cannot read the plot file: " + bytes.error());

  // The font is loaded only when a label is turned into strokes, and at most once for this engine,
  // since font_ keeps it.
  LegacyReader reader(s, [this]() -> Result<const StrokeFont*> {
    if (!font_) {
      Result<StrokeFont> font = StrokeFont::load(findDataFile(settings_.programFolder, kStrokeFontFileName));
      if (!font) return fail(font.error());
      font_ = std::move(*font);
    }
    return &*font_;
  });
  LegacyDrawing drawing;
  // Returning false from the progress callback makes scan fail with its cancel message.
  Status read = reader.scan(*bytes, drawing, [&owner](int percent) {
    owner.disposeProgress(percent);
    return !owner.disposeCancelled();
  });
  if (!read) return read;
  // The drawing now holds all that the writers need, so the source bytes are released before the
  // pages are built.
  bytes->clear();
  bytes->shrink_to_fit();

  const std::vector<LegacyPageFile> files = writeLegacyPages(drawing, s);
  std::vector<std::string> written;
  std::vector<std::string> items;
  // A job is all or nothing: the pipeline deletes the source after a success.
  auto undo = [&written](const std::string& why) {
    // Delete failures are ignored; the first error is the one reported.
    for (const std::string& path : written) (void)deleteFile(path);
    return fail(why);
  };
  for (size_t i = 0; i < files.size(); ++i) {
    if (owner.disposeCancelled()) return undo("the dispose was cancelled");
    Result<std::string> path = outputPath(job.outputFolder, job.source, job.timestamp, static_cast<int>(i));
    if (!path) return undo(path.error());
    // The contour file is written and listed before its page file, without a size text.
    if (s.scanExtContour) {
      Result<std::string> contour = legacyContourPath(*path, job.source);
      if (!contour) return undo(contour.error());
      if (Status st = writeFileAtomic(*contour, legacyContourText(files[i].box)); !st) {
        return undo("cannot write a contour file: " + st.error());
      }
      written.push_back(*contour);
      items.push_back(*contour);
    }
    if (Status st = writeFileAtomic(*path, files[i].bytes); !st) return undo("cannot write a page file: " + st.error());
    written.push_back(*path);
    items.push_back(*path + ";" + sizeText(files[i].box.maxX, files[i].box.maxY));
  }
  // Items go to the owner only after the last file is written, so a failure never leaves a partial
  // list.
  for (const std::string& item : items) owner.appendDisposedOutput(item);
  return {};
}

}  // namespace plotdesk::engine
