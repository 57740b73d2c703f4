/*
 * Parses a label job's text into labels, receipt points and the material value, and turns the
 * points into one or two receipt plot files. parseLabelJob splits the text into lines and matches
 * fixed patterns of several lines that start at "SP0;" or "SP1;", skipping the lines each match
 * consumes. receiptFiles then places each point by X and splits the points at the receipt length.
 */
#include "console/label/label_job_file.h"

#include "platform/numbers.h"

namespace plotdesk::console {
namespace {

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // A CR before the LF is dropped, so CR LF and LF files read the same; a last line without LF
    // is kept.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    start = end + 1;
  }
  return out;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// "XYa,b;" -> (a, b); false without a ','.
bool twoValues(std::string_view line, double& a, double& b) {
  // The two-letter command is skipped; the second value reaches parseReal with its trailing ';'.
  const std::string_view values = line.substr(2);
  const size_t comma = values.find(',');
  if (comma == std::string_view::npos) return false;
  a = parseReal(values.substr(0, comma));
  b = parseReal(values.substr(comma + 1));
  return true;
}

}  // namespace

LabelJob parseLabelJob(std::string_view text) {
  LabelJob job;
  const auto all = lines(text);
  for (size_t i = 0; i < all.size(); ++i) {
    const std::string_view line = all[i];
    double a = 0, b = 0;
    if (startsWith(line, "AM") && twoValues(line, a, b)) {
      // Only the second AM value is kept; a later AM line replaces an earlier one.
      job.material = b;
    } else if (line == "SP0;" && i + 3 < all.size() && startsWith(all[i + 1], "PU") &&
               startsWith(all[i + 2], "DT")) {
      LabelEntry entry;
      // A PU line without a comma skips only the "SP0;" line, and the following lines are examined
      // again on their own.
      if (!twoValues(all[i + 1], entry.x, entry.y)) continue;
      std::string_view label = all[i + 3];
      if (startsWith(label, "LB")) label.remove_prefix(2);
      // The last two characters are dropped, e.g. "LBABC#;" gives ABC.
      label.remove_suffix(std::min<size_t>(2, label.size()));
      entry.text = std::string(label);
      job.labels.push_back(std::move(entry));
      i += 3;
    } else if (line == "SP1;" && i + 2 < all.size() && startsWith(all[i + 1], "PU") &&
               startsWith(all[i + 2], "PD")) {
      ReceiptPoint p;
      // The three lines are consumed even when the PD line has no comma, and that point is
      // dropped.
      if (twoValues(all[i + 2], p.x, p.y)) job.receiptPoints.push_back(p);
      i += 2;
    }
  }
  return job;
}

ReceiptFiles receiptFiles(const LabelJob& job, const ReceiptSettings& settings) {
  std::string first, second;
  auto draw = [](std::string& out, double x, double y) {
    // Millimetres become plot units at 40 per mm, e.g. 10.5 gives 420.
    const std::string at = formatGeneral(x * 40.0) + "," + formatGeneral(y * 40.0) + ";\n";
    out += "PU" + at + "PD" + at + "PU;\nCL;\n";
  };
  for (const ReceiptPoint& p : job.receiptPoints) {
    // For example, material 100, offset 2500 and px 50 give 2650; with length 2500 that point goes
    // to the second file at 150.
    const double x = job.material + settings.offsetX + p.x;
    if (x < settings.length) {
      draw(first, x, p.y);
    } else {
      draw(second, x - settings.length, p.y);
    }
  }
  ReceiptFiles files;
  // A part without points stays empty, and the receipt print skips an empty file.
  if (!first.empty()) files.first = "SP1;\n" + first + (second.empty() ? "DT0;\n" : "DT1;\n");
  if (!second.empty()) files.second = "SP1;\n" + second + "DT0;\n";
  return files;
}

}  // namespace plotdesk::console
