#include <gtest/gtest.h>

#include "app/error_box.h"
#include "app/layout_rules.h"

using vardelo::app::WindowLayout;

TEST(ResizeRules, TableOfSizes) {
  struct Case {
    WindowLayout before;
    WindowLayout after;
  };
  const std::vector<Case> cases = {
      // Design size: nothing changes.
      {{364, 495, 240}, {364, 495, 240}},
      // Shrunk to the minimum client area with the design panel: 240 + 90 < 390.
      {{360, 390, 240}, {360, 390, 240}},
      // Dragged below the minimum snaps back; the panel was fitted to the 300 asked for first.
      {{200, 300, 240}, {360, 390, 200}},
      // A 350 pixel panel and a client height of 420: 420 < 440, so 420 - 100.
      {{500, 420, 350}, {500, 420, 320}},
      // Exactly panel + 90 keeps the panel.
      {{500, 440, 350}, {500, 440, 350}},
      // A panel below 100 is raised to 100 and the splitter put back below it.
      {{400, 500, 80}, {400, 500, 100, true}},
      // Widening and heightening are not limited.
      {{2000, 1500, 240}, {2000, 1500, 240}},
  };
  for (const Case& c : cases) {
    const WindowLayout got = vardelo::app::applyResizeRules(c.before);
    EXPECT_EQ(got, c.after) << "before " << c.before.clientWidth << "x" << c.before.clientHeight << " panel "
                            << c.before.sqlPanelHeight << " -> got " << got.clientWidth << "x" << got.clientHeight
                            << " panel " << got.sqlPanelHeight;
  }
}

TEST(SplitterRule, AcceptsOnlyAbove110) {
  EXPECT_FALSE(vardelo::app::sqlSplitterAccepts(-5));
  EXPECT_FALSE(vardelo::app::sqlSplitterAccepts(100));
  EXPECT_FALSE(vardelo::app::sqlSplitterAccepts(110));
  EXPECT_TRUE(vardelo::app::sqlSplitterAccepts(111));
}

TEST(DefaultErrorBox, FullStopAfterLettersDigitsAndColons) {
  const std::vector<std::pair<QString, QString>> cases = {
      {"Cannot connect to SQL server", "Cannot connect to SQL server."},
      {"value 42", "value 42."},
      {"SQL Error:", "SQL Error:."},
      {"(done)", "(done)"},
      {"User abort!", "User abort!"},
      {"Ends with a stop.", "Ends with a stop."},
      {"trailing blank ", "trailing blank "},
      {"", ""},
      {"Grüße", "Grüße."},  // a UTF-8 lead byte sorts after "."
  };
  for (const auto& [message, shown] : cases)
    EXPECT_EQ(vardelo::app::defaultErrorText(message), shown) << message.toStdString();
}
