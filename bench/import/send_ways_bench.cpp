// Sends the same rows (a row number LUP and 8 columns like the conversion benchmark's sheet)
// into a table in several ways and prints how each compares with one LOAD DATA LOCAL INFILE
// of all the rows: the pipelined multi-row inserts the conversion makes today, the binary
// protocol with arrays of parameters, and LOAD DATA fed from memory in transactions of about
// 1 MiB. Every way starts from the same rows in memory, so making its statements, binds or
// text is counted; the table is made anew before each of its 3 runs, and the median is shown.
//
// usage: send_ways_bench [ROWS [WAYS]]
//   ROWS: 60000 when not given; WAYS: the digits of the ways to run, all (1234) when not given.
#include <errmsg.h>
#include <mysql.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kColumns = 9;
constexpr const char* kTable = "send_ways";

enum class Kind { Int, Double, Date, DateTime, Text };

// The typed table's columns; the table of strings has a VARCHAR(250) for every one but LUP.
struct Column {
  const char* name;
  Kind kind;
  const char* type;
};
constexpr Column kTableColumns[kColumns] = {
    {"LUP", Kind::Int, "INT"},
    {"Id", Kind::Int, "INT"},
    {"Name", Kind::Text, "VARCHAR(250)"},
    {"City", Kind::Text, "VARCHAR(250)"},
    {"Amount", Kind::Int, "INT"},
    {"Price", Kind::Double, "DOUBLE"},
    {"Ordered", Kind::Date, "DATE"},
    {"Shipped", Kind::DateTime, "DATETIME"},
    {"Note", Kind::Text, "VARCHAR(250)"},
};

// A sheet row twice over: each value's text, as the sheet shows it, and the typed values a
// typed bind sends.
struct Row {
  std::string text[kColumns];
  int lup, id, amount;
  double price;
  MYSQL_TIME ordered, shipped;
};
using Rows = std::vector<Row>;

unsigned long long warningsSeen = 0;  // by the data statements of the run being timed

[[noreturn]] void fail(const std::string& what, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", what.c_str(), message.c_str());
  std::exit(1);
}

void run(MYSQL* mysql, const std::string& sql) {
  if (mysql_real_query(mysql, sql.data(), sql.size()) != 0) fail(sql.substr(0, 80), mysql_error(mysql));
}

void expectStored(const std::string& what, unsigned long long stored, std::size_t rows) {
  if (stored != rows) fail(what, "stored " + std::to_string(stored) + " rows of " + std::to_string(rows));
}

MYSQL_TIME timeValue(int year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                     enum_mysql_timestamp_type type) {
  MYSQL_TIME t{};
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.time_type = type;
  return t;
}

Rows makeRows(int count) {
  using namespace std::chrono;
  static const char* const cities[] = {"Lisboa", "Zürich", "Kraków", "Oslo", "Nagoya", "Québec", "Austin"};
  Rows rows(count);
  char buffer[64];
  for (int r = 1; r <= count; ++r) {
    Row& row = rows[r - 1];
    row.lup = row.id = r;
    row.amount = r * 37 % 1000;
    row.price = static_cast<long long>(r) * 7919 % 100000 / 100.0;
    const year_month_day day{sys_days{2020y / January / 1} + days{r % 2000}};
    row.ordered = timeValue(int(day.year()), unsigned(day.month()), unsigned(day.day()), 0, 0, MYSQL_TIMESTAMP_DATE);
    const auto stamp = sys_days{2021y / January / 1} + minutes{r * 13};
    const year_month_day shipDay{floor<days>(stamp)};
    const hh_mm_ss clock{stamp - floor<days>(stamp)};
    row.shipped = timeValue(int(shipDay.year()), unsigned(shipDay.month()), unsigned(shipDay.day()),
                            clock.hours().count(), clock.minutes().count(), MYSQL_TIMESTAMP_DATETIME);

    row.text[0] = row.text[1] = std::to_string(r);
    std::snprintf(buffer, sizeof buffer, "Customer %06d", r);
    row.text[2] = buffer;
    row.text[3] = cities[r % 7];
    row.text[4] = std::to_string(row.amount);
    std::snprintf(buffer, sizeof buffer, "%.2f", row.price);
    row.text[5] = buffer;
    std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u", row.ordered.year, row.ordered.month, row.ordered.day);
    row.text[6] = buffer;
    const MYSQL_TIME& s = row.shipped;
    std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u %02u:%02u:00", s.year, s.month, s.day, s.hour, s.minute);
    row.text[7] = buffer;
    if (r % 5 == 0) row.text[8] = "note " + std::to_string(r % 97) + " with 'quotes' and \\ back";
  }
  return rows;
}

