#pragma once
// The program's one server connection over the MariaDB C client.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "db/error.h"

struct st_mysql;

namespace vardelo::db {

class Query;
struct LocalRowSource;

class Connection {
 public:
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Read at each connection attempt; "host:port" carries a port, "localhost" means the
  // client's default Unix socket.
  std::string hostName;
  std::string database;
  std::string user;
  std::string password;
  // The TCP port; 0 takes the one of "host:port", else 3306.
  unsigned int port = 0;
  // The Unix socket that "localhost" (or an empty host) means; empty for the client's default.
  std::string socket{};

  // TLS through the client library's own options. IfOffered encrypts where the server offers
  // TLS and connects in plain where it does not (or where its TLS fails), as the program always
  // connected; it checks nothing of the server. Required refuses a server without TLS;
  // VerifyServer also checks that the server's certificate is signed by the CA and issued for the
  // host name connected to. The files are used by every mode but Off; a CA file or folder also
  // makes the chain checked under IfOffered and Required, a client certificate and key are for
  // logins that require one.
  struct TlsOptions {
    enum class Mode { Off, IfOffered, Required, VerifyServer };
    Mode mode = Mode::IfOffered;
    std::string caFile{}, caPath{}, certFile{}, keyFile{};
    bool operator==(const TlsOptions&) const = default;
  };
  TlsOptions tls{};

  // How long connecting may take in all before it gives up.
  unsigned int connectTimeoutSeconds = 10;
  // How long a statement may go without the server reading or answering before the client
  // gives up and the connection counts as lost: a cluster node that lost its peers, or a
  // server that hangs, must not hold the window for good.
  unsigned int readWriteTimeoutSeconds = 60;

  // Fired by connect() and connectAsConfigured() just before the fields above are read.
  std::function<void()> beforeConnect;

  // Does nothing while connected, except after the connection was lost: then it connects
  // anew. Throws DbError and then stays closed: the server's refusal as "SQL Error: ..."; else a
  // sentence that says what failed, with the client library's words after it where they add
  // anything ("No server answered at db1:3306 within 10 s", "The server's certificate is not
  // signed by the CA in ca.pem (...)", "The server asked for the password itself, not a proof of
  // it, which was refused: ...", "'x' is not a valid integer value"); its code the server's or
  // the client's, its source Program, as a failed connect's has always been. giveUp, when
  // given, is asked once interrupt() can reach the attempt: true ends it as interrupt() does.
  // It catches a cancel that came just before the attempt began, whose interrupt() found
  // nothing to end.
  void connect(const std::function<bool()>& giveUp = {});
  // For each user action (a conversion, a console statement): fires beforeConnect and makes
  // sure the connection is open to exactly those settings and the server still answers;
  // otherwise closes it and connects anew. Throws as connect().
  void connectAsConfigured();
  bool isConnected() const { return mysql_ != nullptr && !lost_; }
  // Closes the results of the queries on this connection first.
  void disconnect();
  // Safe from any thread: shuts the connection's socket, so that a statement in flight ends
  // at once as a lost connection (over a slow link too, where the server would otherwise
  // read a whole load first) and the server undoes the session's open transaction. The next
  // statement connects anew. A connect in progress ends at once with a DbError that counts as
  // a failed connection (a host that never answers would otherwise hold it for the connect
  // timeout). While nothing is open or being opened it does nothing: the next connect goes on.
  void interrupt();
  // The client library's version, "3.3.20": what TLS and login it does depends on it.
  static std::string clientVersion();
  // Safe from any thread: the server's id of the open session (for KILL), 0 when closed.
  unsigned long sessionId() const { return sessionId_.load(); }

  // The text escaped for use between single quotes, for the open connection's character
  // set. Throws DbError when not connected.
  std::string escapeString(std::string_view text) const;
  // The size of the text escaped so: the connection speaks utf8mb4, whose multi-byte
  // characters never hold the bytes escaped, so each of those becomes two and the rest stay.
  static std::size_t escapedSize(std::string_view text);

  // Runs one statement (connecting first when needed); a result set is read and discarded.
  // Returns the rows affected, or read for a result set. Throws DbError("SQL Error: ...").
  std::uint64_t execute(std::string_view sql);

  // Sends a command without waiting for the server's answer, so that the caller can go on
  // working while the server carries it out; finishSent() then waits for the answer. No
  // other statement may be sent in between. Throws DbError("SQL Error: ...").
  void sendWithoutWaiting(std::string_view sql);
  std::uint64_t finishSent();

