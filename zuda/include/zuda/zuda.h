/* Zuda: draws a plot file onto a canvas the caller supplies.
 *
 * Not re-entrant across threads at the level of a drawing: calls are
 * serialised inside the library, and all calls share the scratch folder and
 * the remembered preparation of the last file. */
#ifndef ZUDA_ZUDA_H
#define ZUDA_ZUDA_H

#if defined(ZUDA_BUILDING)
#define ZUDA_API __attribute__((visibility("default")))
#else
#define ZUDA_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Drawing target. Coordinates are device units; pens nest: push_pen selects a
 * solid pen until the matching pop_pen restores the previous one. */
typedef struct zuda_canvas {
  void* user;
  void (*move_to)(void* user, int x, int y);
  void (*line_to)(void* user, int x, int y);
  void (*push_pen)(void* user, unsigned char r, unsigned char g, unsigned char b, int width);
  void (*pop_pen)(void* user);
} zuda_canvas;

struct Zuda {
  int x;
  int y;
};

/* Draws the plot file: device = plot unit / divisor (below 1 counts as 1), X and
 * Y swapped unless keepAxes, values above 32699 drawn at 32700. With highlight,
 * pen-2 lines and the outer contours are drawn in green. Returns 1. */
ZUDA_API int fnDrawCDC(const char* path, const zuda_canvas* canvas, int divisor, int keepAxes, int highlight);
/* Contour scan of a converted drawing for display; always 1. */
ZUDA_API int fnDrawCDC_1(const char* path, const zuda_canvas* canvas, int unused, int keepAxes);
/* Contour scan writing the re-ordered drawing; 1 when an outer contour was found. */
ZUDA_API int CreateFile_11(const char* path, const zuda_canvas* canvas, int unused, int keepAxes);
/* 0 when the file has a pen-2 section or no outer contour, else 1. */
ZUDA_API int FindSP2(const char* path, const zuda_canvas* canvas, int unused1, int unused2, int unused3);
/* Largest X and largest Y of the file's pen moves. */
ZUDA_API struct Zuda GetFileSize(const char* path);
ZUDA_API int fnData(void);
ZUDA_API extern int nData;

/* Host settings. A null or empty path restores the default: a private folder
 * made per process, and $XDG_CONFIG_HOME/zuda/Word.ini. */
ZUDA_API void zuda_set_scratch_dir(const char* path);
ZUDA_API void zuda_set_word_ini(const char* path);
/* Called once for every outer contour the display scan finds; silent when unset.
 * It runs inside the library's call and must not call the library. */
typedef void (*zuda_notifier)(void* user, const char* message);
ZUDA_API void zuda_set_notifier(zuda_notifier notifier, void* user);

#ifdef __cplusplus
}

class ZUDA_API CData {
 public:
  CData();
  CData& operator=(const CData&);
};
#endif

#endif
