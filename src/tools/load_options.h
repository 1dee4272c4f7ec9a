#pragma once
// vardelo-load's command line: what it was asked to do, checked before anything is read.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/option_files.h"
#include "import/conversion_run.h"

namespace vardelo::tools {

struct LoadOptions {
  enum class Types { Varchar, Suggest, File };

  std::string workbook;
  std::optional<std::string> sheet;  // a name, or a number from 1
  std::optional<std::string> table;
  import::IfTableExists ifExists = import::IfTableExists::Replace;
  Types types = Types::Varchar;
  std::string typesFile;
  bool cellTitle = true;
  bool convertAnyway = false;
  // --set-aside [FILE]: store the rows that fit, the others into FILE (empty: the default
  // name beside the workbook).
  bool setAside = false;
  std::string setAsideFile;
  std::optional<std::string> host, database, user, socket;
  std::optional<unsigned int> port;
  // IfOffered unless an --ssl option says otherwise; tlsModeGiven says whether one did.
  db::Connection::TlsOptions tls;
  bool tlsModeGiven = false;
  // --defaults-file, --defaults-extra-file, --no-defaults.
  db::OptionFileChoice optionFiles;
  bool json = false;
  bool quiet = false;
  bool help = false;
  bool version = false;
};

// what() names the option at fault.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The arguments after the program's name; "--name value" and "--name=value" alike, and the
// short forms of the connection's options "-h value" and "-hvalue".
LoadOptions parseLoadOptions(const std::vector<std::string>& args);

// What --help prints.
const char* loadHelpText();
// What --version prints.
std::string loadVersionText();

}  // namespace vardelo::tools
