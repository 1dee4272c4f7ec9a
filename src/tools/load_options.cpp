#include "tools/load_options.h"

namespace vardelo::tools {

namespace {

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
  --host H[:PORT]           the server (default: sHost of main.ini, else localhost)
  --database D              the database (default: sdb of main.ini, else test)
  --user U                  the user (default: suser of main.ini, else root)
  --json                    print the outcome as one JSON object
  --quiet                   no progress line
  --help                    print this help

The password comes from VARDELO_PASSWORD, else the desktop keyring entry the window keeps,
else a prompt when standard input is a terminal; it is never taken from the command line.

Exit status: 0 stored; 1 stopped by values that do not fit, a field the table lacks or
--if-exists stop; 2 usage error, or a workbook, sheet, type or name refused before the server
is asked; 3 server error; 130 interrupted (the table is kept as it was).
)";

bool takesValue(const std::string& name) {
  return name == "--sheet" || name == "--table" || name == "--if-exists" || name == "--types" ||
         name == "--host" || name == "--database" || name == "--user";
}

}  // namespace

const char* loadHelpText() { return kHelp; }

LoadOptions parseLoadOptions(const std::vector<std::string>& args) {
  LoadOptions options;
  bool workbookGiven = false;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      if (workbookGiven) throw UsageError("one workbook only: \"" + options.workbook + "\" and \"" + arg + "\"");
      options.workbook = arg;
      workbookGiven = true;
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> value;
    if (const auto equals = arg.find('='); equals != std::string::npos) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
    }
    if (name == "--password" || name == "-p")
      throw UsageError(name + " is not taken: a password on the command line is seen by every user of the "
                              "machine; set VARDELO_PASSWORD or answer the prompt");
    if (takesValue(name)) {
      if (!value) {
        // "--table --json" forgot the table's name; "--table=--x" names it.
        if (i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0) throw UsageError(name + " needs a value");
        value = args[++i];
      }
      if (value->empty()) throw UsageError(name + " needs a value");
    } else if (value) {
      throw UsageError(name + " takes no value");
    }

    if (name == "--sheet") options.sheet = value;
    else if (name == "--table") options.table = value;
    else if (name == "--host") options.host = value;
    else if (name == "--database") options.database = value;
    else if (name == "--user") options.user = value;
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
        options.types = LoadOptions::Types::File;
        options.typesFile = *value;
      }
    } else if (name == "--no-title") options.cellTitle = false;
    else if (name == "--convert-anyway") options.convertAnyway = true;
    else if (name == "--json") options.json = true;
    else if (name == "--quiet") options.quiet = true;
    else if (name == "--help") options.help = true;
    else throw UsageError("unknown option " + name);
  }
  if (!options.help && !workbookGiven) throw UsageError("no workbook given");
  return options;
}

}  // namespace vardelo::tools
