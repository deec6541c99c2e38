// Filter memory in the configuration record, the filter text, and the deletion of filtered rows.
#include "Shellfilters.h"

// Controls.h converts its QPointer<QWidget> inline, which needs the complete widget class.
#include <QWidget>

#include "Comctrls.h"
#include "Cp1250.h"
#include "Dataset.h"
#include "Datetime.h"
#include "Dialogs.h"
#include "Fields.h"
#include "Shellconfig.h"
#include "Stdctrls.h"

AnsiString BuildFilterText(bool hidePrinted, bool dateOn, const AnsiString &fromText,
                           const AnsiString &toText, const AnsiString &dateField) {
    AnsiString printedPart = hidePrinted ? "nyomtatva=''" : "";
    AnsiString datePart;
    if (dateOn)
        datePart = dateField + ">='" + fromText + "' and " + dateField + "<='" + toText + "'";
    if (!printedPart.empty() && !datePart.empty())
        return printedPart + " and " + datePart;
    return printedPart.empty() ? datePart : printedPart;
}

AnsiString StoredDateText(TDateTime date) {
    TFormatSettings settings = FormatSettings;
    settings.DateSeparator = '.';
    return FormatDateTime("yyyy/mm/dd/", date, settings);
}

void LoadFilterSettings(TDataSet &config, Integer formSlot, TCheckBox *printedBox, TCheckBox *dateBox,
                        TDateTimePicker *fromPicker, TDateTimePicker *toPicker) {
    AnsiString printed = ReadConfigText(config, FilterFieldName(formSlot, 'p'));
    AnsiString dateOn = ReadConfigText(config, FilterFieldName(formSlot, 'd'));
    AnsiString from = ReadConfigText(config, FilterFieldName(formSlot, 'f'));
    AnsiString to = ReadConfigText(config, FilterFieldName(formSlot, 't'));
    // In this order: each box's click handler runs when its state changes.
    printedBox->SetChecked(printed == "Y");
    if (dateOn == "Y") {
        fromPicker->SetDate(StrToDate(from));
        toPicker->SetDate(StrToDate(to));
        dateBox->SetChecked(true);
    } else {
        fromPicker->SetDate(Date());
        toPicker->SetDate(Date());
        dateBox->SetChecked(false);
    }
}

void SaveFilterSettings(TDataSet &config, Integer formSlot, bool printedOn, bool dateOn, TDateTime fromDate,
                        TDateTime toDate) {
    std::vector<std::pair<AnsiString, AnsiString>> values = {
        {FilterFieldName(formSlot, 'p'), printedOn ? "Y" : ""}};
    if (dateOn) {
        values.push_back({FilterFieldName(formSlot, 'd'), "Y"});
        values.push_back({FilterFieldName(formSlot, 'f'), StoredDateText(fromDate)});
        values.push_back({FilterFieldName(formSlot, 't'), StoredDateText(toDate)});
    } else {
        // The last range stays stored for the next time the range is switched on.
        values.push_back({FilterFieldName(formSlot, 'd'), ""});
    }
    WriteConfigTexts(config, values);
}

void ApplyFilterText(TDataSet &table, bool hidePrinted, bool dateOn, const AnsiString &fromText,
                     const AnsiString &toText) {
    table.SetFiltered(false);
    table.SetFilter(BuildFilterText(hidePrinted, dateOn, fromText, toText));
    table.SetFiltered(true);
}

namespace {

// Puts the remembered filter back and switches filtering on when it goes out of scope.
class TFilterRestorer {
public:
    explicit TFilterRestorer(TDataSet &table) : FTable(table), FFilter(table.Filter()) {}
    ~TFilterRestorer() {
        try {
            FTable.SetFilter(FFilter);
            FTable.SetFiltered(true);
        } catch (...) {
            // Restoring runs while another error may be on its way; that one is the one to report.
        }
    }
    TFilterRestorer(const TFilterRestorer &) = delete;
    TFilterRestorer &operator=(const TFilterRestorer &) = delete;

private:
    TDataSet &FTable;
    AnsiString FFilter;
};

} // namespace

void DeleteFilteredRows(TDataSet &table, bool hidePrinted, bool dateOn, const AnsiString &fromText,
                        const AnsiString &toText) {
    if (MessageBox("Biztosan véglegesen törli az összes szűrt sort?"_a, "Kérdés"_a,
                   MB_YESNO | MB_TASKMODAL) != IDYES)
        return;
    AnsiString dateField = table.Name() == "PF1Table" ? "megbizaskelte" : "datum";
    TFilterRestorer restorer(table);
    table.SetFiltered(false);
    table.First();
    while (!table.Eof()) {
        bool hidden = false;
        if (hidePrinted && table.FieldByName("nyomtatva")->AsString() == "Y")
            hidden = true;
        if (dateOn) {
            AnsiString date = table.FieldByName(dateField)->AsString();
            if (date < fromText || date > toText)
                hidden = true;
        }
        if (hidden)
            table.Delete(); // the following row becomes the current one
        else
            table.Next();
    }
}
