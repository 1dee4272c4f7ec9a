#include "db/connection.h"

#include <array>

#include <errmsg.h>
#include <mysql.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "db/error.h"
#include "db/query.h"

namespace vardelo::db {

// The rows armed for the server's next request for a local file; none armed refuses it.
struct LocalRowSource {
  // Fills the buffer with the next bytes: their count, 0 at the end, or less than 0 to
  // withdraw the file, which fails the statement.
  std::function<int(char*, unsigned int)> read;
};

namespace {
constexpr unsigned int kLockDeadlock = 1213;  // ER_LOCK_DEADLOCK

// The client's hooks for a server's request for a local file: they serve the rows armed by
// loadFromMemory() or loadFromStream() and refuse when none are armed, never opening a file.
int localRowsInit(void** state, const char*, void* rows) {
  *state = rows;
  return static_cast<LocalRowSource*>(rows)->read ? 0 : 1;
}
int localRowsRead(void* state, char* buffer, unsigned int size) {
  return static_cast<LocalRowSource*>(state)->read(buffer, size);
}
void localRowsEnd(void*) {}
int localRowsError(void* state, char* message, unsigned int size) {
  auto* rows = static_cast<LocalRowSource*>(state);
  std::snprintf(message, size, "%s",
                rows && rows->read ? "The rows were withdrawn." : "This program sends no local file to the server.");
  return CR_UNKNOWN_ERROR;
}

// Waits for what a suspended non-blocking connect asked for: the events to resume it with, or
// none when interrupt() woke the wait through `wake`.
std::optional<int> awaitConnectStep(MYSQL* mysql, int waitFor, int wake) {
  using Clock = std::chrono::steady_clock;
  pollfd fds[2] = {{mysql_get_socket(mysql), 0, 0}, {wake, POLLIN, 0}};
  if (waitFor & MYSQL_WAIT_READ) fds[0].events |= POLLIN;
  if (waitFor & MYSQL_WAIT_WRITE) fds[0].events |= POLLOUT;
  if (waitFor & MYSQL_WAIT_EXCEPT) fds[0].events |= POLLPRI;
  const bool timed = (waitFor & MYSQL_WAIT_TIMEOUT) != 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timed ? mysql_get_timeout_value_ms(mysql) : 0);
  for (;;) {
    int timeoutMs = -1;
    if (timed) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      timeoutMs = static_cast<int>(std::clamp<long long>(left, 0, std::numeric_limits<int>::max()));
    }
    const int ready = ::poll(fds, 2, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (fds[1].revents != 0) return std::nullopt;
    if (ready <= 0) {
      // The client words a timed-out wait with errno, as its blocking connect does.
      errno = ETIMEDOUT;
      return MYSQL_WAIT_TIMEOUT;
    }
    // A socket in error or hung up wakes whatever was asked for, for the client to find out.
    const short seen = fds[0].revents;
    const bool failed = (seen & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    int events = 0;
    if ((seen & POLLIN) || failed) events |= waitFor & MYSQL_WAIT_READ;
    if ((seen & POLLOUT) || failed) events |= waitFor & MYSQL_WAIT_WRITE;
    if ((seen & POLLPRI) || failed) events |= waitFor & MYSQL_WAIT_EXCEPT;
    if (events != 0) return events;
  }
}

}  // namespace

std::string trimControl(std::string_view text) {
  auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

HostAndPort splitHostPort(std::string_view hostText) {
  auto colon = hostText.find(':');
  if (colon == std::string_view::npos) return {std::string(hostText), 3306};
  std::string_view portText = hostText.substr(colon + 1);
  std::int32_t port = 0;
  const char* begin = portText.data();
  const char* end = begin + portText.size();
  // A leading '+' is an integer too; from_chars does not take it.
  if (begin != end && *begin == '+' && end - begin > 1 && begin[1] != '-') ++begin;
  auto [ptr, ec] = std::from_chars(begin, end, port);
  if (portText.empty() || ec != std::errc() || ptr != end)
    throw DbError("'" + std::string(portText) + "' is not a valid integer value");
  // The client library keeps only the low 16 bits, which would reach some other port.
  if (port < 1 || port > 65535)
    throw DbError("Port " + std::to_string(port) + " is not a port number: a port is from 1 to 65535");
  return {std::string(hostText.substr(0, colon)), static_cast<unsigned int>(port)};
}

Connection::Connection() : localRows_(std::make_unique<LocalRowSource>()) {}

Connection::~Connection() { disconnect(); }

void Connection::connect(const std::function<bool()>& giveUp) {
  if (isConnected()) return;
  if (lost_) disconnect();
  if (beforeConnect) beforeConnect();
  open(giveUp);
}

void Connection::connectAsConfigured() {
  if (beforeConnect) beforeConnect();
  if (mysql_ && !lost_ && openedWith_ == currentSettings()) {
    // A result still streaming would make the ping fail and cost the session its settings.
    try {
      for (Query* query : queries_) query->readRemainingRows();
    } catch (const DbError&) {
      // The ping below tells whether the connection is still of use.
    }
    if (!lost_) {
      if (mysql_ping(mysql_) == 0) return;
      // A cluster answers the ping of a session whose open transaction it aborted for a
      // conflict with that conflict: the session lives on, and reconnecting would hide from
      // the user that the transaction is gone.
      if (mysql_errno(mysql_) == kLockDeadlock) throw lastError();
    }
  }
  disconnect();
  open();
}

void Connection::open(const std::function<bool()>& giveUp) {
  HostAndPort target = splitHostPort(hostName);

  std::unique_ptr<MYSQL, decltype(&mysql_close)> handle(mysql_init(nullptr), &mysql_close);
  MYSQL* mysql = handle.get();
  if (!mysql) throw DbError("Cannot connect to SQL server");
  // Our texts are UTF-8; the server converts to and from each column's character set.
  mysql_optionsv(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  // The conversion loads its rows as a local file from memory; the hooks serve nothing else,
  // so no server can read this machine's files, even through typed SQL.
  unsigned int localInfile = 1;
  mysql_optionsv(mysql, MYSQL_OPT_LOCAL_INFILE, &localInfile);
  mysql_set_local_infile_handler(mysql, localRowsInit, localRowsRead, localRowsEnd, localRowsError, localRows_.get());
  // A server that takes the connection but never answers must not hold the window for good.
  unsigned int timeout = connectTimeoutSeconds;
  mysql_optionsv(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  unsigned int readWriteTimeout = readWriteTimeoutSeconds;
  mysql_optionsv(mysql, MYSQL_OPT_READ_TIMEOUT, &readWriteTimeout);
  mysql_optionsv(mysql, MYSQL_OPT_WRITE_TIMEOUT, &readWriteTimeout);
  // The client connects step by step and this thread waits between the steps, where
  // interrupt() can wake it; once open, the blocking calls work on the handle as ever. TLS and
  // authentication run on the client's own stack for the connect, which older clients keep small.
  std::size_t connectStack = 256 * 1024;
  if (mysql_optionsv(mysql, MYSQL_OPT_NONBLOCK, &connectStack) != 0) throw DbError("Cannot connect to SQL server");

  // interrupt() wakes the attempt through an eventfd of its own, known until the attempt ends.
  struct Wake {
    Connection& connection;
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    explicit Wake(Connection& c) : connection(c) {
      const std::lock_guard lock(connection.handleMutex_);
      connection.connectWake_ = fd;
    }
    ~Wake() {
      const std::lock_guard lock(connection.handleMutex_);
      connection.connectWake_ = -1;
      if (fd >= 0) ::close(fd);
    }
    Wake(const Wake&) = delete;
    Wake& operator=(const Wake&) = delete;
  } wake(*this);
  if (wake.fd < 0) throw DbError("Cannot connect to SQL server");

  MYSQL* connected = nullptr;
  bool interrupted = giveUp && giveUp();
  int waitFor = 0;
  if (!interrupted)
    waitFor = mysql_real_connect_start(&connected, mysql, target.host.c_str(), user.c_str(), password.c_str(),
                                       database.c_str(), target.port, nullptr, 0);
  while (waitFor != 0) {
    std::optional<int> events;
    if (!interrupted) events = awaitConnectStep(mysql, waitFor, wake.fd);
    if (!events) {
      // The client is let to finish, failing, so that it cleans up after itself: a wait with
      // a timeout ends on it, and reads and writes on the shut socket fail.
      interrupted = true;
      if (const my_socket socket = mysql_get_socket(mysql); socket != MARIADB_INVALID_SOCKET)
        ::shutdown(socket, SHUT_RDWR);
      events = MYSQL_WAIT_TIMEOUT;
    }
    waitFor = mysql_real_connect_cont(&connected, mysql, *events);
  }
  {
    const std::lock_guard lock(handleMutex_);
    // An interrupt() after the last step is for this attempt too.
    eventfd_t wakes = 0;
    interrupted = interrupted || ::eventfd_read(wake.fd, &wakes) == 0;
    if (connected && !interrupted) mysql_ = handle.release();
  }
  if (interrupted) throw DbError("Connecting to SQL server was cancelled", DbError::Source::Client);
  if (!connected) {
    const unsigned int code = mysql_errno(mysql);
    const std::string message = trimControl(mysql_error(mysql));
    if (code != 0 && !message.empty()) throw DbError("SQL Error: " + message);
    throw DbError("Cannot connect to SQL server");
  }
  sessionId_ = mysql_thread_id(mysql);
  openedWith_ = currentSettings();
}

void Connection::disconnect() {
  for (Query* query : queries_) query->close();
  lost_ = false;
  MYSQL* closing = nullptr;
  {
    const std::lock_guard lock(handleMutex_);
    std::swap(closing, mysql_);
  }
  sessionId_ = 0;
  if (closing) mysql_close(closing);
}

void Connection::interrupt() {
  const std::lock_guard lock(handleMutex_);
  if (mysql_) mariadb_cancel(mysql_);
  if (connectWake_ >= 0) ::eventfd_write(connectWake_, 1);
}

std::size_t Connection::escapedSize(std::string_view text) {
  static constexpr auto kEscaped = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : {'\0', '\n', '\r', '\\', '\'', '"', '\x1a'}) table[c] = true;
    return table;
  }();
  std::size_t size = text.size();
  for (unsigned char c : text) size += kEscaped[c];
  return size;
}

std::string Connection::escapeString(std::string_view text) const {
  if (!mysql_) throw DbError("Not connected to SQL server");
  // A text without a byte to escape comes out of the client's escaping unchanged, so it is
  // spared the call (the conversion run escapes every cell).
  if (escapedSize(text) == text.size()) return std::string(text);
  std::string out(text.size() * 2 + 1, '\0');
  unsigned long n = mysql_real_escape_string(mysql_, out.data(), text.data(), text.size());
  out.resize(n);
  return out;
}

namespace {

// Server errors after which the server has closed the session (shutdown, a killed
// connection, an idle timeout, a broken or oversized packet).
bool endsSession(unsigned int code) {
  switch (code) {
    case 1053:  // ER_SERVER_SHUTDOWN
    case 1152:  // ER_ABORTING_CONNECTION
    case 1153:  // ER_NET_PACKET_TOO_LARGE
    case 1158:  // ER_NET_READ_ERROR
    case 1159:  // ER_NET_READ_INTERRUPTED
    case 1160:  // ER_NET_ERROR_ON_WRITE
    case 1161:  // ER_NET_WRITE_INTERRUPTED
    case 1184:  // ER_NEW_ABORTING_CONNECTION
    case 1927:  // ER_CONNECTION_KILLED
    case 4031:  // ER_CLIENT_INTERACTION_TIMEOUT
      return true;
    default: return false;
  }
}

}  // namespace

DbError Connection::lastError() const {
  const unsigned int code = mysql_ ? mysql_errno(mysql_) : 0;
  const DbError::Source source =
      code >= CR_MIN_ERROR && code <= CR_MAX_ERROR ? DbError::Source::Client : DbError::Source::Server;
  DbError error("SQL Error: " + trimControl(mysql_ ? mysql_error(mysql_) : ""), source, code, endsSession(code));
  if (error.connectionFailed()) lost_ = true;
  return error;
}

void Connection::send(std::string_view sql, const Query* sender) {
  connect();
  for (Query* query : queries_)
    if (query != sender) query->readRemainingRows();
  if (mysql_real_query(mysql_, sql.data(), sql.size()) != 0) throw lastError();
}

void Connection::discardPendingResults() {
  while (mysql_more_results(mysql_)) {
    if (mysql_next_result(mysql_) > 0) throw lastError();
    if (MYSQL_RES* more = mysql_use_result(mysql_)) mysql_free_result(more);
  }
}

std::uint64_t Connection::execute(std::string_view sql) {
  send(sql, nullptr);
  return finishCommand();
}

void Connection::sendWithoutWaiting(std::string_view sql) {
  connect();
  for (Query* query : queries_) query->readRemainingRows();
  if (mysql_send_query(mysql_, sql.data(), sql.size()) != 0) throw lastError();
}

std::uint64_t Connection::finishSent() {
  if (mysql_read_query_result(mysql_) != 0) throw lastError();
  return finishCommand();
}

std::uint64_t Connection::loadFromMemory(std::string_view sql, std::string_view rows) {
  return loadFromStream(sql, [rows](char* buffer, unsigned int size) mutable {
    const std::size_t n = std::min<std::size_t>(size, rows.size());
    std::memcpy(buffer, rows.data(), n);
    rows.remove_prefix(n);
    return static_cast<int>(n);
  });
}

std::uint64_t Connection::loadFromStream(std::string_view sql, std::function<int(char*, unsigned int)> read) {
  bool withdrawn = false;
  localRows_->read = [&](char* buffer, unsigned int size) {
    const int n = read(buffer, size);
    if (n < 0) withdrawn = true;
    return n;
  };
  struct Disarm {
    LocalRowSource& rows;
    ~Disarm() { rows.read = nullptr; }
  } disarm{*localRows_};
  try {
    send(sql, nullptr);
  } catch (const DbError&) {
    // The client ended the file and read the server's answer: the session goes on, and what
    // the server took of the file is the caller's to roll back.
    if (withdrawn && mysql_errno(mysql_) == CR_UNKNOWN_ERROR) {
      lost_ = false;
      throw DbError("The rows were withdrawn.");
    }
    throw;
  }
  return finishCommand();
}

std::uint64_t Connection::finishCommand() {
  std::uint64_t rows = 0;
  if (mysql_field_count(mysql_) > 0) {
    MYSQL_RES* result = mysql_use_result(mysql_);
    if (!result) throw lastError();
    while (mysql_fetch_row(result)) ++rows;
    bool failed = mysql_errno(mysql_) != 0;
    DbError error = lastError();
    mysql_free_result(result);
    if (failed) throw error;
  } else {
    rows = mysql_affected_rows(mysql_);
  }
  discardPendingResults();
  return rows;
}

unsigned int Connection::warningCount() const { return mysql_ ? mysql_warning_count(mysql_) : 0; }

std::vector<Connection::Warning> Connection::warnings() {
  send("show warnings", nullptr);
  MYSQL_RES* result = mysql_store_result(mysql_);
  if (!result) throw lastError();
  std::vector<Warning> out;
  while (MYSQL_ROW row = mysql_fetch_row(result)) {
    if (mysql_num_fields(result) < 3) break;
    out.push_back(
        {row[0] ? row[0] : "", row[1] ? unsigned(std::strtoul(row[1], nullptr, 10)) : 0u, row[2] ? row[2] : ""});
  }
  mysql_free_result(result);
  discardPendingResults();
  return out;
}

void Connection::attach(Query* query) { queries_.push_back(query); }

void Connection::detach(Query* query) { std::erase(queries_, query); }

}  // namespace vardelo::db
