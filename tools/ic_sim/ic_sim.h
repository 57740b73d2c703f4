#pragma once
// A stand-in for an inkjet-cutting machine, to try the IC links without one.
//
// Stream mode reads 512-byte packets, checks "QKKJ" and byte 5, and answers
// each with one byte by a script: 01 by default, 00 to the first headers,
// 02 once, 0A, or closing the connection; nothing after an abort packet.
// Job-file mode takes the job like the cutter link's file transfer (start
// 00 x5, 1460-byte blocks each acknowledged, end 01 x5) and answers the state
// query 03 x5 with 1 (idle). Either way the packets received are kept, and the
// print raster can be rebuilt from their nozzle words.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/event_loop.h"
#include "platform/result.h"
#include "platform/serial_tcp_server.h"

namespace plotdesk {

struct IcSimOptions {
  std::string address = "127.0.0.1";
  int port = 0;
  bool jobFileMode = false;
  int busyHeaders = 0;  // answer 00 to this many headers first
  // Packet numbers (counting every packet received, from 0) that get a
  // special answer; -1 for none.
  int resendAt = -1;    // 02 once
  int cancelAt = -1;    // 0A
  int closeAt = -1;     // close without answering
};

using IcPacket = std::array<std::uint8_t, 512>;

// The print raster rebuilt from nozzle words: one pixel per column pair
// (the machine prints pairs), 150 rows per block.
struct IcRaster {
  int pairs = 0;
  int rows = 0;
  std::vector<std::uint8_t> ink;  // rows x pairs, 1 ink
  bool at(int row, int pair) const { return ink[static_cast<std::size_t>(row) * pairs + pair] != 0; }
};

IcRaster rebuildRaster(const std::vector<IcPacket>& packets);
// The cut file carried by the cut-data packets, without the ';' padding of the last.
std::string cutDataOf(const std::vector<IcPacket>& packets);
std::string toPbm(const IcRaster& raster);
// Splits a job file's bytes into packets (a short tail is dropped).
std::vector<IcPacket> packetsOf(const std::string& bytes);

class IcMachineSim {
 public:
  explicit IcMachineSim(IcSimOptions options);
  ~IcMachineSim();
  IcMachineSim(const IcMachineSim&) = delete;
  IcMachineSim& operator=(const IcMachineSim&) = delete;

  Status start();
  void stop();
  int port() const { return server_.port(); }

  // Packets kept so far (a packet answered 02 or 00 is not kept).
  std::vector<IcPacket> packets() const;
  // Every packet type received, in order, also those not kept.
  std::vector<int> typesReceived() const;
  int stateQueries() const { return stateQueries_.load(); }
  int jobsFinished() const { return jobsFinished_.load(); }

 private:
  void serve(int fd, std::stop_token stop);
  void serveStream(int fd, std::stop_token stop);
  void serveJobFile(int fd, std::stop_token stop);

  IcSimOptions options_;
  mutable std::mutex mu_;
  std::vector<IcPacket> packets_;
  std::vector<int> types_;
  int headersBusy_ = 0;
  bool resent_ = false;
  std::atomic<int> stateQueries_{0};
  std::atomic<int> jobsFinished_{0};
  SerialTcpServer server_;  // declared last: stopped before the state above goes
};

}  // namespace plotdesk
