#pragma once
// The one exception type of the database layer; what() is the text the user sees.

#include <stdexcept>
#include <string>
#include <string_view>

namespace vardelo::db {

class DbError : public std::runtime_error {
 public:
  // Where a failure came from: the server refused the statement, or the client could not
  // reach the server (lost, gone away, timed out), or neither (the program's own checks).
  enum class Source { Program, Server, Client };

  explicit DbError(const std::string& message, Source source = Source::Program, unsigned int code = 0,
                   bool sessionEnded = false)
      : std::runtime_error(message), source_(source), code_(code), sessionEnded_(sessionEnded) {}

  Source source() const { return source_; }
  // The server's or the client's error number (also for a failed connect, whose source is
  // Program); 0 for the program's own checks and for a connect that interrupt() ended.
  unsigned int code() const { return code_; }
  // The connection is unusable: the client lost the server, or the server ended the session
  // (shut down, killed it); nothing about the statement itself was decided.
  bool connectionFailed() const { return source_ == Source::Client || sessionEnded_; }
  // The same failure with another text for the user, e.g. the server's message and what it
  // left behind.
  DbError withMessage(const std::string& message) const { return DbError(message, source_, code_, sessionEnded_); }

 private:
  Source source_;
  unsigned int code_;
  bool sessionEnded_;
};

// The text with characters of code 0 to 32 removed at both ends; the client library's
// messages sometimes carry a trailing line break or padding.
std::string trimControl(std::string_view text);

}  // namespace vardelo::db
