// Format settings: separators, date and time formats, money format and month and day names. The
// process-wide FormatSettings starts with fixed Hungarian values and never reads the Linux locale;
// every conversion also has an overload that takes a record per call.
#pragma once

#include <array>

#include "Rtltypes.h"

struct TFormatSettings {
    Byte CurrencyFormat = 3; // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
    Byte NegCurrFormat = 8;  // the platform's 0..15 negative money patterns; 8 is "-1 $"
    char ThousandSeparator = ' ';
    char DecimalSeparator = ',';
    Byte CurrencyDecimals = 2;
    char DateSeparator = '.';
    char TimeSeparator = ':';
    char ListSeparator = ';';
    AnsiString CurrencyString;
    AnsiString ShortDateFormat;
    AnsiString LongDateFormat;
    AnsiString TimeAMString;
    AnsiString TimePMString;
    AnsiString ShortTimeFormat;
    AnsiString LongTimeFormat;
    std::array<AnsiString, 12> ShortMonthNames; // [0] is January
    std::array<AnsiString, 12> LongMonthNames;
    std::array<AnsiString, 7> ShortDayNames; // [0] is Sunday
    std::array<AnsiString, 7> LongDayNames;
    Word TwoDigitYearCenturyWindow = 50;
};

// The fixed Hungarian defaults: decimal ',', thousand separator 0xA0 (no-break space), short date
// "yyyy.MM.dd.", date separator '.', time "H:mm:ss", "de."/"du.", money "1 Ft" with 2 decimals.
TFormatSettings HungarianFormatSettings();
// English-style settings with '.' as decimal separator, "MM/dd/yyyy", "AM"/"PM": handy per call.
TFormatSettings InvariantFormatSettings();

// The process-wide settings; initialised with HungarianFormatSettings(). Changing them is not
// thread-safe: set them at start-up, pass a record per call elsewhere.
extern TFormatSettings FormatSettings;
