/*
 * Turns the arguments of vardelo-load into a LoadOptions, and supplies its help and version texts.
 * Each argument is sorted into workbook or option, an option is brought to its long name with an
 * optional value, and the value is checked and stored. Switches whose meaning depends on others,
 * those for TLS and for the option files, wait in local variables until all arguments are read, so
 * their order does not matter. Whatever cannot be accepted ends the parsing with a UsageError. No
 * file is opened and no server asked here.
 */
#include "tools/load_options.h"

#include <algorithm>
#include <utility>

namespace vardelo::tools {

namespace {

// Kept by hand beside the parser: a new option needs its lines here, its branch in
// parseLoadOptions() and, if it must have a value, its name in takesValue(). The raw literal is
// taken as it stands, line breaks included, and would end early at a closing parenthesis followed
// directly by a double quote.
const char* const kHelp = R"(Usage: vardelo-load WORKBOOK [OPTION]...
Loads one sheet of a workbook (.xlsx, .xlsm, .ods, .xls) into a MySQL or MariaDB table, as the
Vardelo window's "Convert to MySQL" does: checked first, then stored beside the table and put in
its place only once every row is stored.

  --sheet NAME|NUMBER       the worksheet, by name or by place from 1 (default: the one the
                            workbook marks as selected)
  --table NAME              the table (default: the workbook's file name without extension)
  --if-exists replace|add|empty|stop
                            when the table exists: replace it (default), add the rows after
                            its own, empty it and add them (keeping its columns, keys,
                            triggers and grants), or stop with nothing changed
  --types varchar|suggest|FILE
                            the fields' types: VARCHAR(250) each (default), the types
                            "Suggest types" picks, or name=TYPE lines read from FILE
  --no-title                the sheet's first row holds data, not field names
  --convert-anyway          store values that do not fit their type (the server adjusts
                            them) instead of stopping
  --set-aside[=FILE]        store the rows whose values fit and put the others, with the
                            reasons, into the new workbook FILE (default: "NAME - set
                            aside.xlsx" beside the workbook); a FILE that exists is refused.
                            After WORKBOOK, "--set-aside FILE" names it too
  -h, --host H[:PORT]       the server (default: sHost of main.ini, else localhost; with
                            --socket, localhost)
  -P, --port PORT           the server's TCP port (default: the one of --host, else 3306)
  -S, --socket PATH         the Unix socket of a server on this machine, which localhost
                            means (default: the client library's)
  -D, --database D          the database (default: sdb of main.ini, else test)
  -u, --user U              the user (default: suser of main.ini, else root)
  --json                    print the outcome as one JSON object
  --quiet                   no progress line
  --help                    print this help
  --version                 print the version of vardelo-load and of its client library

TLS (without these options TLS is used where the server offers it, unchecked):
  --ssl                     require TLS: refuse a server that does not offer it
  --ssl-verify-server-cert  require TLS, and a server certificate signed by the CA (--ssl-ca,
                            --ssl-capath, else the system's) and issued for the host
  --ssl-ca FILE             the CA certificates, in PEM; implies --ssl, and their signature
                            is checked on the server's certificate
  --ssl-capath DIR          a folder of CA certificates, named by hash (openssl rehash);
                            implies --ssl
  --ssl-cert FILE           a client certificate, in PEM, for a login that requires one;
                            needs --ssl-key, implies --ssl
  --ssl-key FILE            its private key, in PEM
  --skip-ssl                no TLS at all

  --defaults-file FILE      read the client's options from FILE only
  --defaults-extra-file FILE
                            read FILE after the usual option files
  --no-defaults             read no option file

Each connection setting is taken from the first place that names it: these options, then the
groups [client], [client-server], [client-mariadb] and [vardelo] of the client's option files
(/etc/my.cnf, /etc/mysql/my.cnf, $MYSQL_HOME/my.cnf, ~/.my.cnf; a later file wins), then the
window's main.ini, then localhost, root and test.

The password comes from VARDELO_PASSWORD, else an option file, else the desktop keyring entry
the window keeps, else a prompt when standard input is a terminal; it is never taken from the
command line. It
goes to the server only as a proof, unless over TLS or a socket: a login that needs the
password itself (mysql_clear_password, sha256_password, caching_sha2_password) is refused
without them.

Exit status: 0 stored; 1 stopped by values that do not fit, a field the table lacks or
--if-exists stop; 2 usage error, or a workbook, sheet, type or name refused before the server
is asked; 3 server error; 130 interrupted (the table is kept as it was).
)";

// The options that cannot do without a value. parseLoadOptions() makes sure that these have one
// before it dereferences it, so an option whose branch reads *value unconditionally must be listed
// here. --set-aside is not, because its file may be left out.
bool takesValue(const std::string& name) {
  return name == "--sheet" || name == "--table" || name == "--if-exists" || name == "--types" || name == "--host" ||
         name == "--port" || name == "--socket" || name == "--database" || name == "--user" || name == "--ssl-ca" ||
         name == "--ssl-capath" || name == "--ssl-cert" || name == "--ssl-key" || name == "--defaults-file" ||
         name == "--defaults-extra-file";
}

// The short forms, which the client's other tools take too.
std::string longName(char letter) {
  // Upper and lower case differ: -P is the port, while -p is handled by the caller. An unknown
  // letter gives an empty name, which the caller turns into a usage error.
  switch (letter) {
    case 'h': return "--host";
    case 'P': return "--port";
    case 'S': return "--socket";
    case 'D': return "--database";
    case 'u': return "--user";
    default: return {};
  }
}

unsigned int portNumber(const std::string& text) {
  // The text is checked before std::stoul sees it, which would accept a sign, leading blanks or
  // trailing letters and throw its own exception on an overflow. Five digits reach 99999 at most,
  // which fits and is then refused by the range. Text that is no number becomes 0 and fails in the
  // same place.
  const bool digits = !text.empty() && text.size() <= 5 && text.find_first_not_of("0123456789") == std::string::npos;
  const unsigned long port = digits ? std::stoul(text) : 0;
  if (port < 1 || port > 65535) throw UsageError("--port takes a port number from 1 to 65535, not \"" + text + "\"");
  return static_cast<unsigned int>(port);
}

}  // namespace

const char* loadHelpText() { return kHelp; }

std::string loadVersionText() {
  // VARDELO_VERSION has to be a string literal, as it is joined to its neighbours when compiled.
  // The client library's version is asked for at run time.
  return "vardelo-load " VARDELO_VERSION " (MariaDB Connector/C " + db::Connection::clientVersion() + ")\n";
}

// args must not include the program's name, since the first argument that is no option is taken
// for the workbook. An option given twice keeps its last value; a second workbook is refused.
LoadOptions parseLoadOptions(const std::vector<std::string>& args) {
  LoadOptions options;
  bool workbookGiven = false;
  bool optionsEnded = false;
  bool ssl = false, verify = false, skipSsl = false;
  std::optional<std::string> defaultsFile, extraFile;
  bool noDefaults = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" or an empty argument counts as a workbook too, and the length test lets the code
    // below read arg[1].
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      if (workbookGiven) throw UsageError("one workbook only: \"" + options.workbook + "\" and \"" + arg + "\"");
      options.workbook = arg;
      workbookGiven = true;
      continue;
    }
    // What follows is taken as it is, so "-- -orders.xlsx" names a workbook that starts with a
    // dash. A second "--" no longer gets here and would be the workbook itself.
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> value;
    if (arg[1] != '-') {
      // "-h db1" or "-hdb1".
      name = longName(arg[1]);
      // Tested before the empty name, or -p would be reported as unknown instead of getting the
      // explanation below. The attached text is not kept as a value, so a password typed there is
      // not repeated in the message.
      if (arg.rfind("-p", 0) == 0) name = "-p";
      else if (name.empty()) throw UsageError("unknown option " + arg.substr(0, 2));
      if (arg.size() > 2 && name != "-p") value = arg.substr(2);
    } else if (const auto equals = arg.find('='); equals != std::string::npos) {
      // Split at the first equals sign, so a value may contain more of them: "--table=a=b" names
      // the table a=b. The short forms do not split there: "-h=db1" gives the value "=db1".
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
    }
    // Stands before the checks on values, so that every spelling, with or without one, gets this
    // answer.
    if (name == "--password" || name == "-p")
      throw UsageError(name + " is not taken: a password on the command line is seen by every user of the "
                              "machine; set VARDELO_PASSWORD or answer the prompt");
    if (takesValue(name)) {
      if (!value) {
        // "--table --json" forgot the table's name; "--table=--x" names it.
        if (i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0) throw UsageError(name + " needs a value");
        // Moves the loop past the value, so that it is not read again as a workbook. Only a
        // leading "--" was refused above: "--table -x" names the table -x.
        value = args[++i];
      }
      // An empty value is refused in both spellings, "--table=" and an empty next argument. The
      // TLS checks after the loop rely on this: there, an empty file name means that the option
      // was not given.
      if (value->empty()) throw UsageError(name + " needs a value");
    } else if (value && name == "--set-aside") {
      if (value->empty()) throw UsageError(name + "= needs a file name");
    } else if (value) {
      throw UsageError(name + " takes no value");
    }

    // From here on, value is set for each name in takesValue(). The connection settings stay unset
    // when not given, so that the caller can tell a missing one from a chosen one.
    if (name == "--sheet") options.sheet = value;
    else if (name == "--table") options.table = value;
    else if (name == "--host") options.host = value;
    else if (name == "--port") options.port = portNumber(*value);
    else if (name == "--socket") options.socket = value;
    else if (name == "--database") options.database = value;
    else if (name == "--user") options.user = value;
    else if (name == "--ssl-ca") options.tls.caFile = *value;
    else if (name == "--ssl-capath") options.tls.caPath = *value;
    else if (name == "--ssl-cert") options.tls.certFile = *value;
    else if (name == "--ssl-key") options.tls.keyFile = *value;
    else if (name == "--ssl") ssl = true;
    else if (name == "--ssl-verify-server-cert") verify = true;
    else if (name == "--skip-ssl") skipSsl = true;
    else if (name == "--defaults-file") defaultsFile = value;
    else if (name == "--defaults-extra-file") extraFile = value;
    else if (name == "--no-defaults") noDefaults = true;
    else if (name == "--if-exists") {
      if (*value == "replace") options.ifExists = import::IfTableExists::Replace;
      else if (*value == "add") options.ifExists = import::IfTableExists::Add;
      else if (*value == "empty") options.ifExists = import::IfTableExists::Empty;
      else if (*value == "stop") options.ifExists = import::IfTableExists::Stop;
      else throw UsageError("--if-exists takes replace, add, empty or stop, not \"" + *value + "\"");
    } else if (name == "--types") {
      if (*value == "varchar") options.types = LoadOptions::Types::Varchar;
      else if (*value == "suggest") options.types = LoadOptions::Types::Suggest;
      else {
        // Any other word is a file name, so a file that is itself called suggest has to be given
        // as "./suggest". The file is not looked at here.
        options.types = LoadOptions::Types::File;
        options.typesFile = *value;
      }
    } else if (name == "--no-title") options.cellTitle = false;
    else if (name == "--convert-anyway") options.convertAnyway = true;
    else if (name == "--set-aside") {
      // A next argument that starts with even one dash is left as an option; a file of such a name
      // needs the form with "=". So "orders.xlsx --set-aside rest.xlsx" names the file, and
      // "orders.xlsx --set-aside --json" does not.
      options.setAside = true;
      // Its file is optional: the next argument is taken for it only once the workbook is
      // given, so that "--set-aside orders.xlsx" keeps naming the workbook.
      if (value) options.setAsideFile = *value;
      else if (workbookGiven && i + 1 < args.size() && !args[i + 1].starts_with('-')) options.setAsideFile = args[++i];
    }
    else if (name == "--json") options.json = true;
    else if (name == "--quiet") options.quiet = true;
    else if (name == "--help") options.help = true;
    else if (name == "--version") options.version = true;
    else throw UsageError("unknown option " + name);
  }
  // Help and version need no workbook, so options.workbook may be empty when either is set. The
  // checks for contradictions below still apply to them.
  if (!options.help && !options.version && !workbookGiven) throw UsageError("no workbook given");
  if (options.setAside && options.convertAnyway)
    throw UsageError("--set-aside and --convert-anyway contradict each other");

  using Mode = db::Connection::TlsOptions::Mode;
  const db::Connection::TlsOptions& tls = options.tls;
  // The list serves twice: each option in it contradicts --skip-ssl, and any one of them by itself
  // makes TLS required. Its order decides which contradiction is named first.
  const std::vector<std::pair<const char*, bool>> tlsOptions = {{"--ssl", ssl},
                                                                {"--ssl-verify-server-cert", verify},
                                                                {"--ssl-ca", !tls.caFile.empty()},
                                                                {"--ssl-capath", !tls.caPath.empty()},
                                                                {"--ssl-cert", !tls.certFile.empty()},
                                                                {"--ssl-key", !tls.keyFile.empty()}};
  for (const auto& [tlsOption, given] : tlsOptions)
    if (given && skipSsl) throw UsageError(std::string("--skip-ssl and ") + tlsOption + " contradict each other");
  // The two are unequal when exactly one file is missing; the message then names the option that
  // is absent.
  if (tls.certFile.empty() != tls.keyFile.empty())
    throw UsageError(tls.certFile.empty() ? "--ssl-key needs --ssl-cert" : "--ssl-cert needs --ssl-key");
  // Set ahead and taken back in the last branch, when no TLS option was given and the mode keeps
  // its default. --ssl-verify-server-cert is asked before the list, which contains it too and
  // would lower it to Required: --ssl-ca alone gives Required, both together VerifyServer.
  options.tlsModeGiven = true;
  if (skipSsl) options.tls.mode = Mode::Off;
  else if (verify) options.tls.mode = Mode::VerifyServer;
  else if (std::any_of(tlsOptions.begin(), tlsOptions.end(), [](const auto& o) { return o.second; }))
    options.tls.mode = Mode::Required;
  else options.tlsModeGiven = false;

  using Kind = db::OptionFileChoice::Kind;
  if (noDefaults && (defaultsFile || extraFile))
    throw UsageError(std::string("--no-defaults and ") + (defaultsFile ? "--defaults-file" : "--defaults-extra-file") +
                     " contradict each other");
  if (defaultsFile && extraFile) throw UsageError("--defaults-file reads one file only, not --defaults-extra-file too");
  // The checks above leave at most one of the three set, so these assignments cannot overwrite
  // each other. An extra file leaves the kind as it is, since it is read in addition to the usual
  // files.
  if (noDefaults) options.optionFiles.kind = Kind::None;
  if (defaultsFile) options.optionFiles = {Kind::Only, *defaultsFile};
  if (extraFile) options.optionFiles.extraFile = *extraFile;

  // Refused even when both name the same port: "--host db1:3307 --port 3307" is an error, "--host
  // db1 --port 3307" is not.
  if (options.port && options.host && options.host->find(':') != std::string::npos)
    throw UsageError("--port and --host " + *options.host + " both name a port");
  // The client takes the socket for localhost only; elsewhere it would be left unused, unsaid.
  if (options.socket && options.host && options.host->substr(0, options.host->find(':')) != "localhost")
    throw UsageError("--socket is for a server on this machine, but --host names " + *options.host);
  return options;
}

}  // namespace vardelo::tools
