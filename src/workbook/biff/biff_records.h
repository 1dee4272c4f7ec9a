#pragma once
// The BIFF record ids that the reader and the sheet writer know, in one table. Header only,
// so that the writer shares it without linking the reader.

#include <cstdint>

namespace vardelo::biff {

// Stream structure.
constexpr std::uint16_t kBof2 = 0x0009, kBof3 = 0x0209, kBof4 = 0x0409, kBof = 0x0809;
constexpr std::uint16_t kEof = 0x000A, kContinue = 0x003C;
// BOF substream types.
constexpr std::uint16_t kSubstreamGlobals = 0x0005, kSubstreamWorksheet = 0x0010;

// Workbook globals.
constexpr std::uint16_t kFilepass = 0x002F, kCodePage = 0x0042, kDateMode = 0x0022, kWindow1 = 0x003D,
                        kBoundSheet = 0x0085, kSst = 0x00FC, kFormat = 0x041E, kFormat2 = 0x001E, kXf = 0x00E0,
                        kXf2 = 0x0043, kXf3 = 0x0243, kXf4 = 0x0443, kIxfe = 0x0044;

// Cells.
constexpr std::uint16_t kNumber = 0x0203, kRk = 0x027E, kMulRk = 0x00BD, kLabelSst = 0x00FD, kLabel = 0x0204,
                        kRString = 0x00D6, kFormula = 0x0006, kFormula3 = 0x0206, kFormula4 = 0x0406, kString = 0x0207,
                        kBoolErr = 0x0205;
// Cells of the oldest files.
constexpr std::uint16_t kInteger2 = 0x0002, kNumber2 = 0x0003, kLabel2 = 0x0004, kBoolErr2 = 0x0005, kString2 = 0x0007;

}  // namespace vardelo::biff
