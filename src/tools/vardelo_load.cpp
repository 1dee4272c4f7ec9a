// vardelo-load WORKBOOK [options]: the window's conversion from the command line, for
// scheduled and scripted loads. `vardelo-load --help` lists the options.

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>

#include "import/column_scan.h"
#include "import/conversion_worker.h"
#include "import/field_list.h"
#include "import/set_aside.h"
#include "import/type_suggestion.h"
#include "db/option_files.h"
#include "settings/connection_sources.h"
#include "settings/password_store.h"
#include "settings/settings_file.h"
#include "settings/settings_location.h"
#include "texts/conversion_texts.h"
#include "tools/load_options.h"
#include "tools/load_outcome.h"
#include "workbook/sheet_feed.h"
#include "workbook/workbook_keeper.h"

namespace {

using namespace vardelo;
using Outcome = import::ConversionOutcome;
using Clock = std::chrono::steady_clock;
using namespace tools;

// A failure before the run, with the status it ends the command with.
struct CommandError {
  int status;
  std::string message;
};

void say(const QString& text) { std::cerr << "vardelo-load: " << text.toStdString() << '\n'; }

// The window's main.ini, found by the window's own rule from the window's folder: the folder
// of vardelo-load, which is installed beside the window. In the build tree vardelo-load is
// built into a folder of its own, so there the window's folder is app/ beside it, unless a
// main.ini was put beside vardelo-load itself.
std::string settingsPath() {
  const QString here = QCoreApplication::applicationDirPath();
  QString programFolder = here;
  const QString window = QDir::cleanPath(QDir(here).filePath(QStringLiteral("../app")));
  if (!QFileInfo::exists(QDir(here).filePath(QStringLiteral("main.ini"))) &&
      QFileInfo::exists(QDir(window).filePath(QStringLiteral("vardelo"))))
    programFolder = window;
  return settings::settingsFilePath(programFolder.toStdString(), settings::userConfigFolder());
}

// The terminal as it was before the prompt turned its echo off, for an interrupt to restore.
termios terminalBefore{};
volatile sig_atomic_t echoOff = 0;

std::string promptPassword(const import::ConnectionTarget& target) {
  std::cerr << "Password for " << target.user << " at " << target.hostName << ": " << std::flush;
  const bool terminal = tcgetattr(STDIN_FILENO, &terminalBefore) == 0;
  if (terminal) {
    termios silent = terminalBefore;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    echoOff = 1;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
  }
  std::string password;
  std::getline(std::cin, password);
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &terminalBefore);
    echoOff = 0;
  }
  std::cerr << '\n';
  return password;
}

// The password from the environment, an option file, the keyring, or the user; never from the
// arguments, which every user of the machine can read.
std::string password(const import::ConnectionTarget& target, const std::optional<settings::Sourced>& fromFiles) {
  if (const char* fromEnvironment = std::getenv("VARDELO_PASSWORD")) return fromEnvironment;
  if (fromFiles) return fromFiles->text;
  if (auto stored = settings::PasswordStore().load()) return *stored;
  if (isatty(STDIN_FILENO)) return promptPassword(target);
  return {};
}

// A file named by an option that cannot be read is the command's to say, before the server is
// asked.
void checkReadable(const char* option, const std::string& path, int mode = R_OK) {
  if (!path.empty() && access(path.c_str(), mode) != 0)
    throw CommandError{kUsage, std::string(option) + ": cannot read \"" + path + "\": " + std::strerror(errno)};
}

// What the command line says of the connection.
settings::ConnectionValues givenValues(const tools::LoadOptions& options) {
  const std::string source = "the command line";
  auto given = [&source](const std::optional<std::string>& value) -> std::optional<settings::Sourced> {
    if (!value) return std::nullopt;
    return settings::Sourced{*value, source};
  };
  auto givenFile = [&](const std::string& path) { return given(path.empty() ? std::nullopt : std::optional(path)); };
  settings::ConnectionValues values;
  // A socket is a local server's, which the host of an option file or main.ini may not name.
  values.host = given(options.host ? options.host : options.socket ? std::optional<std::string>("localhost") : std::nullopt);
  values.port = given(options.port ? std::optional(std::to_string(*options.port)) : std::nullopt);
  values.socket = given(options.socket);
  values.user = given(options.user);
  values.database = given(options.database);
  if (options.tlsModeGiven) values.tls = settings::Sourced{settings::tlsWordOf(options.tls.mode), source};
  values.sslCa = givenFile(options.tls.caFile);
  values.sslCapath = givenFile(options.tls.caPath);
  values.sslCert = givenFile(options.tls.certFile);
  values.sslKey = givenFile(options.tls.keyFile);
  return values;
}

