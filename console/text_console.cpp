/*
 * Lets an operator drive a console from text. TextConsoleView prints status messages, position
 * changes, lamp changes and the job list as lines prefixed with the local time. runConsoleCommand
 * splits a typed line into words and maps the first word to a console call, returning the answer
 * text. Job-list commands work only when a JobConsole is passed. Anything unmatched returns the
 * unknown-command status text.
 */
#include "console/text_console.h"

#include <sstream>
#include <vector>

#include "platform/numbers.h"

namespace plotdesk::console {

namespace {

// Pads to two digits for the timestamp: 7 gives "07", 12 stays "12".
std::string two(int v) { return (v < 10 ? "0" : "") + formatInt(v); }

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> w;
  std::string cur;
  for (char c : line) {
    // Runs of blanks produce no empty words, so "jog   x+" yields two words.
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (!cur.empty()) w.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) w.push_back(std::move(cur));
  return w;
}

bool jogWord(const std::string& w, JogDirection& d) {
  if (w == "x+") d = JogDirection::XPlus;
  else if (w == "x-") d = JogDirection::XMinus;
  else if (w == "y+") d = JogDirection::YPlus;
  else if (w == "y-") d = JogDirection::YMinus;
  else return false;
  return true;
}

bool wholeNumber(const std::string& w, int& n) {
  size_t used = 0;
  n = parseInt(w, &used);
  // Accepts the word only when parseInt used every character, so "3x" and "" are rejected.
  return used > 0 && used == w.size();
}

}  // namespace

void TextConsoleView::line(const std::string& text) {
  const LocalTime t = clock_.localNow();
  // Each line carries an HH:MM:SS prefix; endl flushes so the record is current.
  out_ << two(t.hour) << ":" << two(t.minute) << ":" << two(t.second) << " " << text << std::endl;
}

void TextConsoleView::showStatus(int part, const std::string& text) {
  // The head's position (part 2 of the host consoles) is printed when it
  // changes, so a head at rest does not fill the record.
  if (part == 2 && !text.empty() && text != position_) {
    position_ = text;
    line("position: " + text);
  }
  // Every message is a line of the station's record, repeated ones too.
  if (part != 1 || text.empty()) return;
  line("status: " + text);
}

void TextConsoleView::setLamp(Lamp lamp, bool on) {
  // Index 0 holds the server lamp and index 1 the other lamp. The starting value -1 matches
  // neither state, so the first call always prints.
  int& last = lamps_[lamp == Lamp::Server ? 0 : 1];
  if (last == static_cast<int>(on)) return;
  last = on;
  line("lamp " + (lamp == Lamp::Server ? serverLamp_ : std::string("Mac:")) + (on ? " on" : " off"));
}

void TextConsoleView::showJobs(const JobList& jobs) {
  line("jobs: " + formatInt(static_cast<long long>(jobs.size())));
  for (size_t i = 0; i < jobs.size(); ++i) {
    const JobRow& r = jobs.rows()[i];
    // Jobs are numbered from 1 to match the numbers the delete, up, down and print commands take.
    std::string text = "job " + formatInt(static_cast<long long>(i + 1)) + ": " + r.path();
    for (const std::string& x : r.x) text += " " + x;
    line(text);
  }
}

const char* consoleCommandHelp() {
  return "reset | origin | pump | clean | jog x+|x-|y+|y- | stop | position\n"
         "link | unlink | open-server | close-server\n"
         "add PATH [X1 .. X5] | delete N | up N | down N | clear | print N | list\n"
         "help | quit\n";
}

std::string runConsoleCommand(const std::string& text, MachineConsole& console, JobConsole* job) {
  const std::vector<std::string> w = words(text);
  if (w.empty()) return "";
  const std::string& c = w[0];
  int n = 0;
  JogDirection d{};
  if (c == "reset") return console.reset() ? "done" : "failed";
  if (c == "origin") return console.origin() ? "done" : "failed";
  if (c == "pump") return console.togglePump() ? "done" : "failed";
  // clean is offered only on job-kind consoles; on others it falls through to the unknown-command
  // answer.
  if (c == "clean" && console.kind() == ConsoleKind::Job) return console.clean() ? "done" : "failed";
  // jog needs exactly one direction word; "jog z+" or a bare "jog" is unknown.
  if (c == "jog" && w.size() == 2 && jogWord(w[1], d)) return console.startJog(d) ? "jogging" : "not now";
  if (c == "stop") {
    console.stopJog();
    return "stopped";
  }
  if (c == "position") {
    auto x = console.readPositionX();
    auto y = console.readPositionY();
    // Both axes must read, or the whole command fails.
    if (!x || !y) return "failed";
    return "x " + formatFixed(*x, 4) + " y " + formatFixed(*y, 4);
  }
  if (c == "link") return console.linkMachine() ? "linked" : "failed";
  if (c == "unlink") {
    console.unlinkMachine();
    return "unlinked";
  }
  if (c == "open-server") return console.openServer() ? "open" : "failed";
  if (c == "close-server") {
    console.closeServer();
    return "closed";
  }
  if (c == "help") return consoleCommandHelp();
  if (job) {
    // Takes a path plus up to five numbers; numbers not given stay 0, so "add a.plt 1 2" passes
    // {1, 2, 0, 0, 0}.
    if (c == "add" && w.size() >= 2 && w.size() <= 7) {
      std::array<double, 5> x{};
      for (size_t i = 2; i < w.size(); ++i) x[i - 2] = parseReal(w[i]);
      job->addJob(w[1], x);
      return "added";
    }
    auto select = [&](const std::string& word) {
      // Job numbers are 1-based and must name an existing job. With three jobs, "delete 2" selects
      // index 1, while "delete 4" falls through to the unknown-command answer.
      if (!wholeNumber(word, n) || n < 1 || static_cast<size_t>(n) > job->jobs().size()) return false;
      job->selectJob(static_cast<size_t>(n - 1));
      return true;
    };
    if (c == "delete" && w.size() == 2 && select(w[1])) {
      job->deleteJob();
      return "deleted";
    }
    if (c == "up" && w.size() == 2 && select(w[1])) {
      job->moveUp();
      return "moved";
    }
    if (c == "down" && w.size() == 2 && select(w[1])) {
      job->moveDown();
      return "moved";
    }
    if (c == "clear") {
      job->clearJobs();
      return "cleared";
    }
    if (c == "print" && w.size() == 2 && wholeNumber(w[1], n)) {
      // Converts the typed number to a zero-based row; the answer is empty, so nothing is printed
      // for it.
      job->printRow(n - 1);
      return "";
    }
    if (c == "list") {
      std::ostringstream o;
      for (size_t i = 0; i < job->jobs().size(); ++i) o << (i + 1) << " " << job->jobs().rows()[i].path() << "\n";
      return o.str();
    }
  }
  // Reached by unmatched words, by known words with the wrong arguments, and by job commands when
  // `job` is null.
  return statusText(kStatusCommandUnknown);
}

}  // namespace plotdesk::console