  // Runs a LOAD DATA LOCAL INFILE statement whose file is `rows`: the client hands the
  // server these bytes and nothing else, whatever file the statement or the server names.
  // At any other time the server's request for a local file is refused, so typed SQL cannot
  // read this machine's files. Returns the rows affected. Throws DbError("SQL Error: ...").
  std::uint64_t loadFromMemory(std::string_view sql, std::string_view rows);
  // The same with the file's bytes pulled as the server takes them: read fills the buffer
  // and returns how many bytes it put there, 0 at the end, or less than 0 to withdraw the
  // file, which fails the statement with a client error (the server keeps what it was sent
  // before, for the caller to roll back).
  std::uint64_t loadFromStream(std::string_view sql, std::function<int(char*, unsigned int)> read);

  // How many warnings and notes the server reported for the last statement.
  unsigned int warningCount() const;
  // The server's list of them (SHOW WARNINGS), in its order. Throws DbError("SQL Error: ...").
  struct Warning {
    std::string level;  // "Note", "Warning", "Error"
    unsigned int code = 0;
    std::string message;
  };
  std::vector<Warning> warnings();

  // For the query objects of this connection.
  st_mysql* handle() const { return mysql_; }
  // Sends a statement, first making the connection free for it (a query that is still
  // streaming its rows reads the rest of them). Throws DbError("SQL Error: ...").
  void send(std::string_view sql, const Query* sender);
  // The "SQL Error: ..." exception for the connection's last error.
  DbError lastError() const;
  // Reads and frees any further result sets of the last statement (stored procedures send
  // a status after their results), so the next statement can be sent.
  void discardPendingResults();
  // After send: reads and discards a result set, if the statement gave one, and any
  // further results. Returns the rows affected, or read for a result set.
  std::uint64_t finishCommand();

 private:
  friend class Query;
  void attach(Query* query);
  void detach(Query* query);

  // What the open connection was made with, to notice when the settings changed.
  struct Target {
    std::string hostName, database, user, password;
    unsigned int port;
    std::string socket;
    TlsOptions tls;
    bool operator==(const Target&) const = default;
  };
  Target currentSettings() const { return {hostName, database, user, password, port, socket, tls}; }
  void open(const std::function<bool()>& giveUp = {});
  // One attempt of open() with the TLS mode given; returns the handle, connected or failed.
  struct Attempt;
  Attempt attempt(const Target& target, TlsOptions::Mode mode, int wake, std::chrono::steady_clock::time_point deadline,
                  const std::function<bool()>& giveUp);
  // The failure of a connect, in the user's words.
  DbError connectFailure(const Attempt& attempt, const Target& target) const;

  st_mysql* mysql_ = nullptr;
  // Guards mysql_, connectWake_ and connectSocket_ against interrupt() from another thread while
  // the handle is opened or closed.
  mutable std::mutex handleMutex_;
  // While open() connects: the eventfd that interrupt() writes to wake its wait; else -1.
  int connectWake_ = -1;
  // While open() connects past the server's greeting: a copy of the connection's socket, which
  // interrupt() shuts; else -1.
  int connectSocket_ = -1;
  std::atomic<unsigned long> sessionId_{0};
  Target openedWith_;
  // What loadFromMemory() and loadFromStream() serve to the server's request for a local file.
  std::unique_ptr<LocalRowSource> localRows_;
  // Set when a statement found the server gone; the next connect() closes and reconnects.
  // Closing at once could free results that a query is still reading from.
  mutable bool lost_ = false;
  std::vector<Query*> queries_;
};

// Where a connection goes and how, as one value: what the window's boxes and vardelo-load's
// options and option files come to.
struct ConnectionTarget {
  std::string hostName, database, user, password;
  unsigned int port = 0;
  std::string socket{};
  Connection::TlsOptions tls{};

  void applyTo(Connection& connection) const;
};

// Ends a session's statement (Scope::Statement, KILL QUERY: the session and its settings stay)
// or the session itself (KILL CONNECTION) from a short connection of its own to the target,
// which gives up after 5 s. Says nothing of a failure: the session may have ended meanwhile, or
// the server be out of reach.
enum class KillScope { Statement, Session };
void killOnServer(const ConnectionTarget& target, unsigned long session, KillScope scope);

// Host and port of a host text "name" or "name:port" (split at the first colon; 3306
// without a port). Throws DbError for a port that is no integer or outside 1 to 65535.
struct HostAndPort {
  std::string host;
  unsigned int port = 3306;
};
HostAndPort splitHostPort(std::string_view hostText);

}  // namespace vardelo::db
