#pragma once
// A conversion run on a thread of its own, with a database connection of its own opened for
// the run and closed after it: nothing the console does to its session reaches the run. It
// reports through signals, which reach a receiver on the window's thread queued.

#include <QObject>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "db/connection.h"
#include "import/conversion_outcome.h"
#include "import/conversion_run.h"
#include "import/sheet_check.h"

namespace vardelo::import {

using ConnectionTarget = db::ConnectionTarget;

class ConversionWorker : public QObject {
  Q_OBJECT
 public:
  ConversionWorker(ConnectionTarget target, ConversionInput input, QObject* parent = nullptr);
  // Cancels a run still going and waits for its thread.
  ~ConversionWorker() override;
  ConversionWorker(const ConversionWorker&) = delete;
  ConversionWorker& operator=(const ConversionWorker&) = delete;

  // Starts the run; once only.
  void start();
  // Ends the run soon: between rows, and a connect or a statement in flight at once: the
  // client's socket is shut, and the server ends the run's session (KILL from a connection of
  // its own, so that a statement waiting on the server, for a lock say, is not carried out
  // later).
  void cancel();
  // The answer to questionAsked.
  void answer(CheckAnswer answer);
  // The same with two answers: true stores every row ("Convert anyway"), false stops.
  void answer(bool convertAnyway) { answer(convertAnyway ? CheckAnswer::ConvertAnyway : CheckAnswer::Stop); }
  bool running() const;
  // Blocks until the run's thread has ended; for callers without an event loop.
  void wait();
  // Deletes the worker once its thread has ended: after finished, the thread may still be
  // dropping the table the run replaced, which no one need wait for.
  void deleteWhenDone();

 signals:
  void checkProgressed(quint64 checked, quint64 total);
  void rowsStored(quint64 stored, quint64 total);
  // The check found values that do not fit: the run waits for answer() (or cancel()).
  void questionAsked(const vardelo::import::SheetCheck& check);
  // The run has ended; the last signal. Cancel is no longer heard: what the thread still
  // does (dropping the table the run replaced) leaves the outcome as it is.
  void finished(const vardelo::import::ConversionOutcome& outcome);

 private:
  void run();
  CheckAnswer askUser(const SheetCheck& check);

  ConnectionTarget target_;
  ConversionInput input_;
  std::unique_ptr<QThread> thread_;
  std::unique_ptr<db::Connection> connection_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> outcomeTold_{false};
  std::mutex answerMutex_;
  std::condition_variable answered_;
  std::optional<CheckAnswer> answer_;
  // Ends the run's session on the server; joined before the worker goes.
  std::thread killer_;
};

}  // namespace vardelo::import

Q_DECLARE_METATYPE(vardelo::import::SheetCheck)
