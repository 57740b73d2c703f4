#include "ui/qt/qt_event_loop.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>

namespace plotdesk {

QtEventLoop::QtEventLoop() : context_(std::make_unique<QObject>()) {}

QtEventLoop::~QtEventLoop() {
  for (auto& [id, t] : timers_) delete t;
  for (auto& [fd, n] : readNotifiers_) delete n;
  for (auto& [fd, n] : writeNotifiers_) delete n;
}

void QtEventLoop::post(Task task) {
  // Queued calls to one receiver run in the order they were posted.
  QMetaObject::invokeMethod(context_.get(), [t = std::move(task)] { t(); }, Qt::QueuedConnection);
}

void QtEventLoop::startTimer(int id, std::chrono::milliseconds period, Task fn) {
  stopTimer(id);
  auto* timer = new QTimer();
  QObject::connect(timer, &QTimer::timeout, context_.get(), [f = std::move(fn)] { f(); });
  timer->start(static_cast<int>(period.count()));
  timers_[id] = timer;
}

void QtEventLoop::stopTimer(int id) {
  if (auto it = timers_.find(id); it != timers_.end()) {
    it->second->stop();
    it->second->deleteLater();
    timers_.erase(it);
  }
}

void QtEventLoop::watch(std::map<int, QSocketNotifier*>& into, int fd, bool writable, Task fn) {
  drop(into, fd);
  auto* n = new QSocketNotifier(fd, writable ? QSocketNotifier::Write : QSocketNotifier::Read);
  // The notifier (and the call it holds) outlives a removal made during its
  // own call, as removal only disables it and deletes it later; a disabled
  // notifier is checked so that no queued activation reaches a removed watch.
  QObject::connect(n, &QSocketNotifier::activated, context_.get(), [n, f = std::move(fn)] {
    if (n->isEnabled()) f();
  });
  into[fd] = n;
}

void QtEventLoop::drop(std::map<int, QSocketNotifier*>& from, int fd) {
  if (auto it = from.find(fd); it != from.end()) {
    it->second->setEnabled(false);
    it->second->deleteLater();
    from.erase(it);
  }
}

void QtEventLoop::watchReadable(int fd, Task fn) { watch(readNotifiers_, fd, false, std::move(fn)); }

void QtEventLoop::watchWritable(int fd, Task fn) { watch(writeNotifiers_, fd, true, std::move(fn)); }

void QtEventLoop::unwatchWritable(int fd) { drop(writeNotifiers_, fd); }

void QtEventLoop::unwatch(int fd) {
  drop(readNotifiers_, fd);
  drop(writeNotifiers_, fd);
}

void QtEventLoop::quit(int code) {
  QMetaObject::invokeMethod(context_.get(), [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}

int QtEventLoop::run() { return QCoreApplication::exec(); }

}  // namespace plotdesk
