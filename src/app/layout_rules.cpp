#include "layout_rules.h"

namespace vardelo::app {

WindowLayout applyResizeRules(WindowLayout layout) {
  layout.splitterMovedBelow = false;
  if (layout.panel1Height < kMinPanel1Height) {
    layout.panel1Height = kMinPanel1Height;
    layout.splitterMovedBelow = true;
  }
  if (layout.clientHeight < layout.panel1Height + 90) layout.panel1Height = layout.clientHeight - 100;
  if (layout.clientHeight < kMinClientHeight) layout.clientHeight = kMinClientHeight;
  if (layout.clientWidth < kMinClientWidth) layout.clientWidth = kMinClientWidth;
  return layout;
}

bool Splitter1CanResize(int proposedSize) { return proposedSize > 110; }

}  // namespace vardelo::app
