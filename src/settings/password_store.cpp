#include "settings/password_store.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>

namespace vardelo::settings {
namespace {

// Runs the job to its end; true when it succeeded.
bool runToEnd(QKeychain::Job& job) {
  job.setAutoDelete(false);
  job.setInsecureFallback(false);  // never a plain file instead of the keyring
  QEventLoop loop;
  QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
  job.start();
  loop.exec();
  return job.error() == QKeychain::NoError;
}

}  // namespace

PasswordStore::PasswordStore(QString service, QString key) : service_(std::move(service)), key_(std::move(key)) {}

std::optional<std::string> PasswordStore::load() const {
  QKeychain::ReadPasswordJob job(service_);
  job.setKey(key_);
  if (!runToEnd(job)) return std::nullopt;
  return job.textData().toStdString();
}

bool PasswordStore::save(const std::string& password) const {
  if (password.empty()) return remove();
  QKeychain::WritePasswordJob job(service_);
  job.setKey(key_);
  job.setTextData(QString::fromStdString(password));
  const bool stored = runToEnd(job);
  errorString_ = stored ? QString() : job.errorString();
  return stored;
}

bool PasswordStore::remove() const {
  QKeychain::DeletePasswordJob job(service_);
  job.setKey(key_);
  // Nothing to delete is as good as deleted.
  const bool removed = runToEnd(job) || job.error() == QKeychain::EntryNotFound;
  errorString_ = removed ? QString() : job.errorString();
  return removed;
}

}  // namespace vardelo::settings
