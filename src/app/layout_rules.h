#pragma once
// The main window's size rules, as pure functions so that they can be checked by value.

namespace vardelo::app {

struct WindowLayout {
  int clientWidth = 0;
  int clientHeight = 0;
  int sqlPanelHeight = 0;           // the SQL text panel above the splitter
  bool splitterMovedBelow = false;  // rule 1 put the splitter back below the panel
  bool operator==(const WindowLayout&) const = default;
};

inline constexpr int kMinClientWidth = 360;
inline constexpr int kMinClientHeight = 390;
inline constexpr int kMinSqlPanelHeight = 100;

// Applies the four resize rules in order, each reading the values the previous one left.
WindowLayout applyResizeRules(WindowLayout layout);

// The splitter accepts a proposed panel height only above 110, so the panel never collapses.
bool sqlSplitterAccepts(int proposedSize);

}  // namespace vardelo::app
