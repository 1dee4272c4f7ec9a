// The format codes that workbooks refer to by number without storing them.
#include "workbook/format/number_format.h"

namespace vardelo::workbook {

std::string_view builtInFormatCode(std::uint16_t index) {
  switch (index) {
    case 0: return "General";
    case 1: return "0";
    case 2: return "0.00";
    case 3: return "#,##0";
    case 4: return "#,##0.00";
    // Currency in the en-US form of LibreOffice, which shows the minus sign.
    case 5: return "\"$\"#,##0;-\"$\"#,##0";
    case 6: return "\"$\"#,##0;[Red]-\"$\"#,##0";
    case 7: return "\"$\"#,##0.00;-\"$\"#,##0.00";
    case 8: return "\"$\"#,##0.00;[Red]-\"$\"#,##0.00";
    case 9: return "0%";
    case 10: return "0.00%";
    case 11: return "0.00E+00";
    case 12: return "# ?/?";
    case 13: return "# ?\?/?\?";
    case 14: return "M/D/YYYY";
    case 15: return "D-MMM-YY";
    case 16: return "D-MMM";
    case 17: return "MMM-YY";
    case 18: return "H:MM AM/PM";
    case 19: return "H:MM:SS AM/PM";
    case 20: return "H:MM";
    case 21: return "H:MM:SS";
    case 22: return "M/D/YYYY H:MM";
    case 37: return "#,##0_);(#,##0)";
    case 38: return "#,##0_);[Red](#,##0)";
    case 39: return "#,##0.00_);(#,##0.00)";
    case 40: return "#,##0.00_);[Red](#,##0.00)";
    case 41: return "_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)";
    case 42: return "_(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)";
    case 43: return "_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)";
    case 44: return "_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)";
    case 45: return "MM:SS";
    case 46: return "[H]:MM:SS";
    case 47: return "MM:SS.0";
    case 48: return "##0.0E+0";
    case 49: return "@";
    default:
      // The East Asian date formats, which an en-US spreadsheet shows as its short date.
      if (index >= 32 && index <= 35) return "H:MM:SS";
      if ((index >= 27 && index <= 36) || (index >= 50 && index <= 58)) return "M/D/YYYY";
      return "General";
  }
}

}  // namespace vardelo::workbook