import::ConnectionTarget connectionTarget(const tools::LoadOptions& options) {
  checkReadable("--ssl-ca", options.tls.caFile);
  checkReadable("--ssl-capath", options.tls.caPath, R_OK | X_OK);
  checkReadable("--ssl-cert", options.tls.certFile);
  checkReadable("--ssl-key", options.tls.keyFile);
  checkReadable("--defaults-file", options.optionFiles.onlyFile);
  checkReadable("--defaults-extra-file", options.optionFiles.extraFile);
  const settings::ConnectionValues fromFiles =
      settings::fromOptionFiles(db::readOptionFiles(options.optionFiles, "vardelo"));
  const settings::ConnectionValues values = settings::layered(
      {givenValues(options), fromFiles, settings::fromSettingsFile(settingsPath()), settings::connectionDefaults()});
  import::ConnectionTarget target;
  try {
    target = settings::targetOf(values);
  } catch (const std::invalid_argument& e) {
    throw CommandError{kUsage, e.what()};
  }
  target.password = password(target, fromFiles.password);
  return target;
}

bool allDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The sheet asked for, by its place in the workbook; none for the one the workbook selects.
std::optional<std::size_t> chosenSheet(const tools::LoadOptions& options, workbook::WorkbookKeeper& workbooks) {
  if (!options.sheet) return std::nullopt;
  if (allDigits(*options.sheet)) {
    const unsigned long number = std::stoul(*options.sheet);
    if (number == 0) throw CommandError{kUsage, "--sheet counts from 1"};
    return number - 1;
  }
  const auto book = workbooks.open(options.workbook);
  const auto& sheets = book->sheets();
  std::string names;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    if (sheets[i].name == *options.sheet) return i;
    names += (i ? ", \"" : "\"") + sheets[i].name + '"';
  }
  throw CommandError{kUsage, "--sheet: the workbook has no sheet \"" + *options.sheet + "\"; its sheets: " + names};
}

// The sheet's cells were not in row order: the rows seen so far are not the sheet's.
struct ReadWhole {};

// The field list as the window would hold it: the sheet's columns scanned, then the types
// chosen, or the list pasted whole from a file. Suggested types of a sheet still being read
// take its rows as they come, through waitForRow.
std::vector<import::FieldColumn> fields(const tools::LoadOptions& options, const workbook::Sheet* sheet,
                                        const std::function<void(std::uint32_t row)>& waitForRow = {}) {
  import::FieldList list;
  if (options.types == tools::LoadOptions::Types::File) {
    std::ifstream in(options.typesFile, std::ios::binary);
    std::stringstream text;
    if (in) text << in.rdbuf();
    if (!in || in.bad())
      throw CommandError{kUsage, "--types: cannot read \"" + options.typesFile + "\": " + std::strerror(errno)};
    list.setText(QString::fromStdString(text.str()));
    if (list.isEmpty()) throw CommandError{kUsage, "--types: \"" + options.typesFile + "\" lists no field"};
    return import::fieldColumns(list);
  }
  import::scanColumns(*sheet, options.cellTitle, list);
  if (options.types == tools::LoadOptions::Types::Suggest) {
    const auto types =
        import::suggestTypes(*sheet, options.cellTitle, static_cast<std::uint32_t>(list.count()), waitForRow);
    for (int i = 0; i < list.count(); ++i)
      if (types[i]) list.setValue(i, QString::fromStdString(*types[i]));
  }
  return import::fieldColumns(list);
}

// Before the run nothing is changed, so Ctrl+C ends the command there and then; during the run
// it reaches the event loop through a pipe (a signal handler may do little else), which
// cancels the run as the window's Cancel does.
int interruptPipe[2] = {-1, -1};
volatile sig_atomic_t runStarted = 0;

void onInterrupt(int) {
  if (!runStarted) {
    if (echoOff) tcsetattr(STDIN_FILENO, TCSANOW, &terminalBefore);
    _exit(130);
  }
  const char byte = 1;
  [[maybe_unused]] const auto written = write(interruptPipe[1], &byte, 1);
}