std::string columnList() {
  std::string list;
  for (const Column& c : kTableColumns) list += std::string(list.empty() ? "" : ", ") + c.name;
  return list;
}

void createTable(MYSQL* mysql, bool typed) {
  run(mysql, std::string("drop table if exists ") + kTable);
  std::string sql = std::string("create table ") + kTable + " (LUP INT NOT NULL PRIMARY KEY";
  for (int c = 1; c < kColumns; ++c)
    sql += std::string(", ") + kTableColumns[c].name + " " + (typed ? kTableColumns[c].type : "VARCHAR(250)");
  run(mysql, sql + ") engine=InnoDB default character set utf8mb4");
}

// (1) As the conversion sends its groups: the next statement is made while the server works
// on the one before, whose answer is read only then.
void textInserts(MYSQL* mysql, const Rows& rows) {
  constexpr std::size_t kGroup = 500;
  const std::string head = std::string("insert into ") + kTable + " (" + columnList() + ") values ";
  std::string sql, escaped;
  std::size_t inFlight = 0;
  for (std::size_t first = 0; first < rows.size(); first += kGroup) {
    const std::size_t end = std::min(rows.size(), first + kGroup);
    sql = head;
    for (std::size_t r = first; r < end; ++r) {
      sql += r == first ? "(" : ",(";
      sql += rows[r].text[0];
      for (int c = 1; c < kColumns; ++c) {
        const std::string& value = rows[r].text[c];
        escaped.resize(2 * value.size() + 1);
        sql += ",'";
        sql.append(escaped.data(), mysql_real_escape_string(mysql, escaped.data(), value.data(), value.size()));
        sql += '\'';
      }
      sql += ')';
    }
    if (inFlight) {
      if (mysql_read_query_result(mysql) != 0) fail("insert", mysql_error(mysql));
      warningsSeen += mysql_warning_count(mysql);
      expectStored("insert", mysql_affected_rows(mysql), inFlight);
    }
    if (mysql_send_query(mysql, sql.data(), sql.size()) != 0) fail("insert", mysql_error(mysql));
    inFlight = end - first;
  }
  if (mysql_read_query_result(mysql) != 0) fail("insert", mysql_error(mysql));
  warningsSeen += mysql_warning_count(mysql);
  expectStored("insert", mysql_affected_rows(mysql), inFlight);
}

// One column's values for a group, bound column-wise: numbers as arrays of their values,
// strings and dates as arrays of pointers (the client library walks a date array by
// pointer, not by MYSQL_TIME), strings with an array of lengths too.
struct BoundColumn {
  std::vector<const char*> texts;
  std::vector<unsigned long> lengths;
  std::vector<int> ints;
  std::vector<double> doubles;
  std::vector<const MYSQL_TIME*> times;
};

