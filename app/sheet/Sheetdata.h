// The database side of the two sheet windows: the field lists of the current and the version-1.0
// sheet tables and of the organisation list, the components each window owns, and the check that a
// sheet number is not used by another stored sheet. No window-layer header comes in here: a few
// enumerator names of the engine and of the window layer are the same.
#pragma once

#include <memory>

#include "Organisationlists.h"
#include "Rtltypes.h"

class TFieldDefs;
class TMRVDatabase;
class TMRVTable;

// The sheet table: 84 fixed-size text fields. The version-1.0 layout has three-digit ZUB codes in
// place of the ERA codes, a program identifier in place of the remark, a 4-character reference
// number and 2-digit sub-numbers.
void AddSheetFieldDefs(TFieldDefs &defs, bool oldData);

// The components of one sheet window: the sheet database and table, and the organisation list's
// (which the version-1.0 viewer declares but never opens). Tables are freed before their databases.
class TSheetComponents {
public:
    explicit TSheetComponents(bool oldData);
    ~TSheetComponents();
    TSheetComponents(const TSheetComponents &) = delete;
    TSheetComponents &operator=(const TSheetComponents &) = delete;

    TMRVDatabase *Database1() const { return FDatabase1.get(); }
    TMRVTable *Table1() const { return FTable1.get(); }
    TMRVDatabase *Database2() const { return FDatabase2.get(); }
    TMRVTable *Table2() const { return FTable2.get(); }

private:
    std::unique_ptr<TMRVDatabase> FDatabase1;
    std::unique_ptr<TMRVDatabase> FDatabase2;
    std::unique_ptr<TMRVTable> FTable1; // declared after the databases: freed first
    std::unique_ptr<TMRVTable> FTable2;
};

// How many stored sheets of the file carry the number (compared right-trimmed), counted through
// components of their own, so that no window's filter hides a row and no window's table moves.
// 0 when the file or the table does not exist.
Integer CountSheetsNumbered(const AnsiString &fileName, const AnsiString &tableName,
                            const AnsiString &bsorszam);
