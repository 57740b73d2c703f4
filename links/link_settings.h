#pragma once
// What each link family needs to know, built once by the caller from the
// settings store and passed in, so links never open the settings files and a
// poll loop reuses one value.
#include <array>
#include <string>

namespace plotdesk {

struct ParallelLinkSettings {
  int parallelNo = 1;       // Parallel_No
  std::string device;       // Parallel_Device; empty: the numbered ports
};

struct SerialLinkSettings {
  std::string comport = "COM1";    // Serial_Comport
  std::string baudrate = "38400";  // Serial_Baudrate, decimal text
  int parity = 0;                  // Serial_Parity
  std::string dataBits = "8";      // Serial_DataBits, decimal text
  int stopBits = 0;                // Serial_StopBits
  int handshake = 0;               // Serial_Protocol
};

struct TcpLinkSettings {
  std::string address = "192.168.1.100";  // Ethernet_IP
  int port = 23;                          // Ethernet_Port
  int timeLimitMs = 0;                    // TimeOut_Enabled and Time_Value; 0: no limit
  bool oldProgramMode = false;            // OldProram_Mode
};

struct IcLinkSettings {
  int streamPort = 23;             // the stream variant's machine port
  double pageWidthMm = 1500.0;     // Page_Width
  double pageLengthMm = 1200.0;    // Page_Length
  double lengthScale = 1.0;        // ICErrorOffX
  double widthScale = 1.0;         // ICErrorOffY
  int lineWidth = 30;              // LineWidth, hundredths of a millimetre
  int autoRotate = 0;              // AutoRotateAngle: quarter turns about the drawing's centre (1-3)
  bool strokeTypes = false;        // Stroke_Set
  std::array<int, 8> penTypes{1, 2, 3, 2, 2, 2, 2, 2};  // Stroke_SP1..8: 1 print, 2 cut, 3 half-cut
  // Labels become strokes as in disposing.
  bool labelRunRise = false;       // Othen_Type
  double labelScaleY = 100.0;      // ScaleY
  double labelSpace = 3.75;        // Space
  bool labelPositionOptimize = false;  // Position_Optimize
};

struct ControllerLinkSettings {  // [QR_Modbus]
  int linkType = 2;                       // Modbus_LinkType: 0 serial, 1 USB, 2 Ethernet, 3 PCI
  int rs232No = 1;                        // RS232_No ("COM%i")
  bool rs232FastMode = false;             // RS232_FastMode
  std::string address = "192.168.1.100";  // Ethernet_IP
  int tcpPort = 3241;                     // the controller's download port (not Ethernet_Port)
  int pciNo = 5;                          // PCI_No
  bool channelProtocol = false;           // Channel_Protocol_Enabled
  int channelNo = 5;                      // Channel_No (5..7)
  int crcWaitSeconds = 3;                 // TimeOut_Enabled and Time_Value; -1: wait until cancelled
};

struct DeltaLinkSettings {
  std::string folder;  // DeltaDir; empty or "0": not set
};

struct FtpLinkSettings {  // [QM_FTP]; the server is Ethernet_IP
  int port = 21;                   // Ftp_Port
  std::string user = "anonymous";  // Ftp_User
  std::string password;            // Ftp_Password
  std::string remoteDir;           // Ftp_RemoteDir; empty: the login folder
};

// Everything the link families read, in one value per job.
struct LinkSettings {
  std::string programFolder;  // ends with '/'; trace files such as "1.txt" go here
  ParallelLinkSettings parallel;
  SerialLinkSettings serial;
  TcpLinkSettings tcp;
  ControllerLinkSettings controller;
  DeltaLinkSettings delta;
  FtpLinkSettings ftp;
  IcLinkSettings ic;
  bool icCutState = false;    // IC_CutState: wait for the cut to end after a send
  bool printPreview = false;  // Print_PreView
};

}  // namespace plotdesk
