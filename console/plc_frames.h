#pragma once
// The PLC register server's Modbus TCP frames, as the workshop's PLCs use
// them: function 3 reads register 0 (VR(614)) or 1 (the status word), the
// one value repeated for the quantity asked; function 6 writes register 20
// (print job v) or 21 (output 122 by bits 0 and 1) and is echoed. No
// exception replies; other function codes get nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plotdesk::console {

// What the frames read from and do to the console.
class PlcRegisters {
 public:
  virtual ~PlcRegisters() = default;
  virtual bool busy() = 0;
  // VR(614) as read from the machine; nothing when the query failed.
  virtual std::optional<int> machineValue() = 0;
  virtual int statusWord() = 0;
  virtual void printJob(int number) = 0;  // 1-based
  virtual void setOutput122(bool on) = 0;
  // A write request as hex pairs ("00 02 ... "), shown to the operator.
  virtual void showRequest(const std::string& hex) = 0;
};

inline constexpr int kPlcMaxQuantity = 125;

// The reply to one frame, or nothing. A frame under 7 bytes is echoed; a
// function 3 or 6 frame under 12 bytes, a quantity outside 1..125 and a
// read of another register get no reply.
std::optional<std::string> answerPlcFrame(std::string_view frame, PlcRegisters& registers);

// The replies to what one read brought, split into frames by their MBAP
// length (a frame is at least its 7-byte header).
std::vector<std::string> answerPlcBytes(std::string_view bytes, PlcRegisters& registers);

// "%02X " for each byte.
std::string hexPairs(std::string_view bytes);

}  // namespace plotdesk::console
