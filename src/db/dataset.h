#pragma once
// What readers of a query result (the result grid, the sheet export) see of it: fields, a
// cursor over the rows, and the suspension of the controls that show the current row.

#include <cstdint>
#include <optional>
#include <string>

namespace vardelo::db {

enum class FieldKind {
  Unknown,
  SmallInt,
  Integer,
  Word,
  LargeInt,
  AutoIncrement,
  Decimal,
  Float,
  Currency,
  Boolean,
  String,
  Text,
  FormattedText,
  Blob,
  Date,
  Time,
  DateTime,
};

struct FieldDef {
  std::string name;          // unique among the result's fields (case-insensitively)
  std::string displayLabel;  // empty: the name is the label
  FieldKind type = FieldKind::Unknown;
  // The grid shows the value as the server sent it: exact decimals, unsigned 64-bit
  // integers and fractions of a second, which a double or the locale's forms would lose.
  bool shownAsSent = false;
  const std::string& label() const { return displayLabel.empty() ? name : displayLabel; }
};

// One value of the current row: std::nullopt for NULL, else the bytes the server sent in
// its text protocol (e.g. "42", "3.5", "2024-01-31", "12:00:00", "2024-01-31 00:00:00").
using RawValue = std::optional<std::string>;

class Dataset {
 public:
  virtual ~Dataset() = default;
  virtual bool active() const = 0;
  virtual int fieldCount() const = 0;
  virtual const FieldDef& field(int index) const = 0;  // index from 0
  virtual RawValue value(int index) const = 0;         // of the current row
  // Number of result rows, all of them: reads every row not read yet. Throws on failure.
  virtual std::int64_t recordCount() = 0;
  // Reads up to `count` rows not read yet, without showing them in the controls, so that a
  // long result can be read a part at a time; returns how many came (0 once every row is
  // read). Throws on failure.
  virtual std::int64_t readAhead(std::int64_t count) = 0;
  virtual void first() = 0;
  virtual void next() = 0;  // past the last row sets eof(); throws when reading fails
  virtual bool eof() const = 0;
  // Reading the rows failed part way (the connection dropped): the rows at hand are not the
  // whole result.
  virtual bool readFailed() const { return false; }
  // Nested; the last enable shows the current row again in the controls.
  virtual void disableControls() = 0;
  virtual void enableControls() = 0;
};

}  // namespace vardelo::db
