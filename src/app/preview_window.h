#pragma once
// "Preview": the first rows of the sheet as the table will hold them, misfits marked.

#include <QDialog>

#include "import/sheet_preview.h"

class QLabel;
class QTableWidget;

namespace vardelo::app {

class PreviewWindow : public QDialog {
  Q_OBJECT
 public:
  PreviewWindow(const import::SheetPreview& preview, const std::vector<import::TableColumn>& columns,
                QWidget* parent = nullptr);

  QLabel* summaryLabel;
  QTableWidget* rowsTable;
};

// The summary line above the rows.
QString previewSummary(const import::SheetPreview& preview);

}  // namespace vardelo::app
