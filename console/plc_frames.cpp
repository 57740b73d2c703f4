/*
 * Answers Modbus TCP frames from PLC clients through a PlcRegisters interface. answerPlcBytes cuts
 * one read into frames by the big-endian length word at bytes 4–5. answerPlcFrame builds each
 * reply: function 3 reads a register, and function 6 performs the write and then echoes the frame.
 */
#include "console/plc_frames.h"

#include <algorithm>

namespace plotdesk::console {

namespace {

// Big-endian 16-bit word; the caller guarantees bytes at and at+1 exist.
unsigned word(std::string_view b, size_t at) {
  return (static_cast<unsigned>(static_cast<uint8_t>(b[at])) << 8) | static_cast<uint8_t>(b[at + 1]);
}

void putWord(std::string& out, unsigned v) {
  out += static_cast<char>((v >> 8) & 0xff);
  out += static_cast<char>(v & 0xff);
}

}  // namespace

std::string hexPairs(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    s += digits[b >> 4];
    s += digits[b & 15];
    s += ' ';
  }
  return s;
}

std::optional<std::string> answerPlcFrame(std::string_view frame, PlcRegisters& registers) {
  // A frame shorter than the 7-byte header is echoed as is; a 7-byte frame has no function byte
  // and gets nothing.
  if (frame.size() < 7) return std::string(frame);
  if (frame.size() < 8) return std::nullopt;
  const auto function = static_cast<uint8_t>(frame[7]);
  if (function != 3 && function != 6) return std::nullopt;
  if (frame.size() < 12) return std::nullopt;
  const unsigned reg = word(frame, 8);
  const unsigned value = word(frame, 10);
  if (function == 3) {
    // Here value is the quantity. For quantity 2 of register 1 with status word 5, the reply has
    // count 4, length 7, then 00 05 00 05.
    if (value < 1 || value > kPlcMaxQuantity) return std::nullopt;
    unsigned v = 0;
    if (reg == 0) {
      // While busy, register 0 reads as 0 without asking the machine; a failed query also gives 0.
      if (!registers.busy()) v = static_cast<unsigned>(registers.machineValue().value_or(0));
    } else if (reg == 1) {
      v = static_cast<unsigned>(registers.statusWord());
    } else {
      return std::nullopt;
    }
    const unsigned count = 2 * value;
    std::string reply(frame.substr(0, 4));
    putWord(reply, count + 3);
    reply += frame[6];
    reply += static_cast<char>(3);
    reply += static_cast<char>(count);
    for (unsigned i = 0; i < value; ++i) putWord(reply, v & 0xffff);
    return reply;
  }
  // While busy, a write is echoed but neither shown nor carried out.
  if (registers.busy()) return std::string(frame);
  registers.showRequest(hexPairs(frame));
  if (reg == 20) {
    registers.printJob(static_cast<int>(value));
  } else if (reg == 21) {
    // Bit 0 is applied before bit 1, so value 3 ends with the output off.
    if (value & 1) registers.setOutput122(true);
    if (value & 2) registers.setOutput122(false);
  }
  return std::string(frame);
}

std::vector<std::string> answerPlcBytes(std::string_view bytes, PlcRegisters& registers) {
  std::vector<std::string> replies;
  while (!bytes.empty()) {
    size_t size = bytes.size();
    // The frame size is 6 plus the length word, at least 7, at most what remains. A tail under 7
    // bytes is taken whole; length 6 gives 12 bytes.
    if (size >= 7) size = std::min(size, std::max<size_t>(7, 6 + word(bytes, 4)));
    if (auto reply = answerPlcFrame(bytes.substr(0, size), registers)) replies.push_back(std::move(*reply));
    bytes.remove_prefix(size);
  }
  return replies;
}

}  // namespace plotdesk::console
