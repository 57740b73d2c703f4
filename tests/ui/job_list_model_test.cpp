/*
 * Tests the list models behind the window's lists. The first test edits a plain ListModel row by
 * row, and a subscriber logs each reported change as a kind plus its first row. The second test
 * follows a JobQueue through a JobListModel and checks the text each job's state and fields take
 * in the printed, watcher and print-queue columns. All three models built by the make functions
 * are the same type with different column sets.
 */
#include "ui/job_list_model.h"

#include <gtest/gtest.h>

namespace plotdesk {
namespace {

TEST(ListModel, EditsRowsAndReportsEachChange) {
  ListModel list = makePrintQueue();
  std::vector<std::string> changes;
  int id = list.subscribe([&](const ListChange& c) {
    // The names are indexed by the change kind's value, so their order must follow the enum:
    // insert, remove, change, reset.
    static const char* kinds[] = {"ins", "rem", "chg", "reset"};
    changes.push_back(std::string(kinds[static_cast<int>(c.kind)]) + std::to_string(c.first));
  });
  list.append({"/a.plt", "10.00 * 20.00"});
  list.append({"/b.plt"});
  // A row with more cells than the list has columns is cut down. A shorter one reads as empty past
  // its end, as cell(2, 1) shows, and a row past the end also reads as "".
  list.insert(0, {"/c.plt", "1 * 1", "extra column dropped"});
  EXPECT_EQ(list.row(0), (ListModel::Row{"/c.plt", "1 * 1"}));
  EXPECT_EQ(list.cell(2, 1), "");
  EXPECT_EQ(list.cell(9, 0), "");
  // A move keeps the whole row, size column included.
  EXPECT_TRUE(list.move(1, 2));
  EXPECT_EQ(list.row(2), (ListModel::Row{"/a.plt", "10.00 * 20.00"}));
  // Moving to index 3 of a three-row list is refused, and nothing is reported.
  EXPECT_FALSE(list.move(0, 3));
  EXPECT_EQ(list.findName("/b.plt"), 1);
  // A name with no exact match gives an empty result, while "/b.plt" is found at row 1.
  EXPECT_FALSE(list.findName("/b"));
  list.setCell(1, 1, "x");
  list.remove(0);
  list.unsubscribe(id);
  list.clear();
  // Once unsubscribed, the subscriber no longer hears anything, so clear() adds no "reset" entry.
  EXPECT_EQ(changes, (std::vector<std::string>{"ins0", "ins1", "ins0", "rem1", "ins2", "chg1", "rem0"}));
  EXPECT_EQ(makePrintedList().columnCount(), 4);
  EXPECT_EQ(makeWatcherList().columns()[1].titleId, 109);
}

// The rows follow every change of the typed queue, in the columns of each list.
TEST(JobListModel, FollowsItsQueue) {
  JobQueue printed;
  Job a = queuedJob("/a.plt", "1.00 * 2.00", "/w/a.plt");
  a.state = JobState::Sent;
  a.message = "Delete File Successed";
  a.timeText = "2011-04-05-13-45";
  printed.append(a);
  // Built after the append, the model starts with the existing job. The Sent state reads "OK" in
  // the state column.
  JobListModel rows(printed, PipelineList::Printed);  // takes what is there
  ASSERT_EQ(rows.model().rowCount(), 1);
  EXPECT_EQ(rows.model().row(0), (ListModel::Row{"/a.plt", "OK", "2011-04-05-13-45", "Delete File Successed"}));
  Job b = a;
  b.entry = "/b.plt";
  b.state = JobState::SendFailed;
  b.message = "Connect machine fail!";
  printed.insert(0, b);
  // An insert at row 0 shows at once, and SendFailed reads "Fail".
  EXPECT_EQ(rows.model().row(0), (ListModel::Row{"/b.plt", "Fail", "2011-04-05-13-45", "Connect machine fail!"}));
  EXPECT_TRUE(printed.move(0, 1));
  EXPECT_EQ(rows.model().cell(1, 0), "/b.plt");
  b.message = "again";
  printed.update(1, b);
  EXPECT_EQ(rows.model().cell(1, 3), "again");
  printed.remove(0);
  EXPECT_EQ(rows.model().rowCount(), 1);
  printed.clear();
  // Move, update, remove and clear on the queue all reach the rows, down to none.
  EXPECT_EQ(rows.model().rowCount(), 0);

  JobQueue waiting;
  JobListModel watcher(waiting, PipelineList::Watcher);
  Job w = waitingJob("/c.plt", "/w/c.plt");
  w.state = JobState::DisposeFailed;
  w.message = "File Dispose fail.";
  waiting.append(w);
  // The watcher list shows two columns: the entry and its message.
  EXPECT_EQ(watcher.model().row(0), (ListModel::Row{"/c.plt", "File Dispose fail."}));
  JobQueue queue;
  JobListModel print(queue, PipelineList::PrintQueue);
  queue.append(queuedJob("/d.plt", "3.00 * 4.00", ""));
  // The print queue shows the entry and its size text.
  EXPECT_EQ(print.model().row(0), (ListModel::Row{"/d.plt", "3.00 * 4.00"}));
}

}  // namespace
}  // namespace plotdesk