// (2) One prepared insert executed with arrays of parameters, a group per execution.
void arrayBinds(MYSQL* mysql, const Rows& rows, std::size_t group, bool typed) {
  MYSQL_STMT* stmt = mysql_stmt_init(mysql);
  if (!stmt) fail("statement", mysql_error(mysql));
  const std::string sql =
      std::string("insert into ") + kTable + " (" + columnList() + ") values (?, ?, ?, ?, ?, ?, ?, ?, ?)";
  if (mysql_stmt_prepare(stmt, sql.data(), sql.size()) != 0) fail("prepare", mysql_stmt_error(stmt));

  BoundColumn columns[kColumns];
  MYSQL_BIND binds[kColumns] = {};
  for (int c = 0; c < kColumns; ++c) {
    BoundColumn& column = columns[c];
    MYSQL_BIND& bind = binds[c];
    switch (typed ? kTableColumns[c].kind : Kind::Text) {
      case Kind::Text:
        column.texts.resize(group);
        column.lengths.resize(group);
        bind.buffer_type = MYSQL_TYPE_STRING;
        bind.buffer = column.texts.data();
        bind.length = column.lengths.data();
        break;
      case Kind::Int:
        column.ints.resize(group);
        bind.buffer_type = MYSQL_TYPE_LONG;
        bind.buffer = column.ints.data();
        break;
      case Kind::Double:
        column.doubles.resize(group);
        bind.buffer_type = MYSQL_TYPE_DOUBLE;
        bind.buffer = column.doubles.data();
        break;
      case Kind::Date:
      case Kind::DateTime:
        column.times.resize(group);
        bind.buffer_type = kTableColumns[c].kind == Kind::Date ? MYSQL_TYPE_DATE : MYSQL_TYPE_DATETIME;
        bind.buffer = column.times.data();
        break;
    }
  }

  for (std::size_t first = 0; first < rows.size(); first += group) {
    const unsigned int count = std::min(rows.size() - first, group);
    for (unsigned int i = 0; i < count; ++i) {
      const Row& row = rows[first + i];
      for (int c = 0; c < kColumns; ++c) {
        BoundColumn& column = columns[c];
        if (!typed || kTableColumns[c].kind == Kind::Text) {
          column.texts[i] = row.text[c].data();
          column.lengths[i] = row.text[c].size();
        }
      }
      if (typed) {
        columns[0].ints[i] = row.lup;
        columns[1].ints[i] = row.id;
        columns[4].ints[i] = row.amount;
        columns[5].doubles[i] = row.price;
        columns[6].times[i] = &row.ordered;
        columns[7].times[i] = &row.shipped;
      }
    }
    if (mysql_stmt_attr_set(stmt, STMT_ATTR_ARRAY_SIZE, &count) != 0) fail("array size", mysql_stmt_error(stmt));
    if (mysql_stmt_bind_param(stmt, binds) != 0) fail("bind", mysql_stmt_error(stmt));
    if (mysql_stmt_execute(stmt) != 0) fail("execute", mysql_stmt_error(stmt));
    warningsSeen += mysql_stmt_warning_count(stmt);
    expectStored("execute", mysql_stmt_affected_rows(stmt), count);
  }
  if (mysql_stmt_close(stmt) != 0) fail("close", mysql_error(mysql));
}

// LOAD DATA's text: tab-separated, with its default escapes. No value here is NULL, which
// would be \N.
void appendTsvRow(std::string& out, const Row& row) {
  for (int c = 0; c < kColumns; ++c) {
    if (c > 0) out += '\t';
    for (char ch : row.text[c]) {
      switch (ch) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\\': out += "\\\\"; break;
        default: out += ch;
      }
    }
  }
  out += '\n';
}

// What the client sends when the server asks for the "file": the text in memory, whatever
// name the server asks for.
struct InfileSource {
  const std::string* text;
  std::size_t sent;
};

int infileInit(void** state, const char*, void* source) {
  static_cast<InfileSource*>(source)->sent = 0;
  *state = source;
  return 0;
}

int infileRead(void* state, char* buffer, unsigned int size) {
  auto* source = static_cast<InfileSource*>(state);
  const std::size_t n = std::min<std::size_t>(size, source->text->size() - source->sent);
  std::memcpy(buffer, source->text->data() + source->sent, n);
  source->sent += n;
  return static_cast<int>(n);
}

void infileEnd(void*) {}

int infileError(void*, char* message, unsigned int size) {
  std::snprintf(message, size, "the rows in memory could not be read");
  return CR_UNKNOWN_ERROR;
}

void loadFromMemory(MYSQL* mysql, const std::string& text, std::size_t rows) {
  static const std::string load = std::string("load data local infile 'rows' into table ") + kTable +
                                  " character set utf8mb4 fields terminated by '\\t' escaped by '\\\\'"
                                  " lines terminated by '\\n' (" +
                                  columnList() + ")";
  InfileSource source{&text, 0};
  mysql_set_local_infile_handler(mysql, infileInit, infileRead, infileEnd, infileError, &source);
  run(mysql, load);
  warningsSeen += mysql_warning_count(mysql);
  expectStored("load data", mysql_affected_rows(mysql), rows);
}

// (3) LOAD DATA of about 1 MiB of rows at a time, each in a transaction of its own.
void loadDataGroups(MYSQL* mysql, const Rows& rows) {
  constexpr std::size_t kGroupBytes = 1 << 20;
  std::string text;
  std::size_t count = 0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    appendTsvRow(text, rows[r]);
    ++count;
    if (text.size() >= kGroupBytes || r + 1 == rows.size()) {
      run(mysql, "start transaction");
      loadFromMemory(mysql, text, count);
      run(mysql, "commit");
      text.clear();
      count = 0;
    }
  }
}

// (4) The reference: all rows in one LOAD DATA.
void loadDataWhole(MYSQL* mysql, const Rows& rows) {
  std::string text;
  for (const Row& row : rows) appendTsvRow(text, row);
  loadFromMemory(mysql, text, rows.size());
}

