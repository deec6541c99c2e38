// Date-format templates for the SQL functions TODATE and TOSTRING: a template such as
// 'DD.MM.YYYY HH24:NN' is cut once into word and literal tokens, then dates are formatted by it and
// texts read back by it. Month and day names come from the platform's format settings.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "Mrvtypes.h"
#include "Rtltypes.h"

enum TDateFormatType : Byte {
    dfYYYY,
    dfYY,
    dfYEAR,
    dfQ,
    dfMONTH,
    dfMON,
    dfMM,
    dfM,
    dfRM,
    dfDDD,
    dfDD,
    dfDAY,
    dfDY,
    dfDW,
    dfD,
    dfHH12,
    dfHH24,
    dfHH,
    dfH12,
    dfH24,
    dfH,
    dfNN,
    dfN,
    dfSS,
    dfS,
    dfAMPM,
    dfText,
};

inline constexpr std::array<std::string_view, 26> DateFormatReservedWords = {{
    "YYYY", "YY", "YEAR", "Q",    "MONTH", "MON", "MM",  "M", "RM", "DDD", "DD", "DAY", "DY",
    "DW",   "D",  "HH12", "HH24", "HH",    "H12", "H24", "H", "NN", "N",   "SS", "S",   "AMPM",
}};
constexpr Integer DateFormatReservedWordsMaxLength = 5;

struct TDateFormatToken {
    TDateFormatType FormatType = dfText;
    AnsiString Text; // the word as the template writes it, or the literal
};

class TDateFormater {
public:
    explicit TDateFormater(std::string_view format);

    void ParseDateFormat(std::string_view format);
    // The word's type (ASCII case-insensitive), dfText for no word.
    static TDateFormatType GetReservedWord(std::string_view text);

    AnsiString ToString(TDateTime value) const;
    // Reads text by the template. A missing year, month or day gives 30 December 1899. MONTH / MON
    // read a long / short month name, DAY / DDD check a long / short day name, DY and DW check a
    // number in their range. 30129 when AMPM finds neither AM nor PM; the platform's conversion
    // error for a bad number or name, or an impossible date or time.
    TDateTime ToDate(std::string_view text) const;
    TMRVAdvancedFieldType GetDataType() const;
    Integer GetStringMaxSize() const;
    AnsiString DebugGetTotenList() const;

    const std::vector<TDateFormatToken> &GetTokens() const { return FTokens; }

private:
    std::vector<TDateFormatToken> FTokens;
};
