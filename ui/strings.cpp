/*
 * Holds the compiled-in English texts in two tables, one keyed by string id and one by dialog and
 * control id, and answers lookups by a linear search of them. StringTable::load fills its override
 * maps from the [Strings] and [Controls] sections of the chosen language file. text() and
 * controlText() return an override when one exists and the English entry otherwise, so a partial
 * translation falls back id by id. strings() hands out the one table the program shares.
 */
#include "ui/strings.h"

#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/numbers.h"

namespace plotdesk {
namespace {

// One row of the English string table; ids may have gaps, and a lookup returns the first row with
// the id.
struct Entry {
  int id;
  const char* text;
};

constexpr Entry kEnglish[] = {
    {101, "&About Plotmover..."},
    {103, "Pause"},
    {104, "Error: The network socket layer cannot be initialised!"},
    {106, "Error"},
    {107, "Continue"},
    {108, "File Name"},
    {109, "Cause"},
    {110, "File Size(mm)"},
    {111, "Result"},
    {112, "Time"},
    {113, "The method of open procedures, function is invalid!"},
    {114, "Connect machine fail!"},
    {115, "Error: Link Server fail!"},
    {116, "Transfer-Type"},
    {117, "Pagination"},
    {118, "IC"},
    {119, "Optimize"},
    {120, "Optimize Other"},
    {121, "Options"},
    {122, "Server closed!"},
    {123, "Error: Listen fail!"},
    {124, "Server Opened."},
    {125, "Error: Initialize Net Socket fail!"},
    {126, "Error: Create Socket fail!"},
    {127, "<DEL>"},
    {128, "Error: Creating Optimize thread failed!"},
    {129, "Error: Creating Transfer thread failed!"},
    {131, "Error: Print-View File Name Can't NULL!"},
    {132, "Error: Pre-View File Isn't Exist!"},
    {134, "Error: Please pause print work, than click pre-view file!"},
    {136, "Error: Machine net Using......"},
    {138, "Error: Zuda Printing be Canceled whit User!"},
    {140, "Error: Net Send Zuda fail!"},
    {142, "Error: Net Receive Zuda Fail!"},
    {143, "Error: Machine Cut Running... ..."},
    {144, "Error: Zuda Printing be Canceled whit Machine!"},
    {146, "Machine return unknown data!"},
    {148, "Other Error!"},
    {149, "Print File OK."},
    {150, "Error: Print File is Null!"},
    {152, "Send file transfer end-command fail."},
    {153, "Send file transfer Error-command fail."},
    {155, "Error: Image color mode error!"},
    {156, "IC Other"},
    {158, "ID"},
    {160, "Control Mac"},
    {170, "Name"},
    {172, "Path"},
    {174, "Prompt"},
    {177, "Inkjet"},
    {178, "Cut"},
    {179, "Half-Cut"},
    {180, "Old type"},
    {181, "Holding position"},
    {182, "Under-Left aligned"},
    {183, "Del negative-coordinate"},
    {184, "Single-Page File divide up with Coordinates"},
    {185, "Single-Page File divide up with Page-break"},
    {186, "Mulit-Page File divide up with Coordinates"},
    {187, "Mulit-Page File divide up with Page-break"},
    {188, "Mulit-Page File divide up with hard partition"},
    {189, "Needn't divide up"},
    {190, "English"},
    {191, "Chinese(Simplified)"},
    {192, "Chinese(Traditional)"},
    {193, "Korea"},
    {194, "Turkic"},
    {218, "Label"},
    {219, "Receipt"},
    {220, "Slovenia"},
    {221, "Poland"},
};

struct ControlEntry {
  ControlTextKey key;
  const char* text;
};

// The mode chooser (dialog 159).
constexpr ControlEntry kEnglishControls[] = {
    {{159, 1177}, "Connect Type:"},
    {{159, 1174}, "Machine IP:"},
    {{159, 1224}, "Server"},
    {{159, 1231}, "Client"},
    {{159, 1225}, "Control"},
    {{159, 1229}, "Demo"},
    {{159, 1298}, "Close"},
    {{159, kNoControlId},
     "Use the program before please confirm the machine has been already opened or links exactitude!"},
};

// Position in this list is the language id, and its length bounds every valid id.
constexpr const char* kLanguageFiles[] = {
    "QKPlotmover_Eng.ini", "QKPlotmover_Chs.ini",    "QKPlotmover_TW.ini",     "QKPlotmover_Korean.ini",
    "QKPlotmover_Tur.ini", "QKPlotmover_Slovenia.ini", "QKPlotmover_Poland.ini",
};

}  // namespace

// An unknown id yields the empty string rather than null, so callers can build a std::string from
// the result directly.
const char* englishString(int id) {
  for (const auto& e : kEnglish) {
    if (e.id == id) return e.text;
  }
  return "";
}

std::vector<int> stringIds() {
  std::vector<int> ids;
  for (const auto& e : kEnglish) ids.push_back(e.id);
  return ids;
}

// Both fields must match through ControlTextKey's defaulted comparison; rows with kNoControlId
// (-1) match only when -1 is passed.
const char* englishControlText(int dialog, int controlId) {
  for (const auto& e : kEnglishControls) {
    if (e.key == ControlTextKey{dialog, controlId}) return e.text;
  }
  return "";
}

std::vector<ControlTextKey> controlTextKeys() {
  std::vector<ControlTextKey> keys;
  for (const auto& e : kEnglishControls) keys.push_back(e.key);
  return keys;
}

// Builds the key used in the [Controls] section: {159, 1177} gives "159.1177" and {159,
// kNoControlId} gives "159.-1".
std::string controlTextKeyName(ControlTextKey key) {
  return std::to_string(key.dialog) + "." + std::to_string(key.control);
}

int languageCount() { return static_cast<int>(std::size(kLanguageFiles)); }

// Id 0 and out-of-range ids both give the empty string, since English needs no file.
std::string languageFileName(int languageId) {
  if (languageId <= 0 || languageId >= languageCount()) return "";
  return kLanguageFiles[languageId];
}

// Both override maps are cleared first, so a reload never keeps texts of the previous language; an
// out-of-range id is treated as English.
void StringTable::load(int languageId, const std::string& langFolder, std::ostream& warn) {
  overrides_.clear();
  controlOverrides_.clear();
  languageId_ = (languageId > 0 && languageId < languageCount()) ? languageId : 0;
  if (languageId_ == 0) return;
  std::string path = joinPath(langFolder, languageFileName(languageId_));
  auto content = readFile(path);
  // An unreadable file writes one warning and falls back to English with empty overrides, so
  // text() still answers every id.
  if (!content) {
    warn << "plotdesk: warning: language file " << path << " cannot be read (" << content.error()
         << "); using English\n";
    languageId_ = 0;
    return;
  }
  // Keys must be a whole integer: "113" overrides id 113, while "113a" (3 of 4 characters parsed)
  // and an empty key are skipped; ids missing from the English table are stored too.
  for (auto& [key, value] : iniSection(*content, "Strings")) {
    size_t used = 0;
    int id = parseInt(key, &used);
    if (used == key.size() && used > 0) overrides_[id] = value;
  }
  // Each key is compared with the name of every known control key, so "159.1177" is kept and names
  // not in kEnglishControls are ignored.
  for (auto& [key, value] : iniSection(*content, "Controls")) {
    for (ControlTextKey k : controlTextKeys()) {
      if (controlTextKeyName(k) == key) controlOverrides_[k] = value;
    }
  }
}

// An override wins even when it is empty; otherwise the English text, or "" for an unknown id.
std::string StringTable::text(int id) const {
  if (auto it = overrides_.find(id); it != overrides_.end()) return it->second;
  return englishString(id);
}

std::string StringTable::controlText(int dialog, int controlId) const {
  if (auto it = controlOverrides_.find({dialog, controlId}); it != controlOverrides_.end()) return it->second;
  return englishControlText(dialog, controlId);
}

// Function-local static, built on the first call and shared by tr() and trControl() for the rest
// of the run.
StringTable& strings() {
  static StringTable table;
  return table;
}

}  // namespace plotdesk
