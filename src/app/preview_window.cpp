/*
 * Builds a read-only dialog from a finished sheet preview: a summary sentence, a table of the
 * sampled rows and a Close button. The constructor copies what it shows into widgets, so neither
 * argument is needed afterwards. Table columns come from the column list and cells from the
 * preview, matched by position.
 */
#include "app/preview_window.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace vardelo::app {

QString previewSummary(const import::SheetPreview& preview) {
  const QString shown = QStringLiteral("The first %1 of %2 rows, as they would be sent. ")
                            .arg(preview.rows.size())
                            .arg(preview.rowsInSheet);
  // unfitCount covers the whole sheet while the table holds only its first rows, so the count may
  // exceed the marked cells; the wording below allows for that.
  if (preview.unfitCount == 0) return shown + QStringLiteral("Every value fits its field's type.");
  return shown + (preview.unfitCount == 1
                      ? QStringLiteral("1 value in the sheet does not fit its field's type; it is marked if shown.")
                      : QStringLiteral("%1 values in the sheet do not fit their fields' types; those shown are marked.")
                            .arg(preview.unfitCount));
}

PreviewWindow::PreviewWindow(const import::SheetPreview& preview, const std::vector<import::TableColumn>& columns,
                             QWidget* parent)
    : QDialog(parent) {
  setObjectName("previewWindow");
  setWindowTitle("Preview");
  setAccessibleName("Preview");
  resize(640, 420);
  auto* layout = new QVBoxLayout(this);
  summaryLabel = new QLabel(previewSummary(preview), this);
  summaryLabel->setWordWrap(true);
  summaryLabel->setTextFormat(Qt::PlainText);
  layout->addWidget(summaryLabel);
  // The loops below index preview.rows[r][k] by these two sizes, so each preview row must hold at
  // least as many cells as there are columns.
  rowsTable = new QTableWidget(static_cast<int>(preview.rows.size()), static_cast<int>(columns.size()), this);
  rowsTable->setAccessibleName("Preview rows");
  rowsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  QStringList headers;
  for (const import::TableColumn& c : columns)
    headers << QString::fromStdString(c.name) + '\n' + QString::fromStdString(c.type.sql());
  rowsTable->setHorizontalHeaderLabels(headers);
  QStringList rowNames;
  // Rows are labelled with the numbers in sheetRows, matched by position, instead of the table's
  // own count from 1.
  for (std::uint32_t row : preview.sheetRows) rowNames << QString::number(row);
  rowsTable->setVerticalHeaderLabels(rowNames);
  for (int r = 0; r < rowsTable->rowCount(); ++r) {
    for (int k = 0; k < rowsTable->columnCount(); ++k) {
      const import::PreviewCell& cell = preview.rows[r][k];
      auto* item = new QTableWidgetItem(cell.null ? QStringLiteral("NULL") : QString::fromStdString(cell.text));
      // Italics tell a null from a cell whose text happens to be NULL.
      if (cell.null) {
        QFont italic = item->font();
        italic.setItalic(true);
        item->setFont(italic);
      }
      if (!cell.unfitReason.empty()) {
        // Marked by colour and in words, so that it is found without the colour too.
        item->setBackground(QColor(255, 205, 205));
        item->setToolTip(QString::fromStdString(cell.unfitReason));
        item->setData(Qt::AccessibleDescriptionRole, QStringLiteral("does not fit: ") +
                                                         QString::fromStdString(cell.unfitReason));
      }
      // The table takes ownership of the item.
      rowsTable->setItem(r, k, item);
    }
  }
  layout->addWidget(rowsTable, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // Close has the reject role, so a click arrives as rejected().
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

}  // namespace vardelo::app
