#include "db/connection.h"

#include <array>

#include <errmsg.h>
#include <fcntl.h>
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
#include <thread>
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

using Clock = std::chrono::steady_clock;

// What a connect in progress waits with, interrupt()'s eventfd and the deadline of the whole
// attempt, and what its waits saw.
struct ConnectWait {
  MYSQL* mysql;
  int wake;
  Clock::time_point deadline;
  bool interrupted = false;
  bool timedOut = false;
};

// Polls the socket for `events` and interrupt()'s eventfd, until the timeout (ms; none below 0)
// or the attempt's deadline: the socket's revents, 0 on a timeout, or none when interrupt() woke it.
std::optional<short> pollConnect(ConnectWait& wait, my_socket socket, short events, int timeoutMs) {
  pollfd fds[2] = {{socket, events, 0}, {wait.wake, POLLIN, 0}};
  Clock::time_point until = wait.deadline;
  if (timeoutMs >= 0) until = std::min(until, Clock::now() + std::chrono::milliseconds(timeoutMs));
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    const int ready = ::poll(fds, 2, static_cast<int>(std::clamp<long long>(left, 0, std::numeric_limits<int>::max())));
    if (ready < 0 && errno == EINTR) continue;
    if (fds[1].revents != 0) {
      wait.interrupted = true;
      return std::nullopt;
    }
    if (ready <= 0) {
      wait.timedOut = true;
      // The client words a timed-out wait with errno, as its blocking connect does.
      errno = ETIMEDOUT;
      return 0;
    }
    if (fds[0].revents != 0) return fds[0].revents;
  }
}

// Waits for what a suspended non-blocking connect asked for: the events to resume it with
// (MYSQL_WAIT_TIMEOUT when its own timeout or the deadline came first), or none when interrupt()
// woke the wait.
std::optional<int> awaitConnectStep(ConnectWait& wait, int waitFor) {
  short asked = 0;
  if (waitFor & MYSQL_WAIT_READ) asked |= POLLIN;
  if (waitFor & MYSQL_WAIT_WRITE) asked |= POLLOUT;
  if (waitFor & MYSQL_WAIT_EXCEPT) asked |= POLLPRI;
  const int timeoutMs = (waitFor & MYSQL_WAIT_TIMEOUT) ? static_cast<int>(mysql_get_timeout_value_ms(wait.mysql)) : -1;
  const auto seen = pollConnect(wait, mysql_get_socket(wait.mysql), asked, timeoutMs);
  if (!seen) return std::nullopt;
  if (*seen == 0) return MYSQL_WAIT_TIMEOUT;
  // A socket in error or hung up wakes whatever was asked for, for the client to find out.
  const bool failed = (*seen & (POLLERR | POLLHUP | POLLNVAL)) != 0;
  int events = 0;
  if ((*seen & POLLIN) || failed) events |= waitFor & MYSQL_WAIT_READ;
  if ((*seen & POLLOUT) || failed) events |= waitFor & MYSQL_WAIT_WRITE;
  if ((*seen & POLLPRI) || failed) events |= waitFor & MYSQL_WAIT_EXCEPT;
  return events;
}

// What the server's first packet says of TLS, read ahead of the client without taking it.
enum class Greeting { OffersTls, NoTls, Other };

