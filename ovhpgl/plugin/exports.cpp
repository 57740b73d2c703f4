/*
 * Maps the exported entry points onto ovhpgl::loadHpglFile and ovhpgl::saveHpglFile. The double
 * and unsigned parameters are ignored. The plain save passes a default placement, while the
 * by-point save passes one with the given origin and end.
 */
#include "ovhpgl/plugin/exports.h"

#include "ovhpgl/plugin/hpgl_export.h"
#include "ovhpgl/plugin/hpgl_import.h"

int nOvhpgl = 0;

int fnOvhpgl() { return 42; }

COvhpgl::COvhpgl() = default;
COvhpgl& COvhpgl::operator=(const COvhpgl&) = default;

bool api_ov_load_hpgl_file(const char* path) { return ovhpgl::loadHpglFile(path); }

// The double argument is ignored.
bool api_ov_save_hpgl_file(const char* path, double, short source) {
  return ovhpgl::saveHpglFile(path, source, {});
}

bool import_plt(const char* path) { return api_ov_load_hpgl_file(path); }

bool export_plt(const char* path, unsigned int, double notUsed, short source) {
  return api_ov_save_hpgl_file(path, notUsed, source);
}

// One entry point under two names.
extern "C" bool export_plt_ex(const char*, unsigned int, double, short) __attribute__((alias("export_plt")));

bool api_ov_save_hpgl_file_by_lp_point(const char* path, double, short source, double originX, double originY,
                                       double endX) {
  // The placement is atPoint true, with the origin and endX as given.
  return ovhpgl::saveHpglFile(path, source, {true, originX, originY, endX});
}
