/*
 * Scans the bytes once and builds command records. The Reader keeps the current token, the numbers
 * pending for a record, and the index of the last named record. Letters build a name and number
 * characters build a numeric token. A finished number list replaces the numbers of the last named
 * record. "LB" and "DT" are recognised as soon as their second letter arrives, and they read their
 * raw bytes straight from the input. parseDecimal turns tokens into values, and sameName compares
 * names without case.
 */
#include "ovhpgl/plugin/command_reader.h"

#include <charconv>

namespace ovhpgl {
namespace {

bool isLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isNumberChar(unsigned char c) { return (c >= '0' && c <= '9') || c == '-' || c == '.'; }

class Reader {
 public:
  explicit Reader(std::string_view bytes) : in_(bytes) {}

  std::vector<CommandRecord> run() {
    while (pos_ < in_.size()) step(static_cast<unsigned char>(in_[pos_++]));
    return std::move(records_);
  }

 private:
  enum class Kind { Empty, Number, Letters };

  // The last character decides the kind: "PA" is Letters and "-12" is Number.
  Kind kind() const {
    if (token_.empty()) return Kind::Empty;
    return isNumberChar(static_cast<unsigned char>(token_.back())) ? Kind::Number : Kind::Letters;
  }

  // Longer tokens are cut at kMaxTokenLength without notice.
  void append(char c) {
    if (token_.size() < kMaxTokenLength) token_ += c;
  }

  // The new record becomes the target. Pending numbers read before its name are dropped rather
  // than attached to it.
  void create(std::string_view name) {
    CommandRecord r;
    r.name = std::string(name.substr(0, kMaxNameLength));
    records_.push_back(std::move(r));
    target_ = records_.size() - 1;
    hasTarget_ = true;
    pending_.clear();
  }

  void takeNumber() {
    pending_.push_back(parseDecimal(token_));
    token_.clear();
  }

  // The pending numbers replace those of the record they belong to.
  void handOver() {
    if (hasTarget_) records_[target_].numbers = std::move(pending_);
    pending_.clear();
  }

  // Text runs up to the terminator, ETX by default; with no terminator it takes the rest of the
  // input. The LB record never becomes the target.
  void label() {
    std::string text;
    while (pos_ < in_.size() && in_[pos_] != terminator_) {
      if (text.size() < kMaxLabelLength) text += in_[pos_];
      ++pos_;
    }
    if (pos_ < in_.size()) ++pos_;  // the terminator
    CommandRecord r;
    r.name = "LB";
    r.label = std::move(text);
    records_.push_back(std::move(r));  // numbers that follow keep their record
  }

  // The byte after "DT" becomes the terminator, so "DT*;" sets '*' and leaves the ';' for step to
  // see. For "DT*,1;", the bytes through the ';' are skipped.
  void defineTerminator() {
    if (pos_ >= in_.size()) return;
    const char t = in_[pos_++];
    // "DT;" restores the default terminator: the ";" ends the command and is
    // not a terminator that would swallow the commands after it.
    if (t == ';') {
      terminator_ = kEndOfText;
      return;
    }
    terminator_ = t;
    if (pos_ < in_.size() && in_[pos_] != ';') {
      while (pos_ < in_.size() && in_[pos_++] != ';') {
      }
    }
  }

  // A label starts only when 'B' follows a token that is exactly "L": in "PULB" the token is
  // "PUL", so the letters just join the name.
  void step(unsigned char c) {
    if (isLetter(c)) {
      if (c == 'B' && token_ == "L") {
        token_.clear();
        label();
        return;
      }
      if (c == 'T' && token_ == "D") {
        token_.clear();
        defineTerminator();
        return;
      }
      switch (kind()) {
        case Kind::Letters:
          append(static_cast<char>(c));
          return;
        // A letter ends a number: in "PA10,20PD", the 'P' pushes 20 and gives PA the list [10,20].
        case Kind::Number:
          takeNumber();
          handOver();
          break;
        // In "PA10,20 PD", the space already took 20, so the pending list is handed over here.
        case Kind::Empty:
          if (!pending_.empty()) handOver();
          break;
      }
      token_.assign(1, static_cast<char>(c));
      return;
    }
    // Number characters after letters close the name: "PA-5" makes record PA and starts token
    // "-5".
    if (isNumberChar(c)) {
      if (kind() == Kind::Letters) {
        create(token_);
        token_.clear();
      }
      append(static_cast<char>(c));
      return;
    }
    if (c == ' ' || c == ',') {
      if (kind() == Kind::Number) takeNumber();
      return;
    }
    if (c == ';' || c == '\n') {
      if (kind() == Kind::Letters) {
        create(token_);
      } else if (kind() == Kind::Number && hasTarget_) {
        takeNumber();
        handOver();
      } else if (kind() == Kind::Empty && !pending_.empty()) {
        handOver();  // "SP 2 ;": the list ended before the separator
      }
      token_.clear();
    }
  }

  std::string_view in_;
  size_t pos_ = 0;
  std::string token_;
  std::vector<double> pending_;
  std::vector<CommandRecord> records_;
  size_t target_ = 0;
  bool hasTarget_ = false;
  char terminator_ = kEndOfText;
};

}  // namespace

// For example, numbers [1,2,3] give the single point (1,2).
std::vector<ovk::Pt> CommandRecord::points() const {
  std::vector<ovk::Pt> out;
  out.reserve(numbers.size() / 2);
  for (size_t i = 0; i + 1 < numbers.size(); i += 2) out.push_back({numbers[i], numbers[i + 1], 0.0});
  return out;
}

std::vector<CommandRecord> readCommands(std::string_view bytes) { return Reader(bytes).run(); }

// The sign is handled here and from_chars sees only digits and a point. " -1.5x" gives -1.5, "-."
// gives 0, and "10-5" gives 10.
double parseDecimal(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t start = i;
  size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return 0.0;
  double value = 0.0;
  // The fixed format accepts no exponent. If from_chars fails, value stays 0.
  std::from_chars(text.data() + start, text.data() + i, value, std::chars_format::fixed);
  return negative ? -value : value;
}

// Case folding covers only ASCII letters.
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace ovhpgl
