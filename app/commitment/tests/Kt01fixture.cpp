// The KT-01 test harness: stored notifications on top of the window-test harness.
#include "Kt01fixture.h"

#include "Cp1250.h"
#include "Dataset.h"
#include "Dbgrids.h"
#include "Unit7.h"

// Supplies a filled-in notification row, stores rows without running the table's scroll handler,
// and selects a stored row in the grid of Form7. A test adapts the row, adds it and then selects
// it by a field value. SetUp lets the base class go first and then requires Form7, which the
// selection dereferences.
void Kt01Test::SetUp() {
    TransferTest::SetUp();
    ASSERT_NE(Form7, nullptr);
}

TRow Kt01Test::StoredNotification(const TRow &fields) {
    TRow row = {{"bsorszam", "00000042"},
                {"osszesoldal", "01"},
                {"oldalszam", "01"},
                {"szervnev", "Teszt Hivatal"},
                {"szervszamlaszam", "11111111-22222222-33333333"},
                {"kvszam", "KV-7"},
                {"szerzodesszam", "SZ/2013/1"},
                {"kelt", "2013.11.04."},
                {"eloado", "Kiss Anna"},
                {"telefon", "06-1-234"},
                {"targy", "Irodaszer"},
                {"osszege", "1750"},
                {"hely", "Budapest"},
                {"datum", "2013.12.31."},
                {"alszam1", "01"},
                {"AHT1", "123456"},
                {"ZUB1", "789"},
                {"hatarido1", "2014.03.31."},
                {"osszeg1", "1750"},
                {"targyevi1", "X"},
                {"osszegossz", "1750"}};
    for (int n = 2; n <= 10; ++n)
        row["hatarido" + std::to_string(n)] = "2013.12.31.";
    // Applied last, so the caller's values win over the defaults, and fields missing above are
    // added.
    for (const auto &[field, value] : fields)
        row[field] = value;
    return row;
}

void Kt01Test::AddRows(TDataSet &table, const std::vector<TRow> &rows) {
    // Append and Post move the cursor, which would run the handler on half-filled rows. It is put
    // back after the last row.
    TDataSetNotifyEvent afterScroll = table.AfterScroll;
    table.AfterScroll = nullptr;
    for (const TRow &row : rows) {
        table.Append();
        for (const auto &[field, value] : row)
            table.FieldByName(field)->SetAsString(value);
        table.Post();
    }
    table.AfterScroll = afterScroll;
}

void Kt01Test::SelectNotification(const AnsiString &field, const AnsiString &value) {
    // Locate also makes the found row current, which the next line relies on. A failed assertion
    // here leaves only this helper, not the calling test.
    ASSERT_TRUE(Form7->Notifications->Locate(field, Variant(value), {})) << value;
    Form7->DBGrid1->SelectedRows().SetCurrentRowSelected(true);
}
