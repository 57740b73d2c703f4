// libFuzzer target: any bytes through the import reader and interpreter into
// a drawing, then the drawing out through the export. The first byte picks
// the text style, the skew and the placement, so those paths are covered too.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ovhpgl/plugin/hpgl_export.h"
#include "ovhpgl/plugin/hpgl_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  ovk::textStyle().fontKind = (mode & 1) ? 1 : 0;
  ovhpgl::setSkewAngle((mode & 2) ? 0.2 : 0.0);
  ovk::printSettings() = (mode & 4) ? ovk::PrintSettings{1.5, 0.5, 10, 9, 11} : ovk::PrintSettings{};
  ovk::Operation operation;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if (!ovhpgl::interpretCommands(operation.drawing, ovhpgl::readCommands(bytes))) __builtin_trap();
  const std::string out = ovhpgl::exportBytes(operation, 0, {(mode & 8) != 0, 1, 2, 3});
  if (out.size() % 2 != 0 || out.compare(0, 4, "IN;;") != 0) __builtin_trap();
  return 0;
}
