/*
 * Turns the two conversion choices into main.ini text and back. Loading gives each missing or
 * unknown text its default, and saving takes its words from ifExistsWord, the same table
 * ifExistsOf searches, so what is saved reads back as the same choice.
 */
#include "settings/conversion_choices.h"

#include "settings/settings_file.h"

namespace vardelo::settings {

namespace {

constexpr const char* kIfExistsKey = "sIfExists";
constexpr const char* kCellTitleKey = "bCellTitle";

}  // namespace

const char* ifExistsWord(ConversionChoices::IfTableExists choice) {
  switch (choice) {
    case ConversionChoices::IfTableExists::Add: return "add";
    case ConversionChoices::IfTableExists::Stop: return "stop";
    case ConversionChoices::IfTableExists::Empty: return "empty";
    // Leaves the switch for the return below, which also answers for a value outside the
    // enumerators.
    case ConversionChoices::IfTableExists::Replace: break;
  }
  return "replace";
}

std::optional<ConversionChoices::IfTableExists> ifExistsOf(const std::string& word) {
  using Choice = ConversionChoices::IfTableExists;
  // A new enumerator has to join this list too, or its word reads as unknown. Case counts: "Add"
  // gives nullopt.
  for (const Choice choice : {Choice::Replace, Choice::Add, Choice::Stop, Choice::Empty})
    if (word == ifExistsWord(choice)) return choice;
  return std::nullopt;
}

ConversionChoices loadConversionChoices(const std::string& settingsPath) {
  const SettingsFile file(settingsPath);
  ConversionChoices choices;
  choices.ifExists = ifExistsOf(file.read(kIfExistsKey, "replace")).value_or(ConversionChoices::IfTableExists::Replace);
  // Only the exact text "0" turns titles off; "", "no" or "false" leave them on.
  choices.cellTitle = file.read(kCellTitleKey, "1") != "0";
  return choices;
}

void saveConversionChoices(const std::string& settingsPath, const ConversionChoices& choices) {
  SettingsFile(settingsPath).write({{kIfExistsKey, ifExistsWord(choices.ifExists)},
                                    {kCellTitleKey, choices.cellTitle ? "1" : "0"}});
}

}  // namespace vardelo::settings
