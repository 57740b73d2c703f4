/*
 * Describes the settings dialog as data: page metadata, one Field row per control with its page,
 * control id, kind, settings key and items, and the rule tables that DialogModel reads to enable
 * controls and to clear exclusive checks. The field table is built once, on the first call to
 * fields(), and kept for the program's life; item texts built at run time live in function-local
 * static storage so the const char* pointers held by the rows stay valid. Every lookup is a linear
 * scan by page and control id, because the same control id can appear on more than one page.
 */
#include "settings/dialog_table.h"

#include <array>
#include <cstdio>
#include <deque>

namespace plotdesk::settings {

namespace {

using K = KeyId;

// pageInfo() reads kPages at the Page value, so the entries must stay in Page enum order with
// exactly one per page; pages() hands out this same order, which is also the order validate()
// checks the pages in.
constexpr std::array<PageInfo, kPageCount> kPages{{
    {Page::Transfer, 116, 7},
    {Page::Pagination, 117, 5},
    {Page::Optimize, 119, 3},
    {Page::OptimizeOther, 120, 4},
    {Page::Ic, 118, 1},
    {Page::IcOther, 156, 2},
    {Page::ControlMac, 160, 6},
    {Page::Options, 121, 0},
    {Page::Label, 218, 8},
    {Page::Receipt, 219, 9},
}};

// Items that carry only display text, such as the baud rates, where the text itself is the stored
// value or is matched against it.
std::vector<Item> texts(std::initializer_list<const char*> list) {
  std::vector<Item> items;
  for (const char* t : list) items.push_back({t});
  return items;
}

// Items named by string ids for the view to translate; their text stays null, which itemTexts
// turns into an empty string and which load never compares as text, since these ids feed index
// combos.
std::vector<Item> textIds(std::initializer_list<int> list) {
  std::vector<Item> items;
  for (int id : list) items.push_back({nullptr, id});
  return items;
}

// The deque keeps each generated string at a fixed address while more are appended, so the c_str()
// pointers stored in the items stay valid for the program's life; a vector could move them when it
// grows. Every call appends fresh strings, e.g. numbered("COM", 1, 8) adds COM1 to COM8.
std::vector<Item> numbered(const char* prefix, int from, int to) {
  static std::deque<std::string> store;  // keeps the generated texts where they are
  std::vector<Item> items;
  for (int i = from; i <= to; ++i) {
    store.push_back(std::string(prefix) + std::to_string(i));
    items.push_back({store.back().c_str()});
  }
  return items;
}

// Each text is paired with its stored value, the width in hundredths of a millimetre, e.g.
// "0.30mm" stores 30. The loop reads kValue at kText's index, so both arrays must keep the same
// length and order.
std::vector<Item> lineWidths() {
  static const char* const kText[] = {"0.00mm", "0.05mm", "0.09mm", "0.13mm", "0.15mm", "0.18mm", "0.20mm", "0.25mm",
                                      "0.30mm", "0.35mm", "0.40mm", "0.50mm", "0.53mm", "0.60mm", "0.70mm", "0.80mm",
                                      "0.90mm", "1.00mm", "1.06mm", "1.20mm", "1.40mm", "1.58mm", "2.00mm", "2.11mm"};
  static const int kValue[] = {0,  5,  9,  13, 15, 18,  20,  25,  30,  35,  40,  50,
                               53, 60, 70, 80, 90, 100, 106, 120, 140, 158, 200, 211};
  std::vector<Item> items;
  for (size_t i = 0; i < std::size(kText); ++i) items.push_back({kText[i], 0, kValue[i]});
  return items;
}

// Inkjet 1, Cut 2, Half-Cut 3 (the item texts are string ids 177-179).
std::vector<Item> strokeKinds() { return {{nullptr, 177, 1}, {nullptr, 178, 2}, {nullptr, 179, 3}}; }

// Builds the machine model list that the Pagination model combo and DialogModel depend on: one
// "MDL-nn (LxW)mm" entry per kSize row, then the custom "..." entry last. modelSize reads the size
// back out of the bracket, and the last item is treated as the custom size.
std::vector<Item> machineModels() {
  static const int kSize[69][2] = {
      {2500, 1700}, {2500, 1600}, {1100, 1300}, {1800, 1600}, {2500, 1300}, {2500, 1600}, {1200, 1000}, {1300, 1100},
      {1800, 1500}, {2400, 2100}, {2500, 1300}, {2500, 1700}, {3000, 1500}, {3000, 2000}, {4800, 1500}, {2500, 1600},
      {2500, 1250}, {2500, 1600}, {1100, 1300}, {1800, 1600}, {2500, 1300}, {2500, 1600}, {3000, 2000}, {1300, 1100},
      {2500, 1300}, {2500, 1700}, {2500, 1600}, {3000, 3200}, {3100, 1600}, {2500, 1600}, {2500, 2000}, {3000, 3200},
      {3100, 1600}, {3500, 1600}, {3500, 2000}, {5500, 2000}, {12000, 900}, {1000, 700},  {1200, 900},  {900, 600},
      {900, 600},   {1200, 900},  {1200, 900},  {1500, 900},  {1500, 1200}, {1500, 1200}, {1800, 1200}, {1500, 1300},
      {2000, 1300}, {2000, 1200}, {2500, 1700}, {1100, 1300}, {1800, 1600}, {2500, 1300}, {2500, 1600}, {3500, 1600},
      {12000, 900}, {2500, 1600}, {900, 600},   {1200, 900},  {600, 400},   {600, 400},   {800, 600},   {1500, 900},
      {1500, 1200}, {1500, 900},  {1500, 1200}, {1500, 1200}, {1500, 1200}};
  // Filled only on the first call and never appended to afterwards, so later calls return pointers
  // to the same strings and those pointers stay valid.
  static std::vector<std::string> store;
  if (store.empty()) {
    char buf[64];
    for (int i = 0; i < 69; ++i) {
      // E.g. i = 0 gives "MDL-01 (2500X1700)mm"; the upper-case X is what modelSize searches for,
      // and the longest entry, with a five-digit length, fits well within the 64 bytes.
      std::snprintf(buf, sizeof buf, "MDL-%02d (%dX%d)mm", i + 1, kSize[i][0], kSize[i][1]);
      store.emplace_back(buf);
    }
    store.emplace_back("...");
  }
  std::vector<Item> items;
  for (const std::string& s : store) items.push_back({s.c_str()});
  return items;
}

// Row order gives the order load() and validate() walk within a page and breaks ties in changes(),
// while the last number of each keyed row is its write order within the page. Buttons carry no key
// and get no value.
std::vector<Field> makeFields() {
  // The short page names keep the rows readable.
  const Page T = Page::Transfer, P = Page::Pagination, O = Page::Optimize, OO = Page::OptimizeOther, I = Page::Ic,
             IO = Page::IcOther, C = Page::ControlMac, OP = Page::Options, L = Page::Label, R = Page::Receipt;
  // keep writes back the loaded text when a combo has nothing selected; value writes the row's
  // fixed none value instead, e.g. 0 for the control machine type and 30 for the line width.
  const WhenNone keep = WhenNone::KeepLoaded, value = WhenNone::Value;
  // Rows begin with page, control id, kind and key; after the items come the no-match item,
  // whenNone, the none value and the write order, as load, storedText and changes read them. An id
  // may repeat across pages (1037 on Transfer and Options, 1185 on OptimizeOther and Receipt), so
  // lookups always include the page. Radio items hold the value and the button's control id, e.g.
  // value 2 on button 1022. Hidden rows carry values shown by no edit, such as Machine_Type and
  // the IC design and actual sizes, which scaleChosen rewrites.
  std::vector<Field> f = {
      // Transfer-Type
      {T, kTransferTypeRadio, Kind::Radio, K::Transfer_Type, "Transfer Type", 0, nullptr,
       {{"Parallel", 0, 1, 1020}, {"Serial", 0, 2, 1022}, {"Modbus", 0, 3, 1024}, {"M3", 0, 4, 1027},
        {"IC", 0, 5, 1028}, {"Delta", 0, 6, 1300}, {"FTP", 0, 7, 1301}},
       -1, keep, 0, 1},
      {T, 1042, Kind::EditableCombo, K::Parallel_No, "Parallel No:", 0, "Parallel", texts({"1", "2"}), -1, keep, 0, 2},
      {T, 1047, Kind::EditableCombo, K::Serial_Comport, "Comport:", 0, "Serial", numbered("COM", 1, 8), -1, keep, 0, 3},
      {T, 1050, Kind::TextCombo, K::Serial_Baudrate, "Baudrate:", 0, "Serial",
       texts({"4800", "9600", "19200", "38400", "57600", "115200"}), 0, keep, 0, 4},
      {T, 1052, Kind::IndexCombo, K::Serial_Parity, "Parity:", 0, "Serial",
       texts({"None", "Odd", "Even", "Mark ", "Space"}), -1, keep, 0, 6},
      {T, 1063, Kind::TextCombo, K::Serial_DataBits, "DataBits:", 0, "Serial", texts({"4", "5", "6", "7", "8"}), 0,
       keep, 0, 5},
      {T, 1057, Kind::IndexCombo, K::Serial_StopBits, "StopBits:", 0, "Serial", texts({"1", "1.5", "2"}), -1, keep, 0, 7},
      {T, 1073, Kind::IndexCombo, K::Serial_Protocol, "Handshaking:", 0, "Serial",
       texts({"None", "RTS/CTS", "DTR/DSR", "Xon/Xoff"}), -1, keep, 0, 8},
      {T, kLinkTypeCombo, Kind::IndexCombo, K::Modbus_LinkType, "Link Type:", 0, "Net",
       texts({"RS232", "USB", "Ethernet", "PCI"}), -1, keep, 0, 9},
      {T, 1031, Kind::IntEdit, K::RS232_No, "Comport:", 0, "Net", {}, -1, keep, 0, 10},
      {T, 1032, Kind::Check, K::RS232_FastMode, "Fast Mode", 0, "Net", {}, -1, keep, 0, 11},
      {T, 1044, Kind::TextEdit, K::Ethernet_IP, "IP Addr:", 0, "Net", {}, -1, keep, 0, 12},
      {T, 1076, Kind::IntEdit, K::Ethernet_Port, "Net Port:", 0, "Net", {}, -1, keep, 0, 13},
      {T, 1030, Kind::IntEdit, K::PCI_No, "PCI No:", 0, "Net", {}, -1, keep, 0, 14},
      {T, 1033, Kind::Check, K::Channel_Protocol_Enabled, "Channel Protocol", 0, "Net", {}, -1, keep, 0, 15},
      {T, 1037, Kind::IntEdit, K::Channel_No, "Channel:", 0, "Net", {}, -1, keep, 0, 16},
      {T, 1035, Kind::Check, K::TimeOut_Enabled, "Time-Out", 0, "Net", {}, -1, keep, 0, 17},
      {T, 1039, Kind::IntEdit, K::Time_Value, "Time:", 0, "Net", {}, -1, keep, 0, 18},
      {T, 32846, Kind::PathEdit, K::DeltaDir, "Folder:", 0, "Delta", {}, -1, keep, 0, 19},
      {T, 32847, Kind::Button, std::nullopt, "...", 0, "Delta"},
      // Pagination
      {P, 1116, Kind::Check, K::Split_Page_Enabled, "Pagination Function", 0, nullptr, {}, -1, keep, 0, 1},
      {P, 1139, Kind::TextCombo, K::Machine_Name, "Machine Model:", 0, nullptr, machineModels(), 69, keep, 0, 9},
      {P, 9001, Kind::Hidden, K::Machine_Type, "", 0, nullptr, {}, -1, keep, 0, 8},
      {P, 1129, Kind::RealEdit, K::Page_Length, "Page Length-X(mm):", 0, nullptr, {}, -1, keep, 0, 10},
      {P, 1126, Kind::RealEdit, K::Page_Width, "Page Width-Y(mm):", 0, nullptr, {}, -1, keep, 0, 11},
      {P, 1120, Kind::IndexCombo, K::File_Type, "File Type:", 0, nullptr, textIds({184, 185, 186, 187, 188, 189}), -1,
       keep, 0, 2},
      {P, 1124, Kind::TextEdit, K::Split_Label, "Page-break:", 0, nullptr, {}, -1, keep, 0, 3},
      {P, 1122, Kind::Check, K::Add_PG, "Add Page-break", 0, nullptr, {}, -1, keep, 0, 4},
      {P, 1162, Kind::IntEdit, K::Graphics_Zoom, "Zoom graphics(%):", 0, nullptr, {}, -1, keep, 0, 12},
      {P, 1286, Kind::IndexCombo, K::Split_AlignType, "Align type:", 0, nullptr, textIds({180, 181, 182, 183}), -1,
       keep, 0, 14},
      {P, 1159, Kind::Check, K::Scan_Ext_Contour, "Scanning external-contour of templet ", 0, nullptr, {}, -1, keep, 0, 6},
      {P, 1160, Kind::Check, K::AA_To_Line, "Change Arc to Line", 0, nullptr, {}, -1, keep, 0, 7},
      {P, 1165, Kind::Check, K::Add_PagiPG, "Add Pagination Pump", 0, nullptr, {}, -1, keep, 0, 5},
      {P, 1255, Kind::Check, K::Split_DExtraSawtooth, "Remove the extra sawtooth point", 0, nullptr, {}, -1, keep, 0, 13},
      {P, 1259, Kind::Check, K::Auto_CutMaterial, "Automatic cut materials", 0, nullptr, {}, -1, keep, 0, 15},
      {P, 1262, Kind::Check, K::Auto_FeedMaterial, "Automatic feed materials", 0, nullptr, {}, -1, keep, 0, 16},
      {P, 1264, Kind::Check, K::DotlineToline, "Dotted line to Solid line", 0, nullptr, {}, -1, keep, 0, 17},
      // Optimize
      {O, 1089, Kind::Check, K::Optimize_Function, "Optimize Function", 0, nullptr, {}, -1, keep, 0, 1},
      {O, 1095, Kind::Check, K::Cutter_Handle, "Dispose of Cut", 0, nullptr, {}, -1, keep, 0, 2},
      {O, 1092, Kind::IntEdit, K::Optimize_DelayTime, "Delay Time(s):", 0, nullptr, {}, -1, keep, 0, 3},
      {O, 1288, Kind::Check, K::Auto_Link, "Auto-Link", 0, nullptr, {}, -1, keep, 0, 4},
      {O, 1102, Kind::RealEdit, K::MinDistance_Close, "Link Precision(mm):", 0, nullptr, {}, -1, keep, 0, 5},
      {O, 1099, Kind::Check, K::Leave_Cut, "V-Cut Offset", 0, "V-Cut", {}, -1, keep, 0, 6},
      {O, 1101, Kind::RealEdit, K::Dist_Leave_Cut, "Front Offset(mm):", 0, "V-Cut", {}, -1, keep, 0, 7},
      {O, 1140, Kind::RealEdit, K::Dist_Leave_Cut2, "End Offset(mm):", 0, "V-Cut", {}, -1, keep, 0, 8},
      {O, 1143, Kind::Check, K::SP_Decomp1, "SP1:", 0, "V-Cut", {}, -1, keep, 0, 9},
      {O, 1161, Kind::Check, K::SP_Decomp2, "SP2:", 0, "V-Cut", {}, -1, keep, 0, 10},
      {O, 1163, Kind::Check, K::SP_Decomp3, "SP3:", 0, "V-Cut", {}, -1, keep, 0, 11},
      {O, 1164, Kind::Check, K::SP_Decomp4, "SP4:", 0, "V-Cut", {}, -1, keep, 0, 12},
      {O, 1167, Kind::Check, K::SP_Decomp5, "SP5:", 0, "V-Cut", {}, -1, keep, 0, 13},
      {O, 1169, Kind::Check, K::SP_Decomp6, "SP6:", 0, "V-Cut", {}, -1, keep, 0, 14},
      {O, 1172, Kind::Check, K::SP_Decomp7, "SP7:", 0, "V-Cut", {}, -1, keep, 0, 15},
      {O, 1173, Kind::Check, K::SP_Decomp8, "SP8:", 0, "V-Cut", {}, -1, keep, 0, 16},
      {O, 1100, Kind::Check, K::SP_Order, "Stroke-Order Output ", 0, "Stroke Order", {}, -1, keep, 0, 17},
      {O, 1104, Kind::IntEdit, K::SP_OutOne, "the first Stroke:", 0, "Stroke Order", {}, -1, keep, 0, 18},
      {O, 1105, Kind::IntEdit, K::SP_OutTwo, "the second Stroke:", 0, "Stroke Order", {}, -1, keep, 0, 19},
      {O, 1106, Kind::IntEdit, K::SP_OutThird, "the third Stroke:", 0, "Stroke Order", {}, -1, keep, 0, 20},
      {O, 1107, Kind::IntEdit, K::SP_OutFour, "the fourth Stroke:", 0, "Stroke Order", {}, -1, keep, 0, 21},
      {O, 1119, Kind::IntEdit, K::SP_OutFifth, "the fifth Stroke:", 0, "Stroke Order", {}, -1, keep, 0, 22},
      {O, 1127, Kind::IntEdit, K::SP_OutSixth, "the sixth Stroke:", 0, "Stroke Order", {}, -1, keep, 0, 23},
      {O, 1128, Kind::IntEdit, K::SP_OutSeventh, "the seventh Stroke:", 0, "Stroke Order", {}, -1, keep, 0, 24},
      {O, 1131, Kind::IntEdit, K::SP_OutEighth, "the eighth Stroke:", 0, "Stroke Order", {}, -1, keep, 0, 25},
      {O, 1234, Kind::Check, K::SooAddPagebreak, "Add Page-break with Stroke", 0, "Stroke Order", {}, -1, keep, 0, 26},
      {O, 1237, Kind::Check, K::AddSPNewFile, "Generate file with Stroke", 0, "Stroke Order", {}, -1, keep, 0, 27},
      // Optimize Other
      {OO, 1054, Kind::Check, K::FontDispose_Enabled, "Font Optimize", 0, "Font", {}, -1, keep, 0, 1},
      {OO, 1065, Kind::Check, K::Othen_Type, "Othen Type", 0, "Font", {}, -1, keep, 0, 2},
      {OO, 1185, Kind::RealEdit, K::ScaleX, "X-Scale(%):", 0, "Font", {}, -1, keep, 0, 3},
      {OO, 1244, Kind::RealEdit, K::ScaleY, "Y-Scale(%):", 0, "Font", {}, -1, keep, 0, 4},
      {OO, 1059, Kind::Check, K::Position_Optimize, "Position Optimize", 0, "Font", {}, -1, keep, 0, 5},
      {OO, 1207, Kind::RealEdit, K::Space, "Space(mm):", 0, "Font", {}, -1, keep, 0, 6},
      {OO, 1220, Kind::Check, K::DeletePoint_Enabled, "Delete Points", 0, "Delete Points", {}, -1, keep, 0, 7},
      {OO, 1226, Kind::IntEdit, K::DPIntervalPoints, "Preserve-Points:", 0, "Delete Points", {}, -1, keep, 0, 8},
      {OO, 1214, Kind::RealEdit, K::DPMinLength, "Max-Length(mm):", 0, "Delete Points", {}, -1, keep, 0, 9},
      {OO, 1191, Kind::RealEdit, K::DPMinAngle, "Max-Angle(c):", 0, "Delete Points", {}, -1, keep, 0, 10},
      {OO, 1233, Kind::Check, K::AddPoint_Enabled, "Add Points", 0, "Add Points", {}, -1, keep, 0, 11},
      {OO, 1242, Kind::IntEdit, K::APTimes, "Optimize times:", 0, "Add Points", {}, -1, keep, 0, 12},
      {OO, 1218, Kind::RealEdit, K::APMinLength, "Min-Length(mm):", 0, "Add Points", {}, -1, keep, 0, 13},
      {OO, 1195, Kind::RealEdit, K::APMaxLength, "Max-Length(mm):", 0, "Add Points", {}, -1, keep, 0, 14},
      {OO, 1238, Kind::RealEdit, K::APMinAngle, "Min-Angle(c):", 0, "Add Points", {}, -1, keep, 0, 15},
      {OO, 1203, Kind::RealEdit, K::APMaxAngle, "Max-Angle(c):", 0, "Add Points", {}, -1, keep, 0, 16},
      // IC
      {I, 9011, Kind::Hidden, K::XActualSize, "", 0, nullptr, {}, -1, keep, 0, 1},
      {I, 9012, Kind::Hidden, K::XDesignSize, "", 0, nullptr, {}, -1, keep, 0, 2},
      {I, 1144, Kind::RealEdit, K::ICErrorOffX, "X-Offset(mm):", 0, nullptr, {}, -1, keep, 0, 3},
      {I, 1268, Kind::Button, std::nullopt, "...", 0, nullptr},
      {I, 9013, Kind::Hidden, K::YActualSize, "", 0, nullptr, {}, -1, keep, 0, 4},
      {I, 9014, Kind::Hidden, K::YDesignSize, "", 0, nullptr, {}, -1, keep, 0, 5},
      {I, 1141, Kind::RealEdit, K::ICErrorOffY, "Y-Offset(mm):", 0, nullptr, {}, -1, keep, 0, 6},
      {I, 1269, Kind::Button, std::nullopt, "...", 0, nullptr},
      {I, 1148, Kind::RealEdit, K::TorqueAngle, "Torque Angle(c):", 0, nullptr, {}, -1, keep, 0, 7},
      {I, 1274, Kind::MappedCombo, K::LineWidth, "Line Width:", 0, nullptr, lineWidths(), 9, value, 30, 11},
      {I, 1265, Kind::EditableCombo, K::SmallFont, "English Font:", 0, nullptr,
       texts({"romans.shx", "romanc.shx", "txt.shx", "simplex.shx"}), -1, keep, 0, 9},
      {I, 1266, Kind::EditableCombo, K::BigFont, "Chinese Font:", 0, nullptr,
       texts({"gbcbig.shx", "hztxt.shx", "hztxt1.shx", "hztxt2.shx", "hztxts.shx", "\xcb\xce\xcc\xe5",
              "\xbf\xac\xcc\xe5", "\xba\xda\xcc\xe5", "\xc1\xa5\xca\xe9", "\xd3\xd7\xd4\xb2"}),
       -1, keep, 0, 10},
      {I, 1267, Kind::IndexCombo, K::AutoRotateAngle, "Auto Rotate:", 0, nullptr, texts({"0", "90", "180", "270"}), -1,
       keep, 0, 8},
      {I, 32789, Kind::Check, K::IC_CutState, "Check IC Cut End", 0, nullptr, {}, -1, keep, 0, 12},
      // IC Other
      {IO, 1261, Kind::Check, K::QKIC_HoldPosition, "Holding Position", 0, nullptr, {}, -1, keep, 0, 1},
      {IO, 1257, Kind::Check, K::QKIC_InkjetMark, "Inkjet mark", 0, "Inkjet Mark", {}, -1, keep, 0, 2},
      {IO, 1138, Kind::RealEdit, K::QKIC_MarkLength, "Length(mm):", 0, "Inkjet Mark", {}, -1, keep, 0, 3},
      {IO, 1135, Kind::RealEdit, K::QKIC_MarkWidth, "Width(mm):", 0, "Inkjet Mark", {}, -1, keep, 0, 4},
      {IO, 1263, Kind::Check, K::QKIC_InkjetMinPosit, "Min-Position Inkjet", 0, "Inkjet Mark", {}, -1, keep, 0, 5},
      {IO, 1260, Kind::Check, K::Stroke_Set, "Stroke-Set", 0, "Stroke-Set", {}, -1, keep, 0, 6},
      {IO, 32781, Kind::MappedCombo, K::Stroke_SP1, "SP-1:", 0, "Stroke-Set", strokeKinds(), 1, value, 2, 7},
      {IO, 32782, Kind::MappedCombo, K::Stroke_SP2, "SP-2:", 0, "Stroke-Set", strokeKinds(), 1, value, 2, 8},
      {IO, 32783, Kind::MappedCombo, K::Stroke_SP3, "SP-3:", 0, "Stroke-Set", strokeKinds(), 1, value, 2, 9},
      {IO, 32784, Kind::MappedCombo, K::Stroke_SP4, "SP-4:", 0, "Stroke-Set", strokeKinds(), 1, value, 2, 10},
      {IO, 32785, Kind::MappedCombo, K::Stroke_SP5, "SP-5:", 0, "Stroke-Set", strokeKinds(), 1, value, 2, 11},
      {IO, 32786, Kind::MappedCombo, K::Stroke_SP6, "SP-6:", 0, "Stroke-Set", strokeKinds(), 1, value, 2, 12},
      {IO, 32787, Kind::MappedCombo, K::Stroke_SP7, "SP-7:", 0, "Stroke-Set", strokeKinds(), 1, value, 2, 13},
      {IO, 32788, Kind::MappedCombo, K::Stroke_SP8, "SP-8:", 0, "Stroke-Set", strokeKinds(), 1, value, 2, 14},
      // Control Mac
      {C, 1294, Kind::Check, K::ControlMacPrg, "Control Machine Program", 0, nullptr, {}, -1, keep, 0, 1},
      {C, 32822, Kind::IntEdit, K::Net_Port, "Control-Mac Net Port:", 0, nullptr, {}, -1, keep, 0, 2},
      {C, 1053, Kind::Check, K::CutBegin_Feed, "Before cutting, first feeding", 0, nullptr, {}, -1, keep, 0, 3},
      {C, 32884, Kind::IndexCombo, K::ControlMacType, "Control Machine Type:", 0, nullptr,
       texts({"Default", "Optiscout", "Parmel"}), -1, value, 0, 4},
      // Options
      {OP, 1055, Kind::IntEdit, K::Dispose_DelayTime, "Dispose Delay(s):", 0, nullptr, {}, -1, keep, 0, 1},
      {OP, 1046, Kind::IntEdit, K::Transfer_DelayTime, "Print Delay(s):", 0, nullptr, {}, -1, keep, 0, 2},
      {OP, 1228, Kind::IndexCombo, K::Program_LanguageID, "Display Language:", 0, nullptr,
       textIds({190, 191, 192, 193, 194, 220, 221}), -1, keep, 0, 5},
      {OP, 1078, Kind::IntEdit, K::Net_ServerPort, "Server Net Port:", 0, nullptr, {}, -1, keep, 0, 6},
      {OP, 1061, Kind::Check, K::FileCode_Conv, "File-Code Conversion", 0, nullptr, {}, -1, keep, 0, 4},
      {OP, 1049, Kind::Check, K::Print_Unfinished, "Print Unfinished", 0, nullptr, {}, -1, keep, 0, 3},
      {OP, 1291, Kind::Check, K::SoftwareMutex, "Software Mutex", 0, nullptr, {}, -1, keep, 0, 7},
      {OP, 1051, Kind::Check, K::AutoMinShow, "Auto Min-Display", 0, nullptr, {}, -1, keep, 0, 8},
      {OP, 1297, Kind::Check, K::Locked_SelPrg, "Locked Current Program", 0, nullptr, {}, -1, keep, 0, 9},
      {OP, 1282, Kind::Check, K::Print_PreView, "Print Preview", 0, nullptr, {}, -1, keep, 0, 10},
      {OP, 1299, Kind::Check, K::OldProram_Mode, "Old Software model", 0, nullptr, {}, -1, keep, 0, 19},
      {OP, 1281, Kind::Check, K::FNExist_DelItem, "File don't exist:<Delete Item>", 0, nullptr, {}, -1, keep, 0, 11},
      {OP, 1034, Kind::Check, K::Watcher_Enabled, "Watcher Function", 0, "Watcher", {}, -1, keep, 0, 12},
      {OP, 1038, Kind::TextEdit, K::Watcher_Filter, "File Filters:", 0, "Watcher", {}, -1, keep, 0, 14},
      {OP, 1040, Kind::Check, K::Watcher_SubDir, "Watcher Files in Sub-Dir", 0, "Watcher", {}, -1, keep, 0, 13},
      {OP, 1036, Kind::Check, K::Save_PrintedFile_Enabled, "Save Printed Files", 0, "Save", {}, -1, keep, 0, 15},
      {OP, 1064, Kind::Check, K::Save_DisposedFile_Enabled, "Only-Save Disposed File, it's not print files!", 0,
       "Save", {}, -1, keep, 0, 16},
      {OP, 1041, Kind::PathEdit, K::Save_PrintedFile_Dir, "Folder:", 0, "Save", {}, -1, keep, 0, 17},
      {OP, 1043, Kind::Button, std::nullopt, "...", 0, "Save"},
      {OP, 1037, Kind::Check, K::Continue_PrintFile, "Continue Print Files", 0, nullptr, {}, -1, keep, 0, 18},
      // Label
      {L, 2122, Kind::IndexCombo, K::PrintMode, "Mode:", 0, "Print Mode", texts({"USB", "COM"}), -1, value, 0, 21},
      {L, 2120, Kind::IndexCombo, K::Com, "Port:", 0, "Print Mode", numbered("COM", 1, 12), -1, value, 0, 23},
      {L, 2118, Kind::IndexCombo, K::PrintType, "Type:", 0, "Print Type", texts({"Text", "BarCode", "QrCode"}), -1,
       value, 0, 22},
      {L, 2090, Kind::IntEdit, K::OffsetX, "OffSet-X:", 0, "Text (1-4)", {}, -1, keep, 0, 1},
      {L, 2091, Kind::IntEdit, K::OffsetY, "Offset-Y:", 0, "Text (1-4)", {}, -1, keep, 0, 2},
      {L, 2093, Kind::IntEdit, K::Height, "Height/Size:", 0, "Text (1-4)", {}, -1, keep, 0, 3},
      {L, 2111, Kind::IntEdit, K::BarOffsetX, "OffSet-X:", 0, "Barcode (mm)", {}, -1, keep, 0, 4},
      {L, 2112, Kind::IntEdit, K::BarOffsetY, "Offset-Y:", 0, "Barcode (mm)", {}, -1, keep, 0, 5},
      {L, 2115, Kind::IntEdit, K::BarHeight, "Height/Size:", 0, "Barcode (mm)", {}, -1, keep, 0, 6},
      {L, 2113, Kind::IntEdit, K::QrOffsetX, "OffSet-X:", 0, "Qrcode (1-7)", {}, -1, keep, 0, 7},
      {L, 2114, Kind::IntEdit, K::QrOffsetY, "Offset-Y:", 0, "Qrcode (1-7)", {}, -1, keep, 0, 8},
      {L, 2116, Kind::IntEdit, K::QrHeight, "Height/Size:", 0, "Qrcode (1-7)", {}, -1, keep, 0, 9},
      {L, 2097, Kind::IndexCombo, K::Align, "Alignment:", 0, nullptr, texts({"Left", "Center", "Right"}), -1, keep, 0, 10},
      {L, 2099, Kind::Check, K::Bold, "Bold", 0, nullptr, {}, -1, keep, 0, 11},
      {L, 2100, Kind::Check, K::Italic, "Italic", 0, nullptr, {}, -1, keep, 0, 12},
      {L, 2105, Kind::Check, K::Underline, "Underline", 0, nullptr, {}, -1, keep, 0, 13},
      {L, 2101, Kind::Hidden, K::Rotate, "Rotate", 0, nullptr, {}, -1, keep, 0, 14},
      {L, 2102, Kind::Hidden, K::Direc, "Reverse", 0, nullptr, {}, -1, keep, 0, 15},
      {L, 2095, Kind::RealEdit, K::LabelDelay, "Label Delay:", 0, nullptr, {}, -1, keep, 0, 16},
      {L, 2106, Kind::RealEdit, K::SockDelay, "Com Delay:", 0, nullptr, {}, -1, keep, 0, 17},
      {L, 2108, Kind::RealEdit, K::BiasX, "Label BiasX:", 0, nullptr, {}, -1, keep, 0, 18},
      {L, 2110, Kind::RealEdit, K::BiasY, "Label BiasY:", 0, nullptr, {}, -1, keep, 0, 19},
      {L, 32883, Kind::Check, K::chkLabelPrint, "Label Print", 0, nullptr, {}, -1, keep, 0, 20},
      {L, 32872, Kind::Button, std::nullopt, "Label Test", 0, nullptr},
      // Receipt
      {R, 32882, Kind::Check, K::chkReceipt, "Receipt", 0, nullptr, {}, -1, keep, 0, 1},
      {R, 1184, Kind::TextEdit, K::ReceiptIP, "IP:", 0, nullptr, {}, -1, keep, 0, 2},
      {R, 1185, Kind::IntEdit, K::ReceiptPort, "Port:", 0, nullptr, {}, -1, keep, 0, 3},
      {R, 1182, Kind::RealEdit, K::ReceiptOffsetX, "Receipt Offset-X(mm):", 0, nullptr, {}, -1, keep, 0, 4},
      {R, 1183, Kind::RealEdit, K::ReceiptLength, "Receipt Length(mm):", 0, nullptr, {}, -1, keep, 0, 5},
      {R, 32875, Kind::IndexCombo, K::ReceiptPenID, "Receipt Pen ID:", 0, nullptr, [] {
         // Pen items start with "Null" and then "1" to "16", so an item's index equals its pen
         // number and the index combo stores that number directly.
         std::vector<Item> items = texts({"Null"});
         for (const Item& i : numbered("", 1, 16)) items.push_back(i);
         return items;
       }(), -1, keep, 0, 6},
  };
  return f;
}

}  // namespace

// The pages in kPages order, the order validate() checks them in.
std::span<const PageInfo> pages() { return kPages; }

// The index is the Page value itself, so this depends on kPages staying in enum order.
const PageInfo& pageInfo(Page page) { return kPages[static_cast<size_t>(page)]; }

std::span<const Field> fields() {
  // Built once, on the first call, and kept; spans and Field pointers handed out stay valid for
  // the whole run, and row indexes line up with DialogModel's states_.
  static const std::vector<Field> table = makeFields();
  return table;
}

// Returns the first row of the page with that id, or null; radio button ids are not rows, so only
// DialogModel's rowOf resolves them, through the Radio row's items.
const Field* findField(Page page, int id) {
  for (const Field& f : fields()) {
    if (f.page == page && f.id == id) return &f;
  }
  return nullptr;
}

std::span<const FollowRule> followRules() {
  // Each rule gives a page, its master checkboxes and its dependents: a dependent is enabled only
  // while at least one master is checked. Rules nest, e.g. the V-Cut edits follow both 1089 and
  // 1099, and the save folder button 1043 follows either of 1036 and 1064, the two checks that
  // exclusions() keeps from being on together.
  static const std::vector<FollowRule> rules = {
      {Page::Transfer, {1033}, {1037}},
      {Page::Transfer, {1035}, {1039}},
      {Page::Pagination,
       {1116},
       {1139, 1129, 1126, 1120, 1124, 1122, 1162, 1286, 1159, 1160, 1165, 1255, 1259, 1262, 1264}},
      {Page::Optimize, {1089}, {1095, 1092, 1288, 1102, 1099, 1101, 1140, 1143, 1161, 1163, 1164, 1167, 1169,
                                1172, 1173, 1100, 1104, 1105, 1106, 1107, 1119, 1127, 1128, 1131, 1234, 1237}},
      {Page::Optimize, {1099}, {1101, 1140, 1143, 1161, 1163, 1164, 1167, 1169, 1172, 1173}},
      {Page::Optimize, {1100}, {1104, 1105, 1106, 1107, 1119, 1127, 1128, 1131, 1234, 1237}},
      {Page::OptimizeOther, {1054}, {1065, 1185, 1244, 1207, 1059}},
      {Page::OptimizeOther, {1220}, {1226, 1214, 1191}},
      {Page::OptimizeOther, {1233}, {1218, 1242, 1195, 1238, 1203}},
      {Page::IcOther, {1257}, {1138, 1135, 1263}},
      {Page::IcOther, {1260}, {32781, 32782, 32783, 32784, 32785, 32786, 32787, 32788}},
      {Page::ControlMac, {1294}, {32822, 1053}},
      {Page::Options, {1034}, {1038, 1040}},
      {Page::Options, {1036, 1064}, {1043}},
  };
  return rules;
}

std::span<const SelectionRule> selectionRules() {
  // Each rule gives a page, a combo, item indexes with -1 for the combo's last item, and the
  // dependents: the page size edits open only for the custom "..." model, and the page-break text
  // 1124 only for File Type item 1 or 3.
  static const std::vector<SelectionRule> rules = {
      {Page::Pagination, 1139, {-1}, {1129, 1126}},
      {Page::Pagination, 1120, {1, 3}, {1124}},
  };
  return rules;
}

std::span<const Exclusion> exclusions() {
  // Pairs on one page where checking either box unchecks the other; unchecking leaves the partner
  // as it is.
  static const std::vector<Exclusion> rules = {
      {Page::OptimizeOther, 1220, 1233},
      {Page::Options, 1036, 1064},
  };
  return rules;
}

std::span<const AlwaysDisabled> alwaysDisabled() {
  // enabled() reports these as disabled whatever the state; it only informs the view, so their
  // values still load and save.
  static const std::vector<AlwaysDisabled> ids = {{Page::IcOther, 1261}, {Page::IcOther, 1257}};
  return ids;
}

std::span<const TransferRow> transferRows() {
  // Each row gives a transfer type (the Radio value), a link type index or -1 for any link, and
  // the controls it enables. Rows of type 0 serve a type no row lists, which with this table is
  // type 3 only; its link-type rows add controls for link 0 (RS232), 2 (Ethernet) or 3 (PCI).
  static const std::vector<TransferRow> rows = {
      {1, -1, {1042}},
      {2, -1, {1047, 1050, 1052, 1063, 1057, 1073}},
      {0, -1, {1029, 1033, 1035, 1037, 1039}},
      {0, 0, {1031, 1032}},
      {0, 2, {1044}},
      {0, 3, {1030}},
      {4, -1, {1044, 1076, 1035, 1039}},
      {5, -1, {1044, 1076, 1035, 1039}},
      {6, -1, {32847}},
      {7, -1, {1044}},
  };
  return rows;
}

std::span<const int> transferControlled() {
  // enabled() applies the transfer rows only to ids listed here: an id listed here that no
  // matching row names is disabled, while an id missing from this list ignores the transfer rows
  // entirely.
  static const std::vector<int> ids = {1042, 1047, 1050, 1052, 1063, 1057, 1073, 1029, 1031,
                                       1032, 1044, 1076, 1030, 1033, 1035, 1037, 1039, 32847};
  return ids;
}

// Whether a control kind can hold a key of the given type; a Hidden row fits any type because
// changes() passes its loaded text to the typed setter unchanged, and a Button, having no key,
// fits none.
bool kindFitsKey(Kind kind, KeyType type) {
  switch (kind) {
    case Kind::Check:
    case Kind::IntEdit:
    case Kind::IndexCombo:
    case Kind::MappedCombo:
    case Kind::Radio: return type == KeyType::INT;
    case Kind::RealEdit: return type == KeyType::REAL || type == KeyType::REAL2;
    case Kind::TextEdit:
    case Kind::PathEdit:
    case Kind::TextCombo: return type == KeyType::TEXT;
    case Kind::EditableCombo: return type == KeyType::TEXT || type == KeyType::INT;
    case Kind::Hidden: return true;
    case Kind::Button: return false;
  }
  // Reached only for a Kind value outside the listed enumerators.
  return false;
}

}  // namespace plotdesk::settings
