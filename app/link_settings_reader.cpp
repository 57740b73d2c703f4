#include "app/link_settings_reader.h"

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
  s.tcp.timeLimitMs = store.TimeOut_Enabled() == 1 && seconds > 0 ? seconds * 1000 : 0;
  s.tcp.oldProgramMode = store.OldProram_Mode() == 1;
  s.icCutState = store.IC_CutState() == 1;
  s.printPreview = store.Print_PreView() == 1;
  return s;
}

}  // namespace plotdesk
