#include "import/conversion_worker.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>

#include "db/connection.h"

namespace vardelo::import {

namespace {

// Progress is told at most this often: more would only fill the window's event queue.
constexpr auto kProgressInterval = std::chrono::milliseconds(40);

// Lets through the first report and then one per interval, and always the last of a stage.
class Throttle {
 public:
  bool due(std::uint64_t done, std::uint64_t total) {
    const auto now = std::chrono::steady_clock::now();
    if (done < total && now < next_) return false;
    next_ = now + kProgressInterval;
    return true;
  }

 private:
  std::chrono::steady_clock::time_point next_{};
};

}  // namespace

ConversionWorker::ConversionWorker(ConnectionTarget target, ConversionInput input, QObject* parent)
    : QObject(parent),
      target_(std::move(target)),
      input_(std::move(input)),
      connection_(std::make_unique<db::Connection>()) {
  qRegisterMetaType<ConversionOutcome>();
  qRegisterMetaType<SheetCheck>();
}

ConversionWorker::~ConversionWorker() {
  if (running()) cancel();
  wait();
  if (killer_.joinable()) killer_.join();
}

void ConversionWorker::start() {
  if (thread_) return;
  thread_.reset(QThread::create([this] { run(); }));
  thread_->start();
}

void ConversionWorker::cancel() {
  if (outcomeTold_ || cancelled_.exchange(true)) return;
  {
    const std::lock_guard lock(answerMutex_);
    answered_.notify_all();
  }
  // The run hears at once, also while it is still connecting; the server, whose statement may
  // be waiting on a lock and would otherwise be carried out later, is told through a
  // connection of its own. Connecting takes a round trip or two: not on the caller's thread,
  // which is the window's.
  const unsigned long session = connection_->sessionId();
  connection_->interrupt();
  if (session == 0) return;
  killer_ = std::thread([this, session] { db::killOnServer(target_, session, db::KillScope::Session); });
}

void ConversionWorker::answer(CheckAnswer answer) {
  const std::lock_guard lock(answerMutex_);
  answer_ = answer;
  answered_.notify_all();
}

bool ConversionWorker::running() const { return thread_ && !thread_->isFinished(); }

void ConversionWorker::wait() {
  if (thread_) thread_->wait();
}

void ConversionWorker::deleteWhenDone() {
  if (thread_) connect(thread_.get(), &QThread::finished, this, &QObject::deleteLater);
  // Also when the thread ended before the connection was made; a second deleteLater is void.
  if (!running()) deleteLater();
}

CheckAnswer ConversionWorker::askUser(const SheetCheck& check) {
  std::unique_lock lock(answerMutex_);
  answer_.reset();
  emit questionAsked(check);
  answered_.wait(lock, [this] { return answer_.has_value() || cancelled_; });
  return cancelled_ ? CheckAnswer::Stop : answer_.value_or(CheckAnswer::Stop);
}

void ConversionWorker::run() {
  // The run makes rows faster than a server stores them: where the server shares this
  // machine's cores, its threads go first, and the run (and the loads it starts, which take
  // its priority) waits its turn. The window's own thread keeps its priority.
  setpriority(PRIO_PROCESS, id_t(gettid()), 5);
  db::Connection& connection = *connection_;
  target_.applyTo(connection);

  Throttle checkThrottle, storeThrottle;
  ConversionEvents events;
  events.cancelled = [this] { return cancelled_.load(); };
  events.checkProgressed = [&](std::uint64_t checked, std::uint64_t total) {
    if (checkThrottle.due(checked, total)) emit checkProgressed(checked, total);
  };
  events.rowsStored = [&](std::uint64_t stored, std::uint64_t total) {
    if (storeThrottle.due(stored, total)) emit rowsStored(stored, total);
  };
  events.answerCheck = [this](const SheetCheck& check) { return askUser(check); };
  events.outcomeKnown = [this](const ConversionOutcome& outcome) {
    outcomeTold_ = true;
    emit finished(outcome);
  };
  runConversion(connection, input_, events);
  // Closed on the run's own thread, where it was used.
  connection.disconnect();
}

}  // namespace vardelo::import
