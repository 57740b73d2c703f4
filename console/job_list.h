#pragma once
// The job console's numbered job list and its file "FileListCfg.ini":
//   [FileList] FileListTotal=n, then sections "0".."n-1" with FileName,
//   FilePath and X1..X5 as the list shows them ("%0.2f").
// The job number is the row position + 1 and is not stored. Every change
// rewrites the whole file in one atomic replacement; an empty list has no file.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace plotdesk::console {

inline constexpr const char* kJobListFileName = "FileListCfg.ini";

struct JobRow {
  std::string name;
  std::string folder;  // without trailing separator
  std::array<std::string, 5> x{"0.00", "0.00", "0.00", "0.00", "0.00"};  // as shown
  std::string path() const;
  std::array<float, 5> values() const;
};

// "%0.2f", locale-free.
std::string jobValueText(double value);

class JobList {
 public:
  explicit JobList(std::string file) : file_(std::move(file)) {}

  const std::vector<JobRow>& rows() const { return rows_; }
  size_t size() const { return rows_.size(); }
  std::optional<size_t> selection() const { return selection_; }
  void select(std::optional<size_t> row);

  // Each change saves the file; the error says why it could not be saved.
  Status load();
  Status add(JobRow row);
  Status modify(size_t row, const std::array<double, 5>& x);
  Status remove(size_t row);
  Status clear();
  Status moveUp(size_t row);
  Status moveDown(size_t row);

  struct Enabling {
    bool modify, remove, clear, print, up, down;
  };
  Enabling enabling() const;

  // The file text for the rows; "" for an empty list (no file).
  static std::string fileText(const std::vector<JobRow>& rows);

 private:
  Status save();
  std::string file_;
  std::vector<JobRow> rows_;
  std::optional<size_t> selection_;
};

}  // namespace plotdesk::console
