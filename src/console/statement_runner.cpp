/*
 * Runs one piece of work at a time on a worker thread and brings its end back to the owner's
 * thread as a queued call, which needs that thread's event loop. The call joins the worker, clears
 * running_ and only then calls done, so done may start the next work.
 */
#include "console/statement_runner.h"

#include <QMetaObject>
#include <QPointer>

namespace vardelo::console {

StatementRunner::~StatementRunner() {
  if (thread_.joinable()) thread_.join();
}

void StatementRunner::start(std::function<void()> work, Done done) {
  if (running_) return;
  if (thread_.joinable()) thread_.join();
  running_ = true;
  stopped_ = false;
  thread_ = std::thread([this, work = std::move(work), done = std::move(done)] {
    std::exception_ptr failure;
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    // The owner's thread takes the end; this object outlives the thread (its destructor joins).
    QMetaObject::invokeMethod(
        this,
        [this, done, failure] {
          if (thread_.joinable()) thread_.join();
          running_ = false;
          done(failure);
        },
        Qt::QueuedConnection);
  });
}

void StatementRunner::stop(const db::ConnectionTarget& target, db::Connection& connection) {
  if (!running_ || stopped_.exchange(true)) return;
  const unsigned long session = connection.sessionId();
  if (session == 0) {
    connection.interrupt();
    return;
  }
  // Target and session are captured by value because the detached thread may outlast this call and
  // its arguments.
  std::thread([target, session] { db::killOnServer(target, session, db::KillScope::Statement); }).detach();
}

}  // namespace vardelo::console
