#pragma once
// The connection password in the desktop keyring (Secret Service), one entry for the
// program. Without a keyring the password is not remembered, and never put in a file instead.

#include <QString>

#include <optional>
#include <string>

namespace vardelo::settings {

class PasswordStore {
 public:
  static constexpr const char* kService = "Vardelo";
  static constexpr const char* kKey = "database-password";

  // Another service or key keeps tests away from the user's own entry.
  explicit PasswordStore(QString service = QString::fromLatin1(kService), QString key = QString::fromLatin1(kKey));

  // The stored password; nullopt when there is no entry or no keyring.
  std::optional<std::string> load() const;
  // Replaces the entry; an empty password removes it. True when the keyring now holds what
  // was given (or holds no entry for an empty password); false without a usable keyring,
  // and errorString() then says why.
  bool save(const std::string& password) const;
  bool remove() const;
  // The keyring's words for the last failure of save() or remove().
  QString errorString() const { return errorString_; }
  // Why the keyring cannot be used without the desktop asking the user something (a Secret
  // Service without a default keyring would ask for a new keyring's password, a locked one
  // for its password): then the store neither reads nor writes. Nothing when it can be used,
  // or when no Secret Service answers (another keyring may, or none: each job then says so).
  std::optional<QString> unusableReason() const;

  // Each call waits for the keyring in a local event loop, so a QCoreApplication must exist.
 private:
  QString service_;
  QString key_;
  mutable QString errorString_;
};

}  // namespace vardelo::settings
