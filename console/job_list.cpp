/*
 * Keeps the job rows, the selection and the list file in step. Each edit changes rows_ and then
 * calls save, which writes the whole text from fileText in one atomic write, or deletes the file
 * when the list is empty. load reads the rows back by section index. The selection is cleared by
 * load, remove and clear, and it follows the moved row in moveUp and moveDown.
 */
#include "console/job_list.h"

#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/numbers.h"

namespace plotdesk::console {

std::string JobRow::path() const { return folder.empty() ? name : joinPath(folder, name); }

std::array<float, 5> JobRow::values() const {
  std::array<float, 5> v{};
  // The values are read back from the shown text, so each keeps only the two decimals jobValueText
  // wrote.
  for (size_t i = 0; i < 5; ++i) v[i] = static_cast<float>(parseReal(x[i]));
  return v;
}

std::string jobValueText(double value) { return formatFixed(value, 2); }

void JobList::select(std::optional<size_t> row) {
  // An out-of-range row clears the selection instead of keeping an index past the end.
  selection_ = row && *row < rows_.size() ? row : std::nullopt;
}

std::string JobList::fileText(const std::vector<JobRow>& rows) {
  if (rows.empty()) return {};
  // Sections are numbered from 0, while job numbers start at 1.
  std::string t = "[FileList]\nFileListTotal=" + formatInt(static_cast<long long>(rows.size())) + "\n";
  for (size_t i = 0; i < rows.size(); ++i) {
    const JobRow& r = rows[i];
    t += "[" + formatInt(static_cast<long long>(i)) + "]\n";
    t += "FileName=" + r.name + "\n";
    t += "FilePath=" + r.folder + "\n";
    for (size_t k = 0; k < 5; ++k) t += "X" + formatInt(static_cast<long long>(k + 1)) + "=" + r.x[k] + "\n";
  }
  return t;
}

Status JobList::save() {
  if (rows_.empty()) {
    // A file that is already missing is not an error.
    if (!fileExists(file_)) return {};
    return deleteFile(file_);
  }
  return writeFileAtomic(file_, fileText(rows_));
}

Status JobList::load() {
  rows_.clear();
  selection_.reset();
  Result<std::string> content = readFile(file_);
  // A missing or unreadable file is an empty list, not an error.
  if (!content) return {};  // no file: no jobs
  // The stored total drives the loop: sections beyond it are ignored, missing ones load as rows
  // with empty fields, and the 100000 cap bounds a damaged count.
  const int total = parseInt(iniLookup(*content, "FileList", "FileListTotal", "0"));
  for (int i = 0; i < total && i < 100000; ++i) {
    const std::string section = formatInt(i);
    JobRow r;
    r.name = iniLookup(*content, section, "FileName", "");
    r.folder = iniLookup(*content, section, "FilePath", "");
    for (size_t k = 0; k < 5; ++k) r.x[k] = iniLookup(*content, section, "X" + formatInt(static_cast<long long>(k + 1)), "");
    rows_.push_back(std::move(r));
  }
  return {};
}

Status JobList::add(JobRow row) {
  rows_.push_back(std::move(row));
  return save();
}

Status JobList::modify(size_t row, const std::array<double, 5>& x) {
  if (row >= rows_.size()) return fail("no such job");
  for (size_t k = 0; k < 5; ++k) rows_[row].x[k] = jobValueText(static_cast<float>(x[k]));
  return save();
}

Status JobList::remove(size_t row) {
  if (row >= rows_.size()) return fail("no such job");
  rows_.erase(rows_.begin() + static_cast<long>(row));
  // The selection is dropped rather than shifted, so no row stays selected after a delete.
  selection_.reset();
  return save();
}

Status JobList::clear() {
  rows_.clear();
  selection_.reset();
  return save();
}

Status JobList::moveUp(size_t row) {
  if (row == 0 || row >= rows_.size()) return fail("cannot move this job up");
  std::swap(rows_[row], rows_[row - 1]);
  selection_ = row - 1;
  return save();
}

Status JobList::moveDown(size_t row) {
  if (row + 1 >= rows_.size()) return fail("cannot move this job down");
  std::swap(rows_[row], rows_[row + 1]);
  selection_ = row + 1;
  return save();
}

JobList::Enabling JobList::enabling() const {
  const bool any = !rows_.empty();
  const bool many = rows_.size() > 1;
  const bool sel = selection_.has_value();
  // Fields follow Enabling's order. For 3 rows with row 0 selected, up is false and down is true;
  // with one row both are false.
  return Enabling{any, any, any, any, many && sel && *selection_ > 0, many && sel && *selection_ + 1 < rows_.size()};
}

}  // namespace plotdesk::console
