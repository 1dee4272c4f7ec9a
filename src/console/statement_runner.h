#pragma once
// Runs the console's statement on a thread of its own, so that the window repaints and answers
// while the server works, and ends it on Stop.

#include <QObject>
#include <atomic>
#include <exception>
#include <functional>
#include <thread>

#include "db/connection.h"

namespace vardelo::console {

class StatementRunner : public QObject {
 public:
  // Told on the owner's thread once the work has ended: its failure, or none.
  using Done = std::function<void(std::exception_ptr failure)>;

  explicit StatementRunner(QObject* parent = nullptr) : QObject(parent) {}
  // Waits for the work: the owner stops it first.
  ~StatementRunner() override;
  StatementRunner(const StatementRunner&) = delete;
  StatementRunner& operator=(const StatementRunner&) = delete;

  // Starts `work` on a thread of its own. It may use the connection and the query it was given,
  // and nothing of the window, whose thread uses neither until `done`. Once at a time.
  void start(std::function<void()> work, Done done);
  bool running() const { return running_; }

  // Ends the statement in flight: KILL QUERY of the connection's session from a short connection
  // of its own to the same server (on a thread of its own, so that a slow server holds nothing),
  // which leaves the session and its settings as they were; a connect still in progress is
  // interrupted. Does nothing while nothing runs.
  void stop(const db::ConnectionTarget& target, db::Connection& connection);
  // Whether stop() was called during the work that ended last.
  bool stopped() const { return stopped_; }

 private:
  std::thread thread_;
  bool running_ = false;
  std::atomic<bool> stopped_{false};
};

}  // namespace vardelo::console