// Waits for the server's first packet, whole: none when interrupt() or the deadline came first.
// Other for anything but a greeting (an error packet, a connection refused or closed), which the
// client reads and words.
std::optional<Greeting> awaitGreeting(ConnectWait& wait, my_socket socket) {
  for (;;) {
    const auto seen = pollConnect(wait, socket, POLLIN, -1);
    if (!seen || *seen == 0) return std::nullopt;
    // A refused connection: its error is the client's to read.
    if (*seen & POLLERR) return Greeting::Other;
    unsigned char packet[1024];
    const ssize_t n = ::recv(socket, packet, sizeof packet, MSG_PEEK | MSG_DONTWAIT);
    if (n <= 0) {
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      return Greeting::Other;
    }
    // 3 bytes of length and one of sequence; protocol 10; the server's version up to a 0; the
    // session's id (4 bytes), 8 of the challenge and a 0; then the low 2 bytes of the abilities.
    const std::size_t length = std::size_t(packet[0]) | std::size_t(packet[1]) << 8 | std::size_t(packet[2]) << 16;
    const std::size_t have = static_cast<std::size_t>(n);
    const bool whole = have >= 4 + length || have == sizeof packet;
    if (have >= 5 && packet[4] != 10) return Greeting::Other;
    const unsigned char* versionEnd = have > 5 ? std::find(packet + 5, packet + have, 0) : packet + have;
    const std::size_t abilities = static_cast<std::size_t>(versionEnd - packet) + 1 + 4 + 8 + 1;
    if (abilities + 2 <= have)
      return ((packet[abilities] | packet[abilities + 1] << 8) & CLIENT_SSL) ? Greeting::OffersTls : Greeting::NoTls;
    if (whole) return Greeting::Other;
    // A greeting in pieces, which a slow link may bring: the rest comes soon.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// The login plugins a connection may use. Those of the first list prove the password without
// sending it: a hash mixed with the server's random challenge, or a signature. Those of the
// second hand the server the password itself: mysql_clear_password as it is; sha256_password
// and caching_sha2_password as it is over TLS or a socket, else encrypted to a key the server
// sends, which a server posing as the real one decrypts as well. They are allowed only where no
// network reads the password: over TLS, or a Unix socket of this machine. Any other plugin is
// refused, among them dialog, which would ask for a password on the terminal.
constexpr const char* kProvingPlugins = "mysql_native_password,client_ed25519";
constexpr const char* kAllPlugins =
    "mysql_native_password,client_ed25519,mysql_clear_password,caching_sha2_password,sha256_password";

void allowPlugins(MYSQL* mysql, bool passwordMayGo) {
  mysql_optionsv(mysql, MARIADB_OPT_RESTRICTED_AUTH, passwordMayGo ? kAllPlugins : kProvingPlugins);
  // This client ignores the option (the list above is what refuses); a client that heeds it
  // needs it for the plugins the list allows.
  my_bool cleartext = passwordMayGo;
  mysql_optionsv(mysql, MYSQL_ENABLE_CLEARTEXT_PLUGIN, &cleartext);
}

// Where a connection goes, and how the user's words name it.
struct Endpoint {
  std::string host;
  unsigned int port = 3306;
  bool viaSocket = false;
  std::string shown;  // "db1:3306", or the socket
};

Endpoint endpointOf(const std::string& hostName, unsigned int port, const std::string& socket) {
  HostAndPort split = splitHostPort(hostName);
  if (port > 65535) throw DbError("Port " + std::to_string(port) + " is not a port number: a port is from 1 to 65535");
  Endpoint endpoint;
  endpoint.host = split.host;
  endpoint.port = port != 0 ? port : split.port;
  // The client goes through the socket for these, whatever the port.
  endpoint.viaSocket = split.host.empty() || split.host == "localhost";
  endpoint.shown = endpoint.viaSocket
                       ? (socket.empty() ? std::string("this machine's default socket") : "the socket " + socket)
                       : split.host + ":" + std::to_string(endpoint.port);
  return endpoint;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string fileName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The sentence for a TLS failure, from the client's words for it.
std::string tlsFailureText(const std::string& words, const Endpoint& endpoint, const Connection::TlsOptions& tls) {
  const std::string said = " (" + words + ")";
  if (contains(words, "server does not support"))
    return "The server at " + endpoint.shown + " offers no TLS, which this connection requires";
  // Said when the certificate is good but its names do not include the host connected to.
  if (contains(words, "Validation of SSL server certificate failed"))
    return "The server's certificate was not issued for " + endpoint.host + said;
  for (const char* untrusted : {"self-signed certificate", "self signed certificate",
                                "unable to get local issuer certificate", "unable to get issuer certificate",
                                "unable to verify the first certificate", "certificate signature failure"}) {
    if (!contains(words, untrusted)) continue;
    if (!tls.caFile.empty())
      return "The server's certificate is not signed by the CA in " + fileName(tls.caFile) + said;
    if (!tls.caPath.empty()) return "The server's certificate is not signed by a CA in " + tls.caPath + said;
    return "The server's certificate is not signed by a CA this machine trusts" + said;
  }
  if (contains(words, "certificate has expired")) return "The server's certificate has expired" + said;
  if (contains(words, "certificate is not yet valid")) return "The server's certificate is not valid yet" + said;
  return "TLS with the server at " + endpoint.shown + " failed" + said;
}

}  // namespace

// One attempt to connect: the handle, and what was seen of the attempt.
struct Connection::Attempt {
  std::unique_ptr<MYSQL, decltype(&mysql_close)> handle{nullptr, &mysql_close};
  bool connected = false;
  bool interrupted = false;
  // The deadline or a wait's timeout passed before the client was done.
  bool timedOut = false;
  // The plugins that hand over the password were allowed: over a socket, or TLS.
  bool passwordMayGo = false;
  // Required TLS that the server's greeting did not offer: nothing of the login was sent.
  bool tlsMissing = false;

  // The server's greeting came: it tells the server's abilities, none before.
  unsigned long serverCapabilities() const {
    unsigned long capabilities = 0;
    mariadb_get_infov(handle.get(), MARIADB_CONNECTION_SERVER_CAPABILITIES, &capabilities);
    return capabilities;
  }
};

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

Connection::Attempt Connection::attempt(const Target& target, TlsOptions::Mode mode, int wake,
                                        Clock::time_point deadline, const std::function<bool()>& giveUp) {
  const Endpoint endpoint = endpointOf(target.hostName, target.port, target.socket);
  Attempt attempt;
  attempt.handle.reset(mysql_init(nullptr));
  MYSQL* mysql = attempt.handle.get();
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

  // This client's "enforce" means TLS where the server offers it and plain where it does not;
  // only the check of the server's certificate refuses a server without TLS, before the login.
  // A CA also has the chain checked without it, but not the host name.
  if (mode != TlsOptions::Mode::Off) {
    my_bool on = 1;
    mysql_optionsv(mysql, MYSQL_OPT_SSL_ENFORCE, &on);
    if (mode == TlsOptions::Mode::VerifyServer) mysql_optionsv(mysql, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on);
    const TlsOptions& tls = target.tls;
    if (!tls.caFile.empty()) mysql_optionsv(mysql, MYSQL_OPT_SSL_CA, tls.caFile.c_str());
    if (!tls.caPath.empty()) mysql_optionsv(mysql, MYSQL_OPT_SSL_CAPATH, tls.caPath.c_str());
    if (!tls.certFile.empty()) mysql_optionsv(mysql, MYSQL_OPT_SSL_CERT, tls.certFile.c_str());
    if (!tls.keyFile.empty()) mysql_optionsv(mysql, MYSQL_OPT_SSL_KEY, tls.keyFile.c_str());
  }
  ConnectWait wait{mysql, wake, deadline};
  // The plugins that hand over the password are allowed over a socket and over verified TLS
  // (which the client refuses to do without, before the login); else once the server's greeting
  // shows that TLS will be used.
  attempt.passwordMayGo = endpoint.viaSocket || mode == TlsOptions::Mode::VerifyServer;
  allowPlugins(mysql, attempt.passwordMayGo);

  MYSQL* connected = nullptr;
  bool ending = wait.interrupted = giveUp && giveUp();
  bool greeted = false;
  int waitFor = 0;
  if (!ending)
    waitFor = mysql_real_connect_start(&connected, mysql, endpoint.host.c_str(), target.user.c_str(),
                                       target.password.c_str(), target.database.c_str(), endpoint.port,
                                       target.socket.empty() ? nullptr : target.socket.c_str(), 0);
  while (waitFor != 0) {
    std::optional<int> events;
    if (!ending) {
      events = awaitConnectStep(wait, waitFor);
      if (events && *events != MYSQL_WAIT_TIMEOUT && !greeted) {
        // The connection is made (or refused): the first wait is for it over TCP, for the
        // greeting over a socket. The client reads the greeting next and goes on from it at
        // once: TLS, which this client does without returning here, and the login, whose
        // plugins must be settled by then.
        greeted = true;
        const my_socket socket = mysql_get_socket(mysql);
        const std::optional<Greeting> greeting = awaitGreeting(wait, socket);
        if (!greeting) {
          events.reset();
        } else if (mode == TlsOptions::Mode::Required && greeting == Greeting::NoTls) {
          // This client would log in in plain; not a byte of the login is sent.
          attempt.tlsMissing = true;
          events.reset();
        } else if (mode != TlsOptions::Mode::Off && greeting == Greeting::OffersTls) {
          // The client takes TLS where it is offered, or fails: the login is encrypted.
          if (!attempt.passwordMayGo) allowPlugins(mysql, true);
          attempt.passwordMayGo = true;
        }
        // The client does TLS and the login over it with blocking reads and writes, each of which
        // it gives the connect timeout; interrupt() shuts the socket under them.
        if (events) {
          const std::lock_guard lock(handleMutex_);
          connectSocket_ = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
        }
      }
      ending = !events || Clock::now() >= deadline;
      if (ending) {
        // The client is let to finish, failing, so that it cleans up after itself: a wait with
        // a timeout ends on it, and reads and writes on the shut socket fail.
        if (const my_socket socket = mysql_get_socket(mysql); socket != MARIADB_INVALID_SOCKET)
          ::shutdown(socket, SHUT_RDWR);
      }
    }
    if (ending) events = MYSQL_WAIT_TIMEOUT;
    waitFor = mysql_real_connect_cont(&connected, mysql, *events);
  }
  {
    const std::lock_guard lock(handleMutex_);
    if (connectSocket_ >= 0) ::close(connectSocket_);
    connectSocket_ = -1;
  }
  attempt.interrupted = wait.interrupted;
  // So too when one of the client's blocking reads or writes (see above) ended at its timeout.
  attempt.timedOut = wait.timedOut || (!connected && Clock::now() >= deadline);
  attempt.connected = connected != nullptr;
  return attempt;
}

void Connection::open(const std::function<bool()>& giveUp) {
  const Target target = currentSettings();
  const Endpoint endpoint = endpointOf(target.hostName, target.port, target.socket);
  using Mode = TlsOptions::Mode;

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

  // One deadline for the whole attempt: the client's timeout is for each of its waits, which a
  // host that answers slowly could add up.
  const auto deadline = Clock::now() + std::chrono::seconds(connectTimeoutSeconds);
  Attempt done = attempt(target, target.tls.mode, wake.fd, deadline, giveUp);
  // A server that offers TLS and fails at it (one that knows only protocol versions this
  // machine's TLS refuses) is reached in plain, as before TLS was used at all, unless TLS was
  // asked for with files of its own. The plugins that hand over the password stay refused.
  const TlsOptions& tls = target.tls;
  if (!done.connected && !done.interrupted && tls.mode == Mode::IfOffered &&
      mysql_errno(done.handle.get()) == CR_SSL_CONNECTION_ERROR && tls.caFile.empty() && tls.caPath.empty() &&
      tls.certFile.empty() && Clock::now() < deadline)
    done = attempt(target, Mode::Off, wake.fd, deadline, nullptr);
  // Refused before the login where the greeting showed it; this is for a server that offers TLS
  // in its greeting and then does without it.
  if (tls.mode == Mode::Required && done.connected && mysql_get_ssl_cipher(done.handle.get()) == nullptr) {
    done.connected = false;
    done.tlsMissing = true;
  }
  {
    const std::lock_guard lock(handleMutex_);
    // An interrupt() after the last step is for this attempt too.
    eventfd_t wakes = 0;
    done.interrupted = done.interrupted || ::eventfd_read(wake.fd, &wakes) == 0;
    if (done.connected && !done.interrupted) mysql_ = done.handle.release();
  }
  if (done.interrupted) throw DbError("Connecting to SQL server was cancelled", DbError::Source::Client);
  if (!done.connected) throw connectFailure(done, target);
  sessionId_ = mysql_thread_id(mysql_);
  openedWith_ = target;
}

DbError Connection::connectFailure(const Attempt& attempt, const Target& target) const {
  const Endpoint endpoint = endpointOf(target.hostName, target.port, target.socket);
  const TlsOptions& tls = target.tls;
  MYSQL* mysql = attempt.handle.get();
  const unsigned int code = mysql_errno(mysql);
  const std::string words = trimControl(mysql_error(mysql));
  const unsigned long capabilities = attempt.serverCapabilities();
  const bool greeted = capabilities != 0;
  const auto fail = [code](const std::string& text) { return DbError(text, DbError::Source::Program, code); };
  const std::string seconds = std::to_string(connectTimeoutSeconds) + " s";

  if (attempt.tlsMissing)
    return fail("The server at " + endpoint.shown + " offers no TLS, which this connection requires");
  const bool fromClient =
      (code >= CR_MIN_ERROR && code <= CR_MAX_ERROR) || (code >= CER_MIN_ERROR && code <= CER_MAX_ERROR);
  // The server's refusal (a login, a database), in the words it has always been shown in.
  if (code != 0 && !fromClient) return fail("SQL Error: " + words);
  if (attempt.timedOut) {
    if (!greeted) return fail("No server answered at " + endpoint.shown + " within " + seconds);
    return fail("The server at " + endpoint.shown + " did not complete the login within " + seconds);
  }
  switch (code) {
    case CR_SSL_CONNECTION_ERROR: return fail(tlsFailureText(words, endpoint, tls));
    case CR_PLUGIN_NOT_ALLOWED:
      // The client's words name a plugin that is not always the one the server asked for.
      if (!attempt.passwordMayGo)
        return fail(
            "The server asked for the password itself, not a proof of it, which was refused: this program "
            "sends the password only over TLS or a local socket");
      return fail(std::string("The server asked for a login this program does not use (it uses ") + kAllPlugins + ")");
    case CR_UNKNOWN_HOST: return fail("No host is known by the name " + endpoint.host + " (" + words + ")");
    case CR_CONNECTION_ERROR:
    case CR_CONN_HOST_ERROR:
      if (greeted) break;
      // For TCP the client's words add only an error number, which is not always the cause.
      return fail("No server accepts connections at " + endpoint.shown +
                  (endpoint.viaSocket ? " (" + words + ")" : std::string()));
    case CR_SERVER_LOST:
    case CR_SERVER_GONE_ERROR:
      if (greeted) break;
      return fail("Something at " + endpoint.shown +
                  " took the connection and closed it without answering as a "
                  "server (" +
                  words + ")");
    default: break;
  }
  if (code != 0 && !words.empty()) return fail("SQL Error: " + words);
  return fail("Cannot connect to SQL server");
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
  if (connectSocket_ >= 0) ::shutdown(connectSocket_, SHUT_RDWR);
}

std::string Connection::clientVersion() { return mysql_get_client_info(); }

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

void ConnectionTarget::applyTo(Connection& connection) const {
  connection.hostName = hostName;
  connection.database = database;
  connection.user = user;
  connection.password = password;
  connection.port = port;
  connection.socket = socket;
  connection.tls = tls;
}

void killOnServer(const ConnectionTarget& target, unsigned long session, KillScope scope) {
  try {
    Connection killer;
    target.applyTo(killer);
    killer.connectTimeoutSeconds = 5;
    killer.connect();
    killer.execute((scope == KillScope::Statement ? "kill query " : "kill connection ") + std::to_string(session));
  } catch (const std::exception&) {
    // Nothing left to end, or no way to reach it: the caller's own connection is shut anyway.
  }
}

}  // namespace vardelo::db
