/*
 * Copies the stored settings into a LinkSettings from a single snapshot. It converts the stored
 * integer flags into booleans and the timeout into the unit each link uses.
 */
#include "app/link_settings_reader.h"

#include <algorithm>

#include "config/settings_store.h"

namespace plotdesk {

LinkSettings readLinkSettings(const std::string& programFolder) {
  const SettingsSnapshot store = SettingsStore(programFolder).snapshot();
  LinkSettings s;
  s.programFolder = store.programFolder();
  s.parallel.parallelNo = store.Parallel_No();
  s.parallel.device = store.Parallel_Device();
  s.serial.comport = store.Serial_Comport();
  s.serial.baudrate = store.Serial_Baudrate();
  s.serial.parity = store.Serial_Parity();
  s.serial.dataBits = store.Serial_DataBits();
  s.serial.stopBits = store.Serial_StopBits();
  s.serial.handshake = store.Serial_Protocol();
  s.tcp.address = store.Ethernet_IP();
  s.tcp.port = store.Ethernet_Port();
  const int seconds = store.Time_Value();
  // The TCP time limit is in milliseconds, and 0 means none. An enabled timeout with Time_Value 30
  // gives 30000, while a disabled timeout or a value of 0 or below gives 0.
  s.tcp.timeLimitMs = store.TimeOut_Enabled() == 1 && seconds > 0 ? seconds * 1000 : 0;
  s.tcp.oldProgramMode = store.OldProram_Mode() == 1;
  s.controller.linkType = store.Modbus_LinkType();
  s.controller.rs232No = store.RS232_No();
  s.controller.rs232FastMode = store.RS232_FastMode() == 1;
  // The controller uses the same Ethernet_IP as the TCP link.
  s.controller.address = store.Ethernet_IP();
  s.controller.pciNo = store.PCI_No();
  s.controller.channelProtocol = store.Channel_Protocol_Enabled() == 1;
  s.controller.channelNo = store.Channel_No();
  // The CRC wait stays in seconds. It is -1 when the timeout is disabled, and otherwise Time_Value
  // clamped at 0, so -5 gives 0 and 30 gives 30.
  s.controller.crcWaitSeconds = store.TimeOut_Enabled() == 1 ? std::max(0, seconds) : -1;
  s.ic.pageWidthMm = store.Page_Width();
  s.ic.pageLengthMm = store.Page_Length();
  s.ic.lengthScale = store.ICErrorOffX();
  s.ic.widthScale = store.ICErrorOffY();
  s.ic.lineWidth = store.LineWidth();
  s.ic.autoRotate = store.AutoRotateAngle();
  // Flags tested with != 0 are true for any nonzero stored value, while those compared with == 1
  // are true only for exactly 1.
  s.ic.strokeTypes = store.Stroke_Set() != 0;
  s.ic.penTypes = {store.Stroke_SP1(), store.Stroke_SP2(), store.Stroke_SP3(), store.Stroke_SP4(),
                   store.Stroke_SP5(), store.Stroke_SP6(), store.Stroke_SP7(), store.Stroke_SP8()};
  s.ic.labelRunRise = store.Othen_Type() != 0;
  s.ic.labelScaleY = store.ScaleY();
  s.ic.labelSpace = store.Space();
  s.ic.labelPositionOptimize = store.Position_Optimize() != 0;
  s.delta.folder = store.DeltaDir();
  s.ftp.port = store.Ftp_Port();
  s.ftp.user = store.Ftp_User();
  s.ftp.password = store.Ftp_Password();
  s.ftp.remoteDir = store.Ftp_RemoteDir();
  s.icCutState = store.IC_CutState() == 1;
  s.printPreview = store.Print_PreView() == 1;
  return s;
}

}  // namespace plotdesk
