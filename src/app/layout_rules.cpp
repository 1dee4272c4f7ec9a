/*
 * Corrects a resized window's sizes by value and vets proposed splitter positions; the caller
 * applies whatever changed.
 */
#include "app/layout_rules.h"

namespace vardelo::app {

WindowLayout applyResizeRules(WindowLayout layout) {
  layout.splitterMovedBelow = false;
  if (layout.sqlPanelHeight < kMinSqlPanelHeight) {
    layout.sqlPanelHeight = kMinSqlPanelHeight;
    layout.splitterMovedBelow = true;
  }
  // A height of 300 with a panel of 240 gives a panel of 200, before the height rises to 390.
  if (layout.clientHeight < layout.sqlPanelHeight + 90) layout.sqlPanelHeight = layout.clientHeight - 100;
  if (layout.clientHeight < kMinClientHeight) layout.clientHeight = kMinClientHeight;
  if (layout.clientWidth < kMinClientWidth) layout.clientWidth = kMinClientWidth;
  return layout;
}

bool sqlSplitterAccepts(int proposedSize) { return proposedSize > 110; }

}  // namespace vardelo::app
