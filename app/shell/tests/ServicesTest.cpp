// The configuration record, running numbers, filter memory, filter texts, deletion of filtered rows
// and title-click sorting, over an in-memory dataset (the engine's table is exercised with real
// files in ConfigFileTest).
#include <QWidget>

#include <gtest/gtest.h>

#include "Cp1250.h"
#include "Datetime.h"
#include "Gridsort.h"
#include "Listdataset.h"
#include "Scriptedboxes.h"
#include "Shellconfig.h"
#include "Shellfilters.h"
#include "Vcl.h"

namespace {

// Gives an open table with the real field names and sizes but without a record, the state of a
// fresh configuration. Every field is text, the counters included.
std::unique_ptr<TListDataSet> NewConfigTable() {
    std::vector<TListColumn> columns;
    for (const TConfigField &field : ConfigFields())
        columns.push_back({field.Name, ftString, field.Size});
    auto table = std::make_unique<TListDataSet>(columns);
    table->Open();
    return table;
}

// Takes date and printed flag for each row and numbers the names from row1, so a test can tell
// from the names which rows are left. The date field's name can be changed because the order table
// calls it differently.
std::unique_ptr<TListDataSet> NewDocumentTable(const AnsiString &name,
                                               const std::vector<std::pair<const char *, const char *>> &rows,
                                               const AnsiString &dateField = "datum") {
    auto table = std::make_unique<TListDataSet>(std::vector<TListColumn>{
        {"nev", ftString, 20}, {dateField, ftString, 11}, {"nyomtatva", ftString, 1}});
    table->SetName(name);
    int n = 0;
    for (const auto &[date, printed] : rows)
        table->AddRow({Variant("row" + std::to_string(++n)), Variant(date), Variant(printed)});
    table->Open();
    return table;
}

// Reads the stored rows by index, so rows that an active filter hides are listed as well; the
// deletion tests rely on this, as they end with a filter switched on.
std::vector<AnsiString> Names(TListDataSet &table) {
    std::vector<AnsiString> names;
    for (Integer i = 0; i < table.StoredCount(); ++i)
        names.push_back(table.StoredText(i, "nev"));
    return names;
}

} // namespace

TEST(ConfigRecord, RunningNumbersPerSlot) {
    auto table = NewConfigTable();
    // The slot sets the width the number is padded to: 8 digits for slots 1 and 2, 7 for slot 4, 6
    // for slot 5 and 1 for slot 0. Each slot counts on its own from 1.
    EXPECT_EQ(NextSerial(*table, 1), "00000001");
    EXPECT_EQ(NextSerial(*table, 1), "00000002");
    EXPECT_EQ(NextSerial(*table, 1), "00000003");
    EXPECT_EQ(NextSerial(*table, 0), "1");
    EXPECT_EQ(NextSerial(*table, 4), "0000001");
    EXPECT_EQ(NextSerial(*table, 5), "000001");
    EXPECT_EQ(NextSerial(*table, 2), "00000001");
    // One record holds every counter, stored as plain decimal text.
    EXPECT_EQ(table->StoredCount(), 1);
    EXPECT_EQ(table->StoredText(0, "1"), "3");
    EXPECT_EQ(table->StoredText(0, "5"), "1");
    // A slot that was not asked for a number stays empty instead of being set to zero.
    EXPECT_EQ(table->StoredText(0, "3"), "");
}

TEST(ConfigRecord, DamagedOrExhaustedCounterStoresNothing) {
    auto table = NewConfigTable();
    // Slot 1 holds no number, slot 4 is at the last value of its padded width, and the others are
    // at the last value their slot allows.
    WriteConfigTexts(
        *table,
        {{"1", "abc"}, {"5", "999999"}, {"0", "9999999999999999"}, {"4", "9999999"}, {"3", "99999999"}});
    EXPECT_THROW(NextSerial(*table, 1), EConvertError);
    // The damaged text is kept as it was; starting again from 1 would hand out numbers that are
    // already in use.
    EXPECT_EQ(table->StoredText(0, "1"), "abc");
    // A seventh digit would be cut by the six-character receipt-number field into a repeat.
    EXPECT_THROW(NextSerial(*table, 5), Exception);
    EXPECT_EQ(table->StoredText(0, "5"), "999999");
    EXPECT_THROW(NextSerial(*table, 0), Exception);
    // KT-03's field holds 8 digits, though its new numbers are padded to 7.
    EXPECT_EQ(NextSerial(*table, 4), "10000000");
    EXPECT_THROW(NextSerial(*table, 3), Exception);
    EXPECT_EQ(table->StoredText(0, "3"), "99999999");
    WriteConfigTexts(*table, {{"4", "99999999"}});
    EXPECT_THROW(NextSerial(*table, 4), Exception);
    EXPECT_EQ(table->StoredText(0, "4"), "99999999");
    EXPECT_EQ(table->StoredCount(), 1);
    // The refused numbers must not leave the record in edit or insert state, where later work on
    // the table could store a half-made change.
    EXPECT_EQ(table->State(), dsBrowse);
}

