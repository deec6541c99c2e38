// The sheet windows' field lists, components and the sheet-number count.
#include "Sheetdata.h"

#include <atomic>

#include "Ansistrings.h"
#include "Fielddefs.h"
#include "Fields.h"
#include "Mrvmain.h"
#include "Numtext.h"
#include "Shellfiles.h"

namespace {

void AddText(TFieldDefs &defs, const AnsiString &name, Integer size) {
    defs.Add(name, ftString, size);
}

// Nine fields family1 .. family9.
void AddNine(TFieldDefs &defs, const char *family, Integer size) {
    // Numbering starts at 1 and becomes part of the field name: AddNine(defs, "uAHT", 6) adds
    // uAHT1 to uAHT9. FieldControl takes the same last digit apart again, so the two must stay in
    // step.
    for (int row = 1; row <= 9; ++row)
        AddText(defs, family + IntToStr(row), size);
}

std::unique_ptr<TMRVDatabase> MakeDatabase(const char *name) {
    auto database = std::make_unique<TMRVDatabase>();
    database->SetName(name);
    database->Exclusive = false;
    database->MultiUser = false;
    database->SetMaxConnections(500);
    database->SetSessionName("Default");
    return database;
}

std::unique_ptr<TMRVTable> MakeTable(const char *name) {
    auto table = std::make_unique<TMRVTable>();
    table->SetName(name);
    table->SetExclusive(false);
    table->StoreDefs = true;
    return table;
}

} // namespace

// The 84 fields add up as 7 header fields, 45 item fields and a total for the "u" block, 27 and a
// total for the "j" block, then place, date and printed mark. Both layouts give the same count,
// since each policy difference swaps a name or a width.
void AddSheetFieldDefs(TFieldDefs &defs, bool oldData) {
    const char *code = oldData ? "ZUB" : "ERA";
    const Integer codeSize = oldData ? 3 : 8;
    AddText(defs, "bsorszam", 8);
    AddText(defs, "kbszam", 8);
    AddText(defs, "szervnev", 27);
    AddText(defs, "szervszamlaszam", 26);
    AddText(defs, "hivatkozasiszam", oldData ? 4 : 5);
    AddText(defs, "ev", 35);
    if (oldData)
        AddText(defs, "prgazonosito", 20);
    else
        AddText(defs, "megjegyzes", 35);
    // Gives uERA1 to uERA9 with width 8, or uZUB1 to uZUB9 with width 3.
    AddNine(defs, (AnsiString("u") + code).c_str(), codeSize);
    AddNine(defs, "uAHT", 6);
    AddNine(defs, "uosszeg", 12);
    AddText(defs, "uosszegossz", 12);
    AddNine(defs, "ualszam", oldData ? 2 : 3);
    AddNine(defs, "uzaro", 1);
    AddNine(defs, (AnsiString("j") + code).c_str(), codeSize);
    AddNine(defs, "jAHT", 6);
    AddNine(defs, "josszeg", 12);
    AddText(defs, "josszegossz", 12);
    AddText(defs, "hely", 25);
    AddText(defs, "datum", 15);
    AddText(defs, "nyomtatva", 1);
}

TSheetComponents::TSheetComponents(bool oldData)
    : FDatabase1(MakeDatabase(oldData ? "Database1" : "Database1_V2")), FDatabase2(MakeDatabase("Database2")),
      FTable1(MakeTable("Table1")), FTable2(MakeTable("Table2")) {
    AddSheetFieldDefs(FTable1->FieldDefs(), oldData);
    AddOrganisationFieldDefs(FTable2->FieldDefs());
}

// Defined here because the header only forward-declares the engine classes, and unique_ptr needs
// the complete types to delete them.
TSheetComponents::~TSheetComponents() {
    FTable1.reset();
    FTable2.reset();
    FDatabase1.reset();
    FDatabase2.reset();
}

Integer CountSheetsNumbered(const AnsiString &fileName, const AnsiString &tableName,
                            const AnsiString &bsorszam) {
    // A name of its own in the session, so that it never meets a window's components.
    static std::atomic<int> counter{0};
    // The atomic increment gives each call a different alias, even for calls running at once:
    // DBSheetNumberCheck1, then DBSheetNumberCheck2.
    AnsiString alias = "DBSheetNumberCheck" + IntToStr(static_cast<Integer>(++counter));
    TMRVDatabase database;
    database.SetDatabaseName(alias);
    database.SetDatabaseFileName(ResolveDataFileName(fileName));
    if (!database.Exists())
        return 0;
    TMRVTable table;
    table.SetDatabaseName(alias);
    table.SetTableName(tableName);
    if (!table.Exists())
        return 0;
    // Both sides are trimmed, so "123" matches a stored "123     ". A blank number counts the rows
    // whose number is blank.
    const AnsiString wanted = TrimRight(bsorszam);
    Integer count = 0;
    database.Open();
    table.Open();
    // Reads the whole table from the first row, so the cost grows with the number of stored
    // sheets.
    for (table.First(); !table.Eof(); table.Next())
        if (TrimRight(table.FieldByName("bsorszam")->AsString()) == wanted)
            ++count;
    table.Close();
    database.Close();
    return count;
}
