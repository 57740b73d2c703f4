#pragma once
// The exports the CAD program calls. Four are plain C names; the load and the
// save keep their C++ (signature-decorated) names, as the CAD program imports
// them that way.
#define OVHPGL_API __attribute__((visibility("default")))

extern "C" {
OVHPGL_API bool import_plt(const char* path);
OVHPGL_API bool export_plt(const char* path, unsigned int unused, double notUsed, short source);
OVHPGL_API bool export_plt_ex(const char* path, unsigned int unused, double notUsed, short source);
OVHPGL_API bool api_ov_save_hpgl_file_by_lp_point(const char* path, double notUsed, short source, double originX,
                                                  double originY, double endX);
OVHPGL_API int fnOvhpgl();
OVHPGL_API extern int nOvhpgl;
}

OVHPGL_API bool api_ov_load_hpgl_file(const char* path);
OVHPGL_API bool api_ov_save_hpgl_file(const char* path, double notUsed, short source);

// Sample class of the module; nothing uses it.
class OVHPGL_API COvhpgl {
 public:
  COvhpgl();
  COvhpgl& operator=(const COvhpgl&);
};
