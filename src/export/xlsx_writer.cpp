/*
 * Writes labels and records into one sheet named "Result". The sink plays two parts: as RecordSink
 * it receives whole rows, and as CellTarget it passes itself to placeCells to receive single
 * cells. The cell methods take no row, so header() and record() must set row_ before a cell is
 * written.
 */
#include "export/xlsx_writer.h"

#include <QLocale>

#include <memory>

namespace vardelo::exporting {
namespace {

class XlsxSink final : public RecordSink, private CellTarget {
 public:
  explicit XlsxSink(const std::string& fileName) : sheet_(fileName, "Result"), locale_(QLocale::system()) {}

  void header(const std::vector<std::string>& labels) override {
    // Labels take row 0 and record() uses its row number unchanged, so a record numbered 0 would
    // land on the labels.
    row_ = 0;
    for (std::size_t c = 0; c < labels.size(); ++c) text(c, labels[c]);
  }

  void record(std::int64_t row, const std::vector<db::FieldKind>& kinds, const db::Dataset& dataset) override {
    if (row % 1024 == 0) sheet_.checkRowFile();
    row_ = row;
    placeCells(kinds, dataset, locale_, *this);
  }

  // A double holds every integer exactly only up to 2^53: 9007199254740993 would become
  // 9007199254740992.
  void integer(std::size_t column, std::int64_t value) override { number(column, double(value)); }
  void number(std::size_t column, double value) override { sheet_.number(row_, column, value); }
  void serial(std::size_t column, CellKind kind, double value) override {
    using Style = XlsxSheetFile::Style;
    sheet_.number(row_, column, value,
                  kind == CellKind::Date ? Style::Date : kind == CellKind::Time ? Style::Time : Style::DateTime);
  }
  void text(std::size_t column, std::string value) override {
    if (sheet_.text(row_, column, std::move(value))) ++alteredCells_;
  }
  void emptyCell(std::size_t column) override { sheet_.blank(row_, column); }

  void complete() override { sheet_.complete(); }
  void commit() override { sheet_.commit(); }

  std::int64_t alteredCells() const override { return alteredCells_; }

 private:
  XlsxSheetFile sheet_;
  const QLocale locale_;
  std::int64_t row_ = 0;  // the row being written
  std::int64_t alteredCells_ = 0;
};

}  // namespace

std::unique_ptr<ExportWalk> workbookExportWalk(db::Dataset* dataset, ExportHooks hooks, const std::string& fileName,
                                               ExportWalk::RecordFilter acceptRecord) {
  // An empty file name is turned into a null dataset, so both cases end the walk the same way.
  return std::make_unique<ExportWalk>(
      fileName.empty() ? nullptr : dataset, std::move(hooks),
      ExportFormatLimits{kMaxXlsxRecords, "an Excel workbook sheet"},
      [fileName] { return std::make_unique<XlsxSink>(fileName); }, std::move(acceptRecord));
}

}  // namespace vardelo::exporting
