#pragma once
// HPGL into the active drawing: command records become polylines and texts.
#include <cstdint>
#include <string>
#include <vector>

#include "ovhpgl/kernel/kernel.h"
#include "ovhpgl/plugin/command_reader.h"

namespace ovhpgl {

// Millimetres per plotter unit.
inline constexpr double kMmPerUnit = 0.025;
// A skew angle this steep or steeper is refused: the skew divides by its cosine.
inline constexpr double kMaxSkewDegrees = 89.0;

// The skew angle (radians) kept between loads, and the folder its file
// "Niuqu.txt" is read from (by default the host program's folder).
double skewAngle();
void setSkewAngle(double radians);
std::string hostFolder();
void setHostFolder(const std::string& folder);
// Reads "Niuqu.txt" from the host folder; keeps the angle when the file is
// missing, empty or holds an angle of kMaxSkewDegrees or more.
void readSkewFile();

// Colour value of a pen: red in the low byte, blue in the third.
std::uint32_t penColour(int pen);

// Interprets records into the drawing; false when a kernel call failed.
bool interpretCommands(ovk::Drawing& drawing, const std::vector<CommandRecord>& records);

// The whole load: skew file, read, line type, interpretation. False for a
// null path, an unreadable file, no active drawing or a failed kernel call.
bool loadHpglFile(const char* path);

}  // namespace ovhpgl
