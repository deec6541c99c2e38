// The fixed format settings: Hungarian for the process-wide record, and an English-style record
// with '.' for callers that need a locale-independent form.
#include "Formatsettings.h"

#include "Cp1250.h"

// Builds the two fixed settings records and the process-wide one, which starts as a copy of the
// Hungarian values. Number conversions read the separators and money fields from whichever record
// they are given: with these values 1234.5 as money becomes "1 234,50 Ft", the gap in the number
// being a no-break space. Each call returns a fresh record, so a caller can change its own without
// touching the shared one.
TFormatSettings HungarianFormatSettings() {
    TFormatSettings s;
    s.CurrencyFormat = 3;
    s.NegCurrFormat = 8;
    // The field is a single char, while U+00A0 takes two bytes in UTF-8, so the literal is
    // converted first and its one byte taken.
    s.ThousandSeparator = "\u00A0"_av[0];
    s.DecimalSeparator = ',';
    s.CurrencyDecimals = 2;
    s.DateSeparator = '.';
    s.TimeSeparator = ':';
    s.ListSeparator = ';';
    s.CurrencyString = "Ft";
    s.ShortDateFormat = "yyyy.MM.dd.";
    s.LongDateFormat = "yyyy. MMMM d.";
    s.TimeAMString = "de.";
    s.TimePMString = "du.";
    s.ShortTimeFormat = "H:mm";
    s.LongTimeFormat = "H:mm:ss";
    s.ShortMonthNames = {"jan."_a, "febr."_a, "márc."_a,  "ápr."_a, "máj."_a, "jún."_a,
                         "júl."_a, "aug."_a,  "szept."_a, "okt."_a, "nov."_a, "dec."_a};
    s.LongMonthNames = {"január"_a, "február"_a,   "március"_a,    "április"_a, "május"_a,    "június"_a,
                        "július"_a, "augusztus"_a, "szeptember"_a, "október"_a, "november"_a, "december"_a};
    s.ShortDayNames = {"V"_a, "H"_a, "K"_a, "Sze"_a, "Cs"_a, "P"_a, "Szo"_a};
    s.LongDayNames = {"vasárnap"_a, "hétfő"_a, "kedd"_a, "szerda"_a, "csütörtök"_a, "péntek"_a, "szombat"_a};
    s.TwoDigitYearCenturyWindow = 50;
    return s;
}

// Money pattern 0 puts the currency sign first, and negative pattern 0 uses brackets instead of a
// minus: -1234.5 becomes "(¤1,234.50)".
TFormatSettings InvariantFormatSettings() {
    TFormatSettings s;
    s.CurrencyFormat = 0;
    s.NegCurrFormat = 0;
    s.ThousandSeparator = ',';
    s.DecimalSeparator = '.';
    s.CurrencyDecimals = 2;
    s.DateSeparator = '/';
    s.TimeSeparator = ':';
    s.ListSeparator = ',';
    s.CurrencyString = "¤"_a;
    s.ShortDateFormat = "MM/dd/yyyy";
    s.LongDateFormat = "dddd, MMMM dd, yyyy";
    s.TimeAMString = "AM";
    s.TimePMString = "PM";
    s.ShortTimeFormat = "HH:mm";
    s.LongTimeFormat = "HH:mm:ss";
    s.ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    s.LongMonthNames = {"January", "February", "March",     "April",   "May",      "June",
                        "July",    "August",   "September", "October", "November", "December"};
    s.ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    s.LongDayNames = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    s.TwoDigitYearCenturyWindow = 50;
    return s;
}

// Filled during start-up by a function call, so initialisers of globals in other source files
// cannot rely on it being ready.
TFormatSettings FormatSettings = HungarianFormatSettings();
