#pragma once
// The main window's size rules, as pure functions so that they can be checked by value.

namespace vardelo::app {

struct WindowLayout {
  int clientWidth = 0;
  int clientHeight = 0;
  int sqlPanelHeight = 0;           // the SQL text panel above the splitter
  bool splitterMovedBelow = false;  // the panel was raised to its minimum, the splitter put back below it
  bool operator==(const WindowLayout&) const = default;
};

inline constexpr int kMinClientWidth = 360;
inline constexpr int kMinClientHeight = 390;
inline constexpr int kMinSqlPanelHeight = 100;

// Fits a resized window, each step reading what the one before left: a panel lower than
// kMinSqlPanelHeight is raised to it; a panel that leaves less than 90 pixels below it is
// made 100 pixels lower than the client area asked for; then the client area is held at its
// minimum height and width. The panel thus follows the height asked for, not the held one.
WindowLayout applyResizeRules(WindowLayout layout);

// The splitter accepts a proposed panel height only above 110, so the panel never collapses.
bool sqlSplitterAccepts(int proposedSize);

}  // namespace vardelo::app
