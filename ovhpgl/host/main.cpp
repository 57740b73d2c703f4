// ovhpgl-host: loads the HPGL plug-in the way the CAD program does (by file
// name, its exports looked up by name) over the in-memory kernel.
//
//   ovhpgl-host import FILE                 prints the entities FILE becomes
//   ovhpgl-host export FILE OUT [--scale X] [--mode N]
//                                           writes the drawing described in FILE
//   ovhpgl-host roundtrip FILE OUT          imports FILE and exports it to OUT
//
// A drawing description has one entity a line, in millimetres; a leading "*"
// also puts the entity in the pointer list (taken with --mode -2):
//   line X Y X Y ...      polyline
//   point X Y
//   text X Y HEIGHT TEXT
//   solid X Y X Y ...     solidly filled hatch with that boundary
//   hatch X Y X Y ...     hatch drawn as its boundary only
#include <dlfcn.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ovhpgl/kernel/kernel.h"

namespace {

using LoadFn = bool (*)(const char*);
using SaveFn = bool (*)(const char*, unsigned int, double, short);

// The loaded library and its two exports, which are looked up by name.
struct Plugin {
  void* handle = nullptr;
  LoadFn load = nullptr;
  SaveFn save = nullptr;
};

std::string exeFolder() {
  char buffer[4096];
  // readlink does not terminate the buffer, so its length n is used; on failure (-1), "." is
  // returned.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  std::string path(buffer, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/'));
}

// Tries $OVHPGL_PLUGIN (when set and non-empty), then the build tree, then the installed library
// folder, then the bare name, which is left to the dynamic loader's search; the first name that
// opens wins.
bool openPlugin(Plugin& p) {
  std::vector<std::string> names;
  if (const char* env = std::getenv("OVHPGL_PLUGIN"); env != nullptr && *env != '\0') names.emplace_back(env);
  names.push_back(exeFolder() + "/libOvhpgl.so");  // the build tree
  names.push_back(exeFolder() + "/../" OVHPGL_INSTALL_LIBDIR "/libOvhpgl.so");  // installed
  names.emplace_back("libOvhpgl.so");
  for (const std::string& name : names) {
    // RTLD_NOW resolves all of the plug-in's symbols at load time, so missing dependencies fail
    // here rather than mid-command.
    p.handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (p.handle != nullptr) break;
  }
  if (p.handle == nullptr) {
    // dlerror reports only the last attempt's failure.
    std::fprintf(stderr, "ovhpgl-host: cannot load the plug-in: %s\n", dlerror());
    return false;
  }
  p.load = reinterpret_cast<LoadFn>(dlsym(p.handle, "import_plt"));
  p.save = reinterpret_cast<SaveFn>(dlsym(p.handle, "export_plt"));
  if (p.load == nullptr || p.save == nullptr) {
    std::fprintf(stderr, "ovhpgl-host: the plug-in lacks import_plt or export_plt\n");
    return false;
  }
  return true;
}

// Fixed notation with four decimals; "?" if the text does not fit the buffer.
std::string number(double v) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 4);
  return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

void printPoints(const ovk::PtList& points) {
  for (const ovk::Pt& p : points) std::printf(" %s,%s", number(p.x).c_str(), number(p.y).c_str());
}

void printDrawing(const ovk::Drawing& drawing) {
  for (const auto& e : drawing.entities) {
    std::printf("#%lld type %d pen %d colour 0x%06X", static_cast<long long>(e->id), e->type(),
                e->property(ovk::kPropertyPen), e->colour);
    if (e->lineType != nullptr) std::printf(" linetype %s", e->lineType->name.c_str());
    if (e->type() == ovk::kTypeText) {
      std::printf(" text \"%s\"", static_cast<const ovk::TextEntity&>(*e).text().c_str());
    }
    std::printf(" points");
    // Prints the display set when the entity has one; otherwise it prints the entity's own points,
    // as for a point entity.
    printPoints(e->displayPoints() ? e->displayPoints()->points : e->ownPoints());
    std::printf("\n");
  }
  std::printf("%zu entities\n", drawing.entities.size());
}

// Every remaining word must be a complete number: "1.5" passes, while "1.5x" makes the whole line
// fail.
bool parseNumbers(std::istringstream& in, std::vector<double>& out) {
  std::string word;
  while (in >> word) {
    double v = 0;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
    if (ec != std::errc() || end != word.data() + word.size()) return false;
    out.push_back(v);
  }
  return true;
}

ovk::PtList pairs(const std::vector<double>& v) {
  ovk::PtList out;
  // A trailing odd value is dropped, so five numbers make two points; z is always 0.
  for (size_t i = 0; i + 1 < v.size(); i += 2) out.push_back({v[i], v[i + 1], 0});
  return out;
}