TEST(ConfigRecord, ReadingAnEmptyTableGivesEmptyTexts) {
    auto table = NewConfigTable();
    EXPECT_EQ(ReadConfigText(*table, "defaultvaros"), "");
    // Reading must not create the record; the first write does that.
    EXPECT_EQ(table->StoredCount(), 0);
    WriteConfigTexts(*table, {{"defaultvaros", " Pécs "_a}});
    // Surrounding blanks come back as they were stored, so a reader that needs them trimmed has to
    // do it itself.
    EXPECT_EQ(ReadConfigText(*table, "defaultvaros"), " Pécs "_a);
    // Nine digits at width 1 stay nine digits: padding lengthens a number and does not cut it.
    EXPECT_EQ(PadSerial("123456789", 1), "123456789");
}

TEST(ConfigRecord, FieldListMatchesTheStoredTable) {
    const auto &fields = ConfigFields();
    // Six counters, four filter fields for each of six slots and six further settings make 36.
    // Filter slot n starts at index 6 + 4 * n, so the last field of slot 5 is at 6 + 20 + 3 = 29.
    // A wrong count stops the test before the indexing below.
    ASSERT_EQ(fields.size(), 36u);
    EXPECT_STREQ(fields[0].Name, "0");
    EXPECT_STREQ(fields[5].Name, "5");
    EXPECT_STREQ(fields[6].Name, "filter0p");
    EXPECT_EQ(fields[6].Size, 1);
    EXPECT_STREQ(fields[9].Name, "filter0t");
    EXPECT_EQ(fields[9].Size, 20);
    EXPECT_STREQ(fields[29].Name, "filter5t");
    EXPECT_STREQ(fields[30].Name, "pf1defaultsablon");
    EXPECT_EQ(fields[30].Size, 50);
    EXPECT_STREQ(fields[31].Name, "defaultvaros");
    EXPECT_STREQ(fields[35].Name, "pf1printy");
    EXPECT_EQ(fields[35].Size, 3);
}

TEST(Filters, FilterTexts) {
    // With both conditions off the dates are ignored and the text is empty, which means no filter.
    EXPECT_EQ(BuildFilterText(false, false, "2014.01.01.", "2014.01.31."), "");
    EXPECT_EQ(BuildFilterText(true, false, "", ""), "nyomtatva=''");
    EXPECT_EQ(BuildFilterText(false, true, "2014.01.01.", "2014.01.31."),
              "datum>='2014.01.01.' and datum<='2014.01.31.'");
    EXPECT_EQ(BuildFilterText(true, true, "2014.01.01.", "2014.01.31."),
              "nyomtatva='' and datum>='2014.01.01.' and datum<='2014.01.31.'");
    // Month and day are padded with zeros. The filter compares dates as text, so without the
    // padding 2014.1.5. would sort after 2014.01.31.
    EXPECT_EQ(StoredDateText(EncodeDate(2014, 1, 5)), "2014.01.05.");

    auto table = NewDocumentTable("Table1", {{"2014.01.31.", ""}, {"2014.02.01.", "Y"}});
    ApplyFilterText(*table, true, false, "", "");
    EXPECT_EQ(table->Filter(), "nyomtatva=''");
    EXPECT_TRUE(table->Filtered());
    // The unprinted row is the one the table shows once the filter is on.
    EXPECT_EQ(table->FieldByName("nev")->AsString(), "row1");
}