void catchInterrupts() {
  if (pipe2(interruptPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  // A second Ctrl+C ends the program at once.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// Rows stored of the total, the rate and the time left, on one line of the terminal.
class ProgressLine {
 public:
  explicit ProgressLine(bool shown) : shown_(shown) {}

  void checking(std::uint64_t checked, std::uint64_t total) {
    if (due()) show("Checking row " + std::to_string(checked) + " of " + std::to_string(total));
  }
  void stored(std::uint64_t stored, std::uint64_t total) {
    const auto now = Clock::now();
    if (!storing_) {
      storing_ = true;
      storeStart_ = now;
      storeStartRows_ = stored;
    }
    if (!due()) return;
    std::string line = std::to_string(stored) + " of " + std::to_string(total) + " rows stored";
    const double seconds = std::chrono::duration<double>(now - storeStart_).count();
    if (seconds > 0.5 && stored > storeStartRows_) {
      const double rate = static_cast<double>(stored - storeStartRows_) / seconds;
      const auto left = static_cast<long>(static_cast<double>(total - stored) / rate + 0.5);
      char text[64];
      std::snprintf(text, sizeof text, ", %.0f rows/s, %ld:%02ld left", rate, left / 60, left % 60);
      line += text;
    }
    show(line);
  }
  void say(const std::string& text) {
    if (!shown_) return;
    show(text);
    next_ = Clock::now() + std::chrono::seconds(1);
  }
  void clear() {
    if (shown_ && width_ > 0) std::cerr << "\r\x1b[K" << std::flush;
    width_ = 0;
    next_ = {};
  }

 private:
  bool due() {
    if (!shown_) return false;
    const auto now = Clock::now();
    if (now < next_) return false;
    next_ = now + std::chrono::milliseconds(200);
    return true;
  }
  void show(const std::string& text) {
    std::cerr << '\r' << text << "\x1b[K" << std::flush;
    width_ = text.size();
  }

  bool shown_;
  std::size_t width_ = 0;
  Clock::time_point next_{};
  bool storing_ = false;
  Clock::time_point storeStart_{};
  std::uint64_t storeStartRows_ = 0;
};

// What the run's end says on standard error; the window shows the same in its closing box.
QString endMessage(const Outcome& outcome, bool convertAnyway) {
  switch (outcome.result) {
    case Outcome::Result::Succeeded: return texts::successNotes(outcome);
    case Outcome::Result::Declined:
      return texts::nothingChangedNote(outcome) +
             (convertAnyway ? QString()
                            : QStringLiteral(
                                  " (--convert-anyway stores the rows all the same; --set-aside stores those "
                                  "that fit)"));
    default: return texts::closingBox(outcome).text;
  }
}

// The options that a failure of the run is about.
QString optionAtFault(const Outcome& outcome, const tools::LoadOptions& options) {
  switch (outcome.failure) {
    case Outcome::Failure::FieldTypes:
    case Outcome::Failure::FieldNames: return options.types == tools::LoadOptions::Types::File ? "--types: " : "";
    case Outcome::Failure::TableName: return options.table ? "--table: " : "";
    default: return {};
  }
}

void printJson(const QJsonObject& json) {
  std::cout << QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString() << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  const auto started = Clock::now();
  tools::LoadOptions options;
  try {
    std::vector<std::string> args(argv + 1, argv + argc);
    options = tools::parseLoadOptions(args);
  } catch (const tools::UsageError& e) {
    std::cerr << "vardelo-load: " << e.what() << "\nTry 'vardelo-load --help' for the options.\n";
    return kUsage;
  }
  if (options.help) {
    std::cout << tools::loadHelpText();
    return kStored;
  }
  if (options.version) {
    std::cout << tools::loadVersionText();
    return kStored;
  }
  // The keyring answers through an event loop, and the run reports through queued signals.
  QCoreApplication app(argc, argv);
  catchInterrupts();
  ProgressLine progress(isatty(STDERR_FILENO) && !options.quiet);
  const auto seconds = [&] { return std::chrono::duration<double>(Clock::now() - started).count(); };

  workbook::WorkbookKeeper workbooks;
  import::ConversionInput input;
  input.fileBoxText = options.workbook;
  input.workbookPath = options.workbook;
  input.table = options.table;
  input.ifExists = options.ifExists;
  input.cellTitle = options.cellTitle;
  input.workbooks = &workbooks;
  import::ConnectionTarget target;
  try {
    progress.say("Reading " + options.workbook);
    input.sheet = chosenSheet(options, workbooks);
    if (options.sheet && !allDigits(*options.sheet)) {
      // The sheet's name was looked up in the workbook, which is kept whole.
      input.fields = fields(options, &workbooks.open(options.workbook, input.sheet)->sheet());
    } else {
      // The rows go to the server as they are read, and the field list is made of the rows
      // read so far: the first, or for suggested types all of them.
      auto feed = std::make_shared<workbook::SheetFeed>(options.workbook, input.sheet);
      input.feed = feed;
      const auto waitForRow = [&](std::uint32_t row) {
        for (;;) {
          const auto rows = feed->waitForRow(row, std::chrono::seconds(1));
          if (rows == workbook::SheetFeed::Rows::Ready) return;
          if (rows == workbook::SheetFeed::Rows::Reordered) throw ReadWhole{};
        }
      };
      try {
        // The sheet is the one read once its first row is; one read whole by then needs no
        // waiting, and is summed up by two threads.
        waitForRow(1);
        if (feed->complete()) input.fields = fields(options, &feed->workbook()->sheet());
        else input.fields = fields(options, &feed->sheet(), waitForRow);
      } catch (const ReadWhole&) {
        input.fields = fields(options, &feed->workbook()->sheet());
      }
    }
    progress.clear();
    if (options.setAside) {
      input.setAsideChosen = true;
      input.setAsidePath =
          options.setAsideFile.empty() ? import::defaultSetAsidePath(options.workbook) : options.setAsideFile;
      // The rows set aside never go over a file: refused before the server is asked.
      if (QFileInfo::exists(QString::fromStdString(input.setAsidePath)))
        throw CommandError{kUsage, "--set-aside: \"" + input.setAsidePath + "\" exists already"};
    }
    target = connectionTarget(options);
  } catch (const CommandError& e) {
    progress.clear();
    say(QString::fromStdString(e.message));
    if (options.json) printJson(outcomeJson({}, seconds(), e.status, QString::fromStdString(e.message)));
    return e.status;
  } catch (const std::exception& e) {
    progress.clear();
    // The workbook's own words, which name the file.
    QString message = QString::fromUtf8(e.what());
    const auto* error = dynamic_cast<const workbook::WorkbookError*>(&e);
    if (error && error->kind() == workbook::WorkbookErrorKind::NoSuchSheet) message.prepend("--sheet: ");
    say(message);
    if (options.json) printJson(outcomeJson({}, seconds(), kUsage, message));
    return kUsage;
  }

  import::ConversionWorker worker(target, std::move(input));
  Outcome outcome;
  bool interrupted = false;
  QSocketNotifier interrupts(interruptPipe[0], QSocketNotifier::Read);
  QObject::connect(&interrupts, &QSocketNotifier::activated, &app, [&] {
    char byte;
    while (read(interruptPipe[0], &byte, 1) > 0) {}
    if (interrupted) return;
    interrupted = true;
    progress.say("Cancelling\u2026");
    worker.cancel();
  });
  QObject::connect(&worker, &import::ConversionWorker::checkProgressed, &app,
                   [&](quint64 checked, quint64 total) {
                     if (!interrupted) progress.checking(checked, total);
                   });
  QObject::connect(&worker, &import::ConversionWorker::rowsStored, &app, [&](quint64 stored, quint64 total) {
    if (!interrupted) progress.stored(stored, total);
  });
  QObject::connect(&worker, &import::ConversionWorker::questionAsked, &app, [&](const import::SheetCheck& check) {
    progress.clear();
    std::cerr << texts::checkNotice(check).toStdString() << '\n';
    worker.answer(options.setAside         ? import::CheckAnswer::SetAside
                  : options.convertAnyway ? import::CheckAnswer::ConvertAnyway
                                          : import::CheckAnswer::Stop);
  });
  QObject::connect(&worker, &import::ConversionWorker::finished, &app, [&](const Outcome& finished) {
    outcome = finished;
    QCoreApplication::quit();
  });
  runStarted = 1;
  worker.start();
  QCoreApplication::exec();
  worker.wait();
  progress.clear();

  const int status = exitStatus(outcome);
  QString message = endMessage(outcome, options.convertAnyway || options.setAside);
  if (status != kStored) message = optionAtFault(outcome, options) + message;
  // A refused option or workbook is the command's own complaint; the rest are the window's words.
  if (status == kUsage) say(message);
  else if (!message.isEmpty()) std::cerr << message.toStdString() << '\n';
  if (options.json) {
    printJson(outcomeJson(outcome, seconds(), status, message));
  } else if (status == kSetAside) {
    std::cout << texts::setAsideSummary(outcome).toStdString() << '\n';
  } else if (status == kStored) {
    std::string line = outcome.table + ": " + std::to_string(outcome.storedRows) + " rows stored, " +
                       std::to_string(outcome.changedValues) + " values changed";
    if (outcome.rowsAdded && outcome.rowsInTable)
      line += "; the table now holds " + std::to_string(*outcome.rowsInTable) + " rows";
    std::cout << line << '\n';
  }
  return status;
}