bool describe(const std::string& path, ovk::Drawing& drawing) {
  std::ifstream file(path);
  if (!file) {
    std::fprintf(stderr, "ovhpgl-host: cannot open %s\n", path.c_str());
    return false;
  }
  std::string line;
  int lineNo = 0;
  while (std::getline(file, line)) {
    ++lineNo;
    // Blank lines and lines starting with '#' are skipped.
    if (line.empty() || line[0] == '#') continue;
    const bool selected = line[0] == '*';
    std::istringstream in(selected ? line.substr(1) : line);
    std::string kind;
    in >> kind;
    std::unique_ptr<ovk::Entity> e;
    std::vector<double> v;
    // Text is handled before parseNumbers because its trailing words are not numbers.
    if (kind == "text") {
      double x = 0, y = 0, h = 0;
      std::string text;
      in >> x >> y >> h;
      // The text is the rest of the line after leading whitespace.
      std::getline(in >> std::ws, text);
      // The font name is empty, the width factor is 1 and the angle is 0.
      auto t = ovk::createText(text, "", {x, y, 0}, h, 1.0, 0.0);
      if (t) t->regenerate();
      e = std::move(t);
    } else if (!parseNumbers(in, v)) {
      std::fprintf(stderr, "ovhpgl-host: %s:%d: bad number\n", path.c_str(), lineNo);
      return false;
    } else if (kind == "line" && v.size() >= 4) {
      const ovk::PtList p = pairs(v);
      auto l = ovk::createLines(static_cast<int>(p.size()));
      if (l) {
        l->init(static_cast<int>(p.size()), p.data());
        l->regenerate();
      }
      e = std::move(l);
    } else if (kind == "point" && v.size() == 2) {
      e = std::make_unique<ovk::PointEntity>(ovk::Pt{v[0], v[1], 0});
    } else if ((kind == "solid" || kind == "hatch") && v.size() >= 6) {
      auto h = std::make_unique<ovk::HatchEntity>();
      h->loops.push_back({pairs(v)});
      h->patternName = kind == "solid" ? "SOLID" : "ANSI31";
      e = std::move(h);
    } else {
      std::fprintf(stderr, "ovhpgl-host: %s:%d: unknown or short entity\n", path.c_str(), lineNo);
      return false;
    }
    // The kernel's create calls return null when creation fails, for example under limitCreations.
    if (!e) {
      std::fprintf(stderr, "ovhpgl-host: the kernel could not create an entity\n");
      return false;
    }
    // The drawing keeps ownership; the pointer list only refers to the added entity.
    ovk::Entity* added = drawing.add(std::move(e));
    if (selected) drawing.pointerList.push_back(added);
  }
  return true;
}

constexpr const char* kUsage =
    "usage: ovhpgl-host import FILE\n"
    "       ovhpgl-host export FILE OUT [--scale X] [--mode N]\n"
    "       ovhpgl-host roundtrip FILE OUT\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Help goes to stdout with exit 0, while usage errors go to stderr with exit 2.
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc < 3) return usage();
  const std::string command = argv[1];
  ovk::Operation operation;
  // The import and export results are read from and written to operation.drawing, so this
  // operation must be active before the plug-in is called.
  ovk::setActiveOperation(&operation);
  Plugin plugin;
  if (!openPlugin(plugin)) return 1;
  if (command == "import" && argc == 3) {
    if (!plugin.load(argv[2])) {
      std::fprintf(stderr, "ovhpgl-host: the plug-in could not import %s\n", argv[2]);
      return 1;
    }
    printDrawing(operation.drawing);
    return 0;
  }
  if (command == "roundtrip" && argc == 4) {
    if (!plugin.load(argv[2])) {
      std::fprintf(stderr, "ovhpgl-host: the plug-in could not import %s\n", argv[2]);
      return 1;
    }
    // The roundtrip export passes zero for every extra argument, including the mode.
    if (!plugin.save(argv[3], 0, 0.0, 0)) {
      std::fprintf(stderr, "ovhpgl-host: the plug-in could not write %s\n", argv[3]);
      return 1;
    }
    std::printf("%zu entities written to %s\n", operation.drawing.entities.size(), argv[3]);
    return 0;
  }
  if (command == "export" && argc >= 4) {
    short mode = 0;
    for (int i = 4; i < argc; ++i) {
      const std::string option = argv[i];
      // Options come as option–value pairs after OUT; an option with no value is a usage error.
      if (i + 1 >= argc) return usage();
      const char* value = argv[++i];
      const char* end = value + std::char_traits<char>::length(value);
      if (option == "--scale") {
        double s = 0;
        // A value that is only partly numeric, such as "2x", is rejected.
        if (std::from_chars(value, end, s).ptr != end) return usage();
        // One scale is applied to both axes.
        ovk::printSettings().xScale = ovk::printSettings().yScale = s;
      } else if (option == "--mode") {
        if (std::from_chars(value, end, mode).ptr != end) return usage();
      } else {
        return usage();
      }
    }
    // The description is read only after all options are accepted.
    if (!describe(argv[2], operation.drawing)) return 1;
    if (!plugin.save(argv[3], 0, 0.0, mode)) {
      std::fprintf(stderr, "ovhpgl-host: the plug-in could not write %s\n", argv[3]);
      return 1;
    }
    return 0;
  }
  return usage();
}
