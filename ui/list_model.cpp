/*
 * Holds rows of strings under a fixed list of columns. Every row stored is first padded or cut to
 * the column count, and each change sends one ListChange to every listener after the rows are
 * updated. A move sends two notices. Calls with indexes out of range change nothing and notify
 * nobody.
 */
#include "ui/list_model.h"

#include <algorithm>

namespace plotdesk {

ListModel::ListModel(std::vector<ColumnSpec> columns) : columns_(std::move(columns)) {}

const std::string& ListModel::cell(int row, int column) const {
  // A static empty string, so the reference returned for an out-of-range cell stays valid.
  static const std::string none;
  if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return none;
  return rows_[static_cast<size_t>(row)][static_cast<size_t>(column)];
}

// A two-cell row in the four-column printed list gets two empty cells; three cells in a two-column
// list lose the third.
ListModel::Row ListModel::fit(Row row) const {
  row.resize(columns_.size());
  return row;
}

void ListModel::append(Row row) { insert(rowCount(), std::move(row)); }

void ListModel::insert(int index, Row row) {
  // insert(-1) puts the row first; insert(99) on three rows puts it at index 3.
  index = std::clamp(index, 0, rowCount());
  rows_.insert(rows_.begin() + index, fit(std::move(row)));
  notify({ListChange::Kind::Inserted, index, 1});
}

void ListModel::remove(int index) {
  if (index < 0 || index >= rowCount()) return;
  rows_.erase(rows_.begin() + index);
  notify({ListChange::Kind::Removed, index, 1});
}

void ListModel::setCell(int row, int column, std::string text) {
  if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return;
  rows_[static_cast<size_t>(row)][static_cast<size_t>(column)] = std::move(text);
  notify({ListChange::Kind::Changed, row, 1});
}

void ListModel::setRow(int row, Row cells) {
  if (row < 0 || row >= rowCount()) return;
  rows_[static_cast<size_t>(row)] = fit(std::move(cells));
  notify({ListChange::Kind::Changed, row, 1});
}

// Sends Removed at from, then Inserted at to in the shortened list; with three rows, move(0, 2)
// makes the first row last.
bool ListModel::move(int from, int to) {
  if (from < 0 || from >= rowCount() || to < 0 || to >= rowCount()) return false;
  if (from == to) return true;
  Row row = std::move(rows_[static_cast<size_t>(from)]);
  rows_.erase(rows_.begin() + from);
  notify({ListChange::Kind::Removed, from, 1});
  rows_.insert(rows_.begin() + to, std::move(row));
  notify({ListChange::Kind::Inserted, to, 1});
  return true;
}

void ListModel::clear() {
  rows_.clear();
  // A Reset notice carries first and count of 0.
  notify({ListChange::Kind::Reset, 0, 0});
}

std::optional<int> ListModel::findName(std::string_view name) const {
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i][0] == name) return static_cast<int>(i);
  }
  return std::nullopt;
}

// Ids start at 1, increase by one and are never reused, so unsubscribing a stale id removes
// nothing else.
int ListModel::subscribe(Listener listener) {
  listeners_.emplace_back(nextListener_, std::move(listener));
  return nextListener_++;
}

void ListModel::unsubscribe(int id) {
  std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
}

void ListModel::notify(ListChange change) {
  auto copy = listeners_;  // a listener may unsubscribe itself
  // Listeners that unsubscribe during this round are still called once, and listeners added during
  // the round wait for the next change.
  for (auto& [id, fn] : copy) fn(change);
}

ListModel makeWatcherList() {
  return ListModel({{108, 300, ColumnAlign::Left}, {109, 170, ColumnAlign::Centre}});
}
ListModel makePrintQueue() {
  return ListModel({{108, 300, ColumnAlign::Left}, {110, 170, ColumnAlign::Centre}});
}
ListModel makePrintedList() {
  return ListModel({{108, 400, ColumnAlign::Left},
                    {111, 120, ColumnAlign::Centre},
                    {112, 200, ColumnAlign::Centre},
                    {109, 400, ColumnAlign::Left}});
}

}  // namespace plotdesk
