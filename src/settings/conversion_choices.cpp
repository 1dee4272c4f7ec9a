#include "settings/conversion_choices.h"

#include "settings/settings_file.h"

namespace vardelo::settings {

namespace {

constexpr const char* kIfExistsKey = "sIfExists";
constexpr const char* kCellTitleKey = "bCellTitle";

const char* ifExistsWord(ConversionChoices::IfTableExists choice) {
  switch (choice) {
    case ConversionChoices::IfTableExists::Add: return "add";
    case ConversionChoices::IfTableExists::Stop: return "stop";
    case ConversionChoices::IfTableExists::Empty: return "empty";
    case ConversionChoices::IfTableExists::Replace: break;
  }
  return "replace";
}

}  // namespace

ConversionChoices loadConversionChoices(const std::string& settingsPath) {
  const SettingsFile file(settingsPath);
  ConversionChoices choices;
  const std::string ifExists = file.read(kIfExistsKey, "replace");
  if (ifExists == "add") choices.ifExists = ConversionChoices::IfTableExists::Add;
  else if (ifExists == "stop") choices.ifExists = ConversionChoices::IfTableExists::Stop;
  else if (ifExists == "empty") choices.ifExists = ConversionChoices::IfTableExists::Empty;
  choices.cellTitle = file.read(kCellTitleKey, "1") != "0";
  return choices;
}

void saveConversionChoices(const std::string& settingsPath, const ConversionChoices& choices) {
  SettingsFile(settingsPath).write({{kIfExistsKey, ifExistsWord(choices.ifExists)},
                                    {kCellTitleKey, choices.cellTitle ? "1" : "0"}});
}

}  // namespace vardelo::settings
