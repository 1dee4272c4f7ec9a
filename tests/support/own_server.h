#pragma once
// A MariaDB server of a test's own, for what the shared test servers must not suffer: being
// killed, restarted or reconfigured. Started with scripts/lib/mariadb.sh (root without a
// password, a `test` database) in a temporary folder; stopped when the object goes.

#include <gtest/gtest.h>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

namespace vardelo::testing {

class OwnServer {
 public:
  // options: further server options, e.g. "--max-allowed-packet=64K".
  explicit OwnServer(QString options = {}) : options_(std::move(options)) { start(); }
  ~OwnServer() { stop(); }
  OwnServer(const OwnServer&) = delete;
  OwnServer& operator=(const OwnServer&) = delete;

  int port() const { return port_; }
  std::string hostText() const { return "127.0.0.1:" + std::to_string(port_); }

  // Starts the server, on the port it had before if it ran already.
  void start() {
    QProcess bash;
    const QString portText = port_ ? QString::number(port_) : QStringLiteral("$(mariadb_free_port)");
    bash.start("bash", {"-c", QString("set -e; source '%1'; p=%2; mariadb_start '%3' $p %4 >&2; echo $p")
                                  .arg(scripts(), portText, datadir(), options_)});
    bash.waitForFinished(120000);
    EXPECT_EQ(bash.exitCode(), 0) << bash.readAllStandardError().toStdString();
    port_ = bash.readAllStandardOutput().trimmed().toInt();
    ASSERT_GT(port_, 0);
  }
  // Shuts the server down cleanly and waits for it.
  void stop() {
    QProcess::execute("bash", {"-c", QString("source '%1'; mariadb_stop '%2'").arg(scripts(), datadir())});
  }
  // Kills the server at once (SIGKILL), as a crash or a pulled cable would end it.
  void kill() {
    const pid_t pid = this->pid();
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGKILL);
    for (int i = 0; i < 100 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Freezes the server (SIGSTOP): it keeps its connections but answers nothing, as a hung
  // server does; thaw() lets it go on.
  void freeze() { ::kill(pid(), SIGSTOP); }
  void thaw() { ::kill(pid(), SIGCONT); }

 private:
  static QString scripts() { return QStringLiteral(VARDELO_SOURCE_DIR "/scripts/lib/mariadb.sh"); }
  QString datadir() const { return dir_.filePath("db"); }
  pid_t pid() const {
    std::ifstream pidFile((datadir() + "/mariadb.pid").toStdString());
    pid_t pid = 0;
    pidFile >> pid;
    return pid;
  }

  QString options_;
  QTemporaryDir dir_;
  int port_ = 0;
};

}  // namespace vardelo::testing
