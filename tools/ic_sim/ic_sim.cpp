/*
 * Simulates an inkjet-cutting machine behind a TCP server and decodes what it received. Each
 * connection goes to serve, which picks serveStream or serveJobFile from the options. Both read
 * through readSome, whose 20 ms poll slices let the server's stop token end a waiting read. Both
 * keep packets and their type bytes in packets_ and types_ under mu_, and bump atomic counters
 * that are read without the lock. The free functions work on the kept packets: packetsOf splits
 * raw bytes, rebuildRaster and cutDataOf extract the print and cut data, and toPbm renders the
 * raster.
 */
#include "tools/ic_sim/ic_sim.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/unique_fd.h"

namespace plotdesk {

namespace {

std::uint32_t u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Reads up to `size` bytes, waiting at most `waitMs` (-1: until data, close
// or stop). Returns the count, 0 when the peer closed, -1 on time-out or stop.
long readSome(int fd, void* data, std::size_t size, int waitMs, const std::stop_token& stop) {
  // Time is counted in 20 ms poll slices rather than measured, so waitMs is rounded up: with 50
  // the time-out comes after the third empty slice, at 60.
  int waited = 0;
  for (;;) {
    if (stop.stop_requested()) return -1;
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, 20);
    if (r > 0) {
      ssize_t n = ::recv(fd, data, size, 0);
      if (n < 0 && errno == EINTR) continue;
      // A recv error other than EINTR is reported as 0, the same as a closed peer, so callers end
      // the connection.
      return n < 0 ? 0 : static_cast<long>(n);
    }
    waited += 20;
    if (waitMs >= 0 && waited >= waitMs) return -1;
  }
}

bool readExactly(int fd, std::uint8_t* data, std::size_t size, const std::stop_token& stop) {
  std::size_t got = 0;
  while (got < size) {
    long n = readSome(fd, data + got, size - got, -1, stop);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

void answer(int fd, std::uint8_t byte) { (void)!::send(fd, &byte, 1, MSG_NOSIGNAL); }

}  // namespace

// Only types 1 and 2 carry nozzle data. Bytes 6..9 hold the 16-bit words still due in the block,
// this packet's included, and up to 500 bytes follow from byte 12. A block ends with the packet
// whose count is at most 250 words. Each 20-byte group is one pair of ten 15-bit words, so a block
// adds 150 rows, and bit b of word w inks row block*150 + w*15 + b.
IcRaster rebuildRaster(const std::vector<IcPacket>& packets) {
  IcRaster raster;
  std::vector<std::uint8_t> block;
  std::size_t blockBytes = 0;
  int blocks = 0;
  auto finishBlock = [&] {
    const int pairs = static_cast<int>(blockBytes / 20);
    if (raster.pairs == 0) raster.pairs = pairs;
    raster.ink.resize(static_cast<std::size_t>(blocks + 1) * 150 * static_cast<std::size_t>(raster.pairs), 0);
    for (int p = 0; p < raster.pairs && p < pairs; ++p) {
      for (int w = 0; w < 10; ++w) {
        const std::uint16_t word = static_cast<std::uint16_t>(block[static_cast<std::size_t>(p * 20 + w * 2)] |
                                                              block[static_cast<std::size_t>(p * 20 + w * 2 + 1)] << 8);
        for (int bit = 0; bit < 15; ++bit) {
          if (word & (1u << bit)) {
            const int row = blocks * 150 + w * 15 + bit;
            raster.ink[static_cast<std::size_t>(row) * raster.pairs + p] = 1;
          }
        }
      }
    }
    ++blocks;
    raster.rows = blocks * 150;
    block.clear();
    blockBytes = 0;
  };
  for (const IcPacket& p : packets) {
    if (p[4] != 1 && p[4] != 2) continue;
    const std::size_t left = static_cast<std::size_t>(u32(&p[6])) * 2;
    // The first packet fixes the block's length. For example, counts of 600, 350 and 100 words
    // carry 500, 500 and 200 bytes, and the third packet closes the 1200-byte block.
    if (block.empty()) blockBytes = left;
    const std::size_t take = std::min<std::size_t>(left, 500);
    block.insert(block.end(), p.begin() + 12, p.begin() + 12 + static_cast<long>(take));
    if (left <= 500) finishBlock();
  }
  return raster;
}

std::string cutDataOf(const std::vector<IcPacket>& packets) {
  std::string out;
  for (const IcPacket& p : packets) {
    if (p[4] == 8) out.append(reinterpret_cast<const char*>(p.data()) + 12, 500);
  }
  while (!out.empty() && out.back() == ';' && out.size() >= 2 && out[out.size() - 2] == ';') out.pop_back();
  return out;
}

std::string toPbm(const IcRaster& raster) {
  std::string out = "P1\n" + std::to_string(raster.pairs * 2) + " " + std::to_string(raster.rows) + "\n";
  for (int r = 0; r < raster.rows; ++r) {
    for (int p = 0; p < raster.pairs; ++p) out += raster.at(r, p) ? "1 1 " : "0 0 ";
    out += '\n';
  }
  return out;
}

std::vector<IcPacket> packetsOf(const std::string& bytes) {
  std::vector<IcPacket> out;
  for (std::size_t at = 0; at + 512 <= bytes.size(); at += 512) {
    IcPacket p;
    std::memcpy(p.data(), bytes.data() + at, 512);
    out.push_back(p);
  }
  return out;
}

IcMachineSim::IcMachineSim(IcSimOptions options) : options_(std::move(options)) {}

IcMachineSim::~IcMachineSim() { stop(); }

Status IcMachineSim::start() {
  return server_.start(options_.address, options_.port, [this](int fd, std::stop_token stop) { serve(fd, stop); });
}

void IcMachineSim::stop() { server_.stop(); }

std::vector<IcPacket> IcMachineSim::packets() const {
  std::lock_guard g(mu_);
  return packets_;
}

std::vector<int> IcMachineSim::typesReceived() const {
  std::lock_guard g(mu_);
  return types_;
}

void IcMachineSim::serve(int fd, std::stop_token stop) {
  if (options_.jobFileMode) {
    serveJobFile(fd, stop);
  } else {
    serveStream(fd, stop);
  }
}

// n counts every packet read on this connection, rejected ones too, and is what resendAt, cancelAt
// and closeAt compare with. headersBusy_ and resent_ outlive the connection, so the busy answers
// and the single 02 are spent once per simulator.
void IcMachineSim::serveStream(int fd, std::stop_token stop) {
  for (int n = 0;; ++n) {
    IcPacket p{};
    if (!readExactly(fd, p.data(), p.size(), stop)) return;
    const int type = p[4];
    std::unique_lock g(mu_);
    types_.push_back(type);
    if (std::memcmp(p.data(), "QKKJ", 4) != 0 || p[5] != 0) {
      g.unlock();
      answer(fd, 0xEE);
      continue;
    }
    // The busy check runs before closeAt and resendAt, so a busy-answered header at one of those
    // numbers triggers neither.
    if (type == 7 && headersBusy_ < options_.busyHeaders) {
      ++headersBusy_;
      g.unlock();
      answer(fd, 0x00);
      continue;
    }
    if (n == options_.closeAt) return;
    if (n == options_.resendAt && !resent_) {
      resent_ = true;
      g.unlock();
      answer(fd, 0x02);
      continue;
    }
    packets_.push_back(p);
    if (type == 9) jobsFinished_.fetch_add(1);
    g.unlock();
    if (type == 10) continue;  // no answer after an abort
    answer(fd, n == options_.cancelAt ? 0x0A : 0x01);
  }
}

void IcMachineSim::serveJobFile(int fd, std::stop_token stop) {
  std::uint8_t cmd[5];
  if (!readExactly(fd, cmd, 5, stop)) return;
  if (std::all_of(cmd, cmd + 5, [](std::uint8_t b) { return b == 3; })) {
    stateQueries_.fetch_add(1);
    answer(fd, 1);
    return;
  }
  if (!std::all_of(cmd, cmd + 5, [](std::uint8_t b) { return b == 0; })) return;
  answer(fd, 1);
  std::string data;
  std::size_t pending = 0;  // bytes of the block being received
  for (;;) {
    // A command can only come where a block and a packet both end.
    char buf[1460];
    const std::size_t want = 1460 - pending;
    // The 50 ms limit applies only mid-block at a 512-byte boundary. For example, after two full
    // blocks (2920 bytes), a last read of 152 bytes brings data to 3072, and 50 ms of silence then
    // acknowledges that short block.
    long n = readSome(fd, buf, want, pending > 0 && data.size() % 512 == 0 ? 50 : -1, stop);
    if (n == 0) return;
    if (n < 0) {
      if (stop.stop_requested()) return;
      answer(fd, 1);  // a short last block is complete
      pending = 0;
      continue;
    }
    // A command is recognised only where a block and a packet both begin, by a first byte of 1 or
    // 2. On a command, all whole packets are kept at once and any short tail is dropped.
    if (pending == 0 && data.size() % 512 == 0 && n >= 1 && (buf[0] == 1 || buf[0] == 2)) {
      std::string command(buf, static_cast<std::size_t>(n));
      while (command.size() < 5) {
        long m = readSome(fd, buf, 5 - command.size(), -1, stop);
        if (m <= 0) return;
        command.append(buf, static_cast<std::size_t>(m));
      }
      {
        std::lock_guard g(mu_);
        for (const IcPacket& p : packetsOf(data)) {
          types_.push_back(p[4]);
          packets_.push_back(p);
        }
      }
      if (command[0] == 1) jobsFinished_.fetch_add(1);
      answer(fd, 1);  // after the job is kept, so a caller sees it at once
      return;
    }
    data.append(buf, static_cast<std::size_t>(n));
    pending += static_cast<std::size_t>(n);
    if (pending == 1460) {
      answer(fd, 1);
      pending = 0;
    }
  }
}

}  // namespace plotdesk