TEST(Filters, SaveAndLoadThroughTheConfigurationRecord) {
    auto config = NewConfigTable();
    TForm form;
    auto *printed = form.Add<TCheckBox>();
    auto *dateBox = form.Add<TCheckBox>();
    auto *from = form.Add<TDateTimePicker>();
    auto *to = form.Add<TDateTimePicker>();
    // Records the order of the handlers, and with the date box also the range the pickers hold at
    // that moment.
    std::vector<std::string> clicks;
    printed->OnClick = [&](TObject *) { clicks.push_back("printed"); };
    dateBox->OnClick = [&](TObject *) {
        // The pickers are set before the date box, so its handler sees the stored range.
        clicks.push_back("date " + StoredDateText(from->Date()) + StoredDateText(to->Date()));
    };

    // A fresh configuration: both boxes unticked, both pickers today.
    LoadFilterSettings(*config, 1, printed, dateBox, from, to);
    EXPECT_FALSE(printed->Checked());
    EXPECT_FALSE(dateBox->Checked());
    EXPECT_EQ(from->Date(), Date());
    // Loading the defaults stores nothing.
    EXPECT_EQ(config->StoredCount(), 0);

    SaveFilterSettings(*config, 1, true, true, EncodeDate(2014, 1, 1), EncodeDate(2014, 1, 31));
    EXPECT_EQ(config->StoredText(0, "filter1p"), "Y");
    EXPECT_EQ(config->StoredText(0, "filter1f"), "2014.01.01.");
    EXPECT_EQ(config->StoredText(0, "filter1t"), "2014.01.31.");
    LoadFilterSettings(*config, 1, printed, dateBox, from, to);
    EXPECT_TRUE(printed->Checked());
    EXPECT_TRUE(dateBox->Checked());
    EXPECT_EQ(from->Date(), EncodeDate(2014, 1, 1));
    // Exactly one click per box: the first load left both boxes unticked as they were and so fired
    // no handler.
    EXPECT_EQ(clicks, (std::vector<std::string>{"printed", "date 2014.01.01.2014.01.31."}));

    // Range off: the last range stays stored, the pickers show today.
    SaveFilterSettings(*config, 1, false, false, EncodeDate(2020, 5, 5), EncodeDate(2020, 5, 6));
    EXPECT_EQ(config->StoredText(0, "filter1d"), "");
    // The 2020 dates passed along with a switched-off range are dropped, so the January range is
    // still stored.
    EXPECT_EQ(config->StoredText(0, "filter1f"), "2014.01.01.");
    LoadFilterSettings(*config, 1, printed, dateBox, from, to);
    EXPECT_FALSE(dateBox->Checked());
    EXPECT_EQ(to->Date(), Date());
    // Other slots are untouched.
    EXPECT_EQ(config->StoredText(0, "filter2p"), "");

    // Month 13 is no date. The range is marked as on, so its texts have to be converted, and the
    // error reaches the caller instead of being replaced by today's date.
    WriteConfigTexts(*config, {{"filter3d", "Y"}, {"filter3f", "2014.13.01."}, {"filter3t", "2014.01.31."}});
    EXPECT_THROW(LoadFilterSettings(*config, 3, printed, dateBox, from, to), EConvertError);
}

TEST(Filters, DeleteFilteredRowsAsksAndRestoresTheFilter) {
    const std::vector<std::pair<const char *, const char *>> rows = {
        {"2014.01.01.", ""}, {"2014.01.15.", "Y"}, {"", ""}, {"2014.02.01.", ""}, {"2014.01.31.", "Y"}};
    struct Case {
        bool Printed;
        bool DateOn;
        int Answer;
        std::vector<AnsiString> Kept;
    };
    // The rows deleted are those that the filter would hide, and the ones it would show are kept.
    // With both conditions and January as the range, rows 2 and 5 go as printed and rows 3 and 4
    // as out of range, which leaves row1. With no condition nothing is hidden, so even a yes
    // deletes nothing.
    const Case cases[] = {
        {false, false, IDNO, {"row1", "row2", "row3", "row4", "row5"}},
        {false, false, IDYES, {"row1", "row2", "row3", "row4", "row5"}},
        {true, false, IDYES, {"row1", "row3", "row4"}},
        // Rows with an empty date lie outside every range.
        {false, true, IDYES, {"row1", "row2", "row5"}},
        {true, true, IDYES, {"row1"}},
    };
    for (const Case &c : cases) {
        auto table = NewDocumentTable("Table1", rows);
        // A filter text that is set but switched off, so the checks below can tell a restored text
        // from a changed one and a run that was refused from one that was confirmed.
        table->SetFilter("nyomtatva=''");
        table->SetFiltered(false);
        TScriptedBoxes boxes;
        boxes.Expect(c.Answer);
        DeleteFilteredRows(*table, c.Printed, c.DateOn, "2014.01.01.", "2014.01.31.");
        EXPECT_EQ(Names(*table), c.Kept) << c.Printed << c.DateOn << c.Answer;
        EXPECT_EQ(boxes.Shown().at(0).Text, "Biztosan véglegesen törli az összes szűrt sort?"_a);
        EXPECT_EQ(boxes.Shown().at(0).Caption, "Kérdés"_a);
        EXPECT_EQ(table->Filter(), "nyomtatva=''");
        // A confirmed run ends with the filter switched on, although it was off before; after a no
        // it stays off.
        EXPECT_EQ(table->Filtered(), c.Answer == IDYES);
    }
}