struct Way {
  char digit;
  const char* name;
  bool typed;
  void (*send)(MYSQL*, const Rows&);
};

// The reference first: the others are measured against it.
const Way kWays[] = {
    {'4', "LOAD DATA, all rows in one statement", false, loadDataWhole},
    {'1', "text inserts of 500, pipelined", false, textInserts},
    {'2', "array binds of 500, strings", false, [](MYSQL* m, const Rows& r) { arrayBinds(m, r, 500, false); }},
    {'2', "array binds of 5000, strings", false, [](MYSQL* m, const Rows& r) { arrayBinds(m, r, 5000, false); }},
    {'2', "array binds of 500, typed", true, [](MYSQL* m, const Rows& r) { arrayBinds(m, r, 500, true); }},
    {'2', "array binds of 5000, typed", true, [](MYSQL* m, const Rows& r) { arrayBinds(m, r, 5000, true); }},
    {'3', "LOAD DATA of 1 MiB a transaction, strings", false, loadDataGroups},
    {'3', "LOAD DATA of 1 MiB a transaction, typed", true, loadDataGroups},
};

// What a way left in the table, for comparing the ways that fill the same kind of table.
unsigned long long storedChecksum(MYSQL* mysql, std::size_t rows) {
  run(mysql, "select count(*), coalesce(sum(crc32(concat_ws(0x1f, " + columnList() + "))), 0) from " + kTable);
  MYSQL_RES* result = mysql_store_result(mysql);
  if (!result) fail("checksum", mysql_error(mysql));
  MYSQL_ROW row = mysql_fetch_row(result);
  const unsigned long long count = std::strtoull(row[0], nullptr, 10), sum = std::strtoull(row[1], nullptr, 10);
  mysql_free_result(result);
  expectStored("checksum", count, rows);
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  const int rowCount = argc > 1 ? std::atoi(argv[1]) : 60000;
  const std::string selected = argc > 2 ? argv[2] : "1234";
  if (rowCount < 1) {
    std::fprintf(stderr, "usage: send_ways_bench [ROWS [WAYS]]\n");
    return 2;
  }
  auto env = [](const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return std::string(v ? v : fallback);
  };
  const std::string host = env("VARDELO_TEST_DB_HOST", "127.0.0.1"), user = env("VARDELO_TEST_DB_USER", "root"),
                    password = env("VARDELO_TEST_DB_PASSWORD", ""), database = env("VARDELO_TEST_DB_NAME", "test");
  const unsigned int port = std::stoi(env("VARDELO_TEST_DB_PORT", "3306"));

  MYSQL* mysql = mysql_init(nullptr);
  if (!mysql) fail("init", "out of memory");
  const unsigned int localInfile = 1;
  if (mysql_options(mysql, MYSQL_OPT_LOCAL_INFILE, &localInfile) != 0 ||
      mysql_options(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4") != 0)
    fail("options", mysql_error(mysql));
  if (!mysql_real_connect(mysql, host.c_str(), user.c_str(), password.c_str(), database.c_str(), port, nullptr, 0))
    fail("connect", mysql_error(mysql));

  const Rows rows = makeRows(rowCount);
  std::printf("rows: %d x 8 columns and LUP, median of 3 runs each\n", rowCount);
  double reference = 0;
  std::optional<unsigned long long> checksums[2];  // of the string table and of the typed one
  for (const Way& way : kWays) {
    if (way.digit != '4' && selected.find(way.digit) == std::string::npos) continue;
    double times[3];
    for (double& time : times) {
      createTable(mysql, way.typed);
      warningsSeen = 0;
      const auto start = std::chrono::steady_clock::now();
      way.send(mysql, rows);
      time = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const unsigned long long sum = storedChecksum(mysql, rows.size());
      std::optional<unsigned long long>& expected = checksums[way.typed];
      if (expected && *expected != sum) fail(way.name, "stored other values than the ways before it");
      expected = sum;
    }
    std::sort(times, times + 3);
    const double seconds = times[1];
    if (way.digit == '4') reference = seconds;
    std::printf("(%c) %-44s %8.3f s %9.0f rows/s %7.3f of (4)  %llu warnings\n", way.digit, way.name, seconds,
                rowCount / seconds, reference / seconds, warningsSeen);
    std::fflush(stdout);
  }
  run(mysql, std::string("drop table ") + kTable);
  mysql_close(mysql);
  return 0;
}
