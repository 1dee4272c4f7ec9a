/*
 * Loads, saves and removes one password through QtKeychain, making its asynchronous jobs look like
 * plain calls. Each operation first asks unusableReason(), which queries the Secret Service over
 * D-Bus, so that a missing or locked default keyring stops it before a job could make the desktop
 * prompt. The jobs then run in runToEnd's local event loop, during which other events of the
 * thread are handled too. save() and remove() record their outcome in errorString_; load() leaves
 * it alone.
 */
#include "settings/password_store.h"

#include <qt6keychain/keychain.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QEventLoop>

namespace vardelo::settings {
namespace {

// Runs the job to its end; true when it succeeded.
bool runToEnd(QKeychain::Job& job) {
  // The jobs live on their callers' stacks, so they must not delete themselves, and the callers
  // still read the error or text after the loop ends.
  job.setAutoDelete(false);
  job.setInsecureFallback(false);  // never a plain file instead of the keyring
  QEventLoop loop;
  // Connected before the job starts, so that its end is what stops the loop.
  QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
  job.start();
  loop.exec();
  return job.error() == QKeychain::NoError;
}

constexpr const char* kSecretService = "org.freedesktop.secrets";

}  // namespace

std::optional<QString> PasswordStore::unusableReason() const {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Here and below, nullopt means that no reason was found, not that a keyring works: the job that
  // follows finds that out.
  if (!bus.isConnected() || !bus.interface()) return std::nullopt;
  // Asked of a service already running only: starting one is the keyring jobs' own business.
  const QDBusReply<bool> running = bus.interface()->isServiceRegistered(QString::fromLatin1(kSecretService));
  if (!running.isValid() || !running.value()) return std::nullopt;
  QDBusInterface service(QString::fromLatin1(kSecretService), QStringLiteral("/org/freedesktop/secrets"),
                         QStringLiteral("org.freedesktop.Secret.Service"), bus);
  const QDBusReply<QDBusObjectPath> alias = service.call(QStringLiteral("ReadAlias"), QStringLiteral("default"));
  if (!alias.isValid()) return std::nullopt;
  // The Secret Service answers with the path "/" when no collection has the alias.
  if (alias.value().path() == QStringLiteral("/")) return QStringLiteral("no keyring has been made on this desktop");
  // The alias gave the default collection's object path, and the lock state is a property of that
  // object, not of the service.
  QDBusInterface properties(QString::fromLatin1(kSecretService), alias.value().path(),
                            QStringLiteral("org.freedesktop.DBus.Properties"), bus);
  const QDBusReply<QDBusVariant> locked =
      properties.call(QStringLiteral("Get"), QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked"));
  // A failed query does not count as locked; the job then reports any trouble itself.
  if (locked.isValid() && locked.value().variant().toBool()) return QStringLiteral("the keyring is locked");
  return std::nullopt;
}

PasswordStore::PasswordStore(QString service, QString key) : service_(std::move(service)), key_(std::move(key)) {}

std::optional<std::string> PasswordStore::load() const {
  if (unusableReason()) return std::nullopt;
  QKeychain::ReadPasswordJob job(service_);
  job.setKey(key_);
  if (!runToEnd(job)) return std::nullopt;
  return job.textData().toStdString();
}

bool PasswordStore::save(const std::string& password) const {
  // An empty password is never stored as an entry, so load() need not tell such an entry from
  // none.
  if (password.empty()) return remove();
  if (const std::optional<QString> reason = unusableReason()) {
    errorString_ = *reason;
    return false;
  }
  QKeychain::WritePasswordJob job(service_);
  job.setKey(key_);
  job.setTextData(QString::fromStdString(password));
  const bool stored = runToEnd(job);
  // Success clears the text, so that an earlier failure is not shown for a later save.
  errorString_ = stored ? QString() : job.errorString();
  return stored;
}

bool PasswordStore::remove() const {
  // A keyring that cannot be opened without asking holds nothing this program could reach.
  if (unusableReason()) return true;
  QKeychain::DeletePasswordJob job(service_);
  job.setKey(key_);
  // Nothing to delete is as good as deleted.
  const bool removed = runToEnd(job) || job.error() == QKeychain::EntryNotFound;
  errorString_ = removed ? QString() : job.errorString();
  return removed;
}

}  // namespace vardelo::settings