TEST(Filters, DeleteFilteredRowsUsesTheOrderDateAndRestoresAfterAnError) {
    auto orders = NewDocumentTable("PF1Table", {{"2013.12.31.", ""}, {"2014.01.02.", ""}}, "megbizaskelte");
    orders->SetFilter("nyomtatva=''");
    {
        TScriptedBoxes boxes;
        boxes.Expect(IDYES);
        // The call names no date field, so it has to find the order table's own one from the table
        // itself. The row of 2013.12.31. lies before the range and is deleted.
        DeleteFilteredRows(*orders, false, true, "2014.01.01.", "2014.01.31.");
    }
    EXPECT_EQ(Names(*orders), (std::vector<AnsiString>{"row2"}));

    // A table without the printed flag: the walk fails on its first row.
    TListDataSet table({{"nev", ftString, 20}, {"datum", ftString, 11}});
    table.AddRow({Variant("row1"), Variant("2014.01.01.")});
    table.Open();
    table.SetFilter("nev='row1'");
    TScriptedBoxes boxes;
    boxes.Expect(IDYES);
    // The error must reach the caller, but only after the filter has been put back; otherwise the
    // window would go on with the filter state the deletion had set up for its own walk.
    EXPECT_THROW(DeleteFilteredRows(table, true, false, "", ""), EDatabaseError);
    EXPECT_EQ(table.Filter(), "nev='row1'");
    EXPECT_TRUE(table.Filtered());
}

namespace {

// A table that records the index work of the sort.
struct TFakeSortTable {
    // The sort reads the active index name to decide the next direction, so this one text is all
    // the state that a toggle depends on.
    AnsiString Current;
    std::vector<AnsiString> Indexes;
    std::vector<std::pair<AnsiString, bool>> Added;
    AnsiString IndexName() const { return Current; }
    bool HasIndex(const AnsiString &name) const {
        return std::find(Indexes.begin(), Indexes.end(), name) != Indexes.end();
    }
    // The name goes into Indexes for the lookup and, with its direction, into Added as a log. A
    // second creation of the same index would show up there as an extra entry.
    void AddSortIndex(const AnsiString &name, const AnsiString &, bool descending) {
        Indexes.push_back(name);
        Added.push_back({name, descending});
    }
    void SetIndexName(const AnsiString &name) { Current = name; }
};

} // namespace

TEST(GridSort, ClicksToggleDirectionAndCaptions) {
    TForm form;
    auto *grid = form.Add<TDBGrid>();
    TColumn *nev = grid->Columns().Add();
    // This field name is the beginning of the other column's name, which is what the last step of
    // the test needs.
    nev->SetFieldName("kozlemeny");
    nev->Title().SetCaption("Közlemény"_a);
    TColumn *other = grid->Columns().Add();
    other->SetFieldName("kozlemeny1");
    other->Title().SetCaption("Közlemény 1"_a);
    TFakeSortTable table;
    // No column is sorted yet. The caller keeps this number and the caption between clicks, and
    // the sort updates both through references.
    Integer lastColumn = -1;
    AnsiString lastCaption;

    SortByTitle(table, *nev, *grid, lastColumn, lastCaption);
    EXPECT_EQ(table.Current, "kozlemeny_ASC");
    EXPECT_EQ(nev->Title().Caption(), "Közlemény v"_a);
    EXPECT_TRUE(nev->Title().Font().Style().Contains(fsBold));
    // The active index already belongs to this field and ascends, so the click turns it round. The
    // mark is replaced, not appended: the caption ends in ^ alone, without the earlier v.
    SortByTitle(table, *nev, *grid, lastColumn, lastCaption);
    EXPECT_EQ(table.Current, "kozlemeny_DES");
    EXPECT_EQ(nev->Title().Caption(), "Közlemény ^"_a);
    SortByTitle(table, *nev, *grid, lastColumn, lastCaption);
    EXPECT_EQ(table.Current, "kozlemeny_ASC");
    EXPECT_EQ(nev->Title().Caption(), "Közlemény v"_a);
    // Each index is made once, the descending one descending.
    EXPECT_EQ(table.Added,
              (std::vector<std::pair<AnsiString, bool>>{{"kozlemeny_ASC", false}, {"kozlemeny_DES", true}}));

    // Another column: ascending, and the first column gets its caption and regular font back.
    SortByTitle(table, *other, *grid, lastColumn, lastCaption);
    EXPECT_EQ(table.Current, "kozlemeny1_ASC");
    EXPECT_EQ(nev->Title().Caption(), "Közlemény"_a);
    EXPECT_FALSE(nev->Title().Font().Style().Contains(fsBold));
    EXPECT_EQ(lastColumn, other->ID());
    // The remembered caption is the one without the mark, so it can be put back unchanged when
    // another column is clicked.
    EXPECT_EQ(lastCaption, "Közlemény 1"_a);
    // The field part is compared exactly: kozlemeny after kozlemeny1 sorts ascending.
    SortByTitle(table, *nev, *grid, lastColumn, lastCaption);
    // The active index was kozlemeny1_ASC, which also begins with kozlemeny. A comparison of
    // beginnings would take this for a second click on the same column and sort descending.
    EXPECT_EQ(table.Current, "kozlemeny_ASC");
    EXPECT_EQ(other->Title().Caption(), "Közlemény 1"_a);
}
