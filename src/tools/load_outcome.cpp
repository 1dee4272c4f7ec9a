#include "tools/load_outcome.h"

#include <QJsonValue>
#include <cmath>

namespace vardelo::tools {

namespace {

using Outcome = import::ConversionOutcome;

const char* outcomeWord(Outcome::Result result) {
  switch (result) {
    case Outcome::Result::Succeeded: return "stored";
    case Outcome::Result::Cancelled: return "cancelled";
    case Outcome::Result::Declined: return "misfits";
    case Outcome::Result::Stopped: return "stopped";
    case Outcome::Result::Failed: break;
  }
  return "failed";
}

}  // namespace

int exitStatus(const Outcome& outcome) {
  switch (outcome.result) {
    case Outcome::Result::Succeeded: return outcome.rowsSetAside > 0 ? kSetAside : kStored;
    case Outcome::Result::Cancelled: return kInterrupted;
    case Outcome::Result::Declined:
    case Outcome::Result::Stopped: return kStopped;
    case Outcome::Result::Failed: break;
  }
  // Every kind is named, so that a new one is not given a status by default: the compiler
  // says which is missing.
  switch (outcome.failure) {
    // Refused before the server is asked: the workbook, the fields, the table's name.
    case Outcome::Failure::Workbook:
    case Outcome::Failure::EmptySheet:
    case Outcome::Failure::FieldTypes:
    case Outcome::Failure::FieldNames:
    case Outcome::Failure::TableName:
    case Outcome::Failure::WorkbookChanged: return kUsage;
    // Stopped, as by values that do not fit: the table has no column for a field.
    case Outcome::Failure::MissingColumns: return kStopped;
    // The server, the link to it, another session, or anything else during the run.
    case Outcome::Failure::CreateRefused:
    case Outcome::Failure::Server:
    case Outcome::Failure::ConnectionLost:
    case Outcome::Failure::TableChanged:
    // A target the server says cannot take the rows all or nothing: a view, an engine
    // without transactions, a privilege the login lacks.
    case Outcome::Failure::NotATable:
    case Outcome::Failure::NoTransactions:
    case Outcome::Failure::Privilege:
    case Outcome::Failure::Program:
    // The workbook of rows set aside that could not be written (one that was there already is
    // refused as a usage error before the run).
    case Outcome::Failure::SetAsideFile:
    case Outcome::Failure::None: return kServer;
  }
  return kServer;
}

std::uint64_t rowsStored(const Outcome& outcome) { return outcome.tableChanged ? outcome.storedRows : 0; }

QJsonObject outcomeJson(const Outcome& outcome, double seconds, int status, const QString& message) {
  QJsonObject json;
  json["outcome"] = outcomeWord(outcome.result);
  json["table"] = QString::fromStdString(outcome.table);
  json["database"] = QString::fromStdString(outcome.database);
  // The counts and the warning are of the rows put into the table: a run that left it as it
  // was has none, whatever its side table had taken by then.
  json["rows_stored"] = static_cast<qint64>(rowsStored(outcome));
  json["rows_in_table"] = outcome.rowsInTable ? QJsonValue(static_cast<qint64>(*outcome.rowsInTable)) : QJsonValue();
  json["rows_set_aside"] = static_cast<qint64>(outcome.rowsSetAside);
  json["set_aside_file"] =
      outcome.setAsideFile.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(outcome.setAsideFile));
  json["changed_values"] = static_cast<qint64>(outcome.tableChanged ? outcome.changedValues : 0);
  if (outcome.firstWarning && outcome.tableChanged) {
    QJsonObject warning;
    warning["sheet_row"] = static_cast<qint64>(outcome.firstWarning->sheetRow);
    warning["field"] = QString::fromStdString(outcome.firstWarning->field);
    warning["message"] = QString::fromStdString(outcome.firstWarning->message);
    json["first_warning"] = warning;
  } else {
    json["first_warning"] = QJsonValue();
  }
  json["seconds"] = std::round(seconds * 1000) / 1000;
  json["exit_status"] = status;
  json["message"] = message.isEmpty() ? QJsonValue() : QJsonValue(message);
  return json;
}

}  // namespace vardelo::tools
