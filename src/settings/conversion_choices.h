#pragma once
// The conversion choices the window keeps in main.ini beside the connection: what to do when
// the table exists ("sIfExists": replace, add or stop) and whether the sheet's first row holds
// titles ("bCellTitle": 1 or 0). A missing or unknown value keeps the default.

#include <optional>
#include <string>

namespace vardelo::settings {

struct ConversionChoices {
  enum class IfTableExists { Replace, Add, Stop, Empty };
  IfTableExists ifExists = IfTableExists::Replace;
  bool cellTitle = true;
};

// The words main.ini and the workbook memory keep the choice by; nullopt for another word.
const char* ifExistsWord(ConversionChoices::IfTableExists choice);
std::optional<ConversionChoices::IfTableExists> ifExistsOf(const std::string& word);

ConversionChoices loadConversionChoices(const std::string& settingsPath);
// Throws SettingsWriteError as the connection's save does.
void saveConversionChoices(const std::string& settingsPath, const ConversionChoices& choices);

}  // namespace vardelo::settings
