// The record copy between datasets: progress steps, skipped and failed fields, refused posts, stops.

#include "Componentstestutil.h"

#include "Mrvexcept.h"

namespace {

// Each test fills Source through a fixture that keeps one database open, gives Destination only
// the columns it wants to try, and runs the copy between the two open tables. Tests then check the
// copy by what it returns, the log text, the go flag and the rows that arrived. SetUp leaves
// Source open and empty, and Destination stays null until MakeDestination is called, so a test
// must call that before it copies.
class CopyRecordsTest : public ComponentsTest {
protected:
    void SetUp() override {
        ComponentsTest::SetUp();
        Db->Open();
        Source = MakeOrders("orders_db");
        Source->CreateTable();
        Source->Open();
    }
    void TearDown() override {
        // The tables are destroyed here because as members they would otherwise outlive the base
        // class's TearDown.
        Destination.reset();
        Source.reset();
        ComponentsTest::TearDown();
    }
    // A destination table "dest" with the given fields, created and opened.
    void MakeDestination(const std::function<void(TFieldDefs &)> &fields) {
        Destination = std::make_unique<TMRVTable>();
        Destination->SetDatabaseName("orders_db");
        Destination->SetTableName("dest");
        // The callback must add its fields before CreateTable, which makes the table from them.
        fields(Destination->FieldDefs());
        Destination->CreateTable();
        Destination->Open();
    }

    std::unique_ptr<TMRVTable> Source;
    std::unique_ptr<TMRVTable> Destination;
};

} // namespace

TEST_F(CopyRecordsTest, ProgressComesEveryStepRecordsWithItsPercent) {
    for (Integer i = 1; i <= 1000; ++i)
        AppendOrder(*Source, "N" + std::to_string(i), "N", i);
    MakeDestination([](TFieldDefs &defs) { defs.Add("nev", ftString, 30); });
    Source->First();
    // From the first row this lands on row 5, yet all 1000 rows must arrive, so the copy can't
    // start at the current record.
    Source->MoveBy(4);                                // the source comes back here afterwards
    std::vector<std::pair<Integer, Integer>> reports; // (rows in destination, percent)
    AnsiString log;
    bool go = true;
    bool result = Source->InternalCopyRecords(
        Source.get(), Destination.get(), log, go, true, false,
        [&](TObject *sender, Integer percent, bool &) {
            EXPECT_EQ(sender, Source.get());
            // The destination's count is read inside the handler, so each pair shows that the row
            // was already posted when its report came.
            reports.emplace_back(Destination->RecordCount(), percent);
        },
        0, 100);
    EXPECT_TRUE(result);
    EXPECT_EQ(log, "");
    EXPECT_EQ(Destination->RecordCount(), 1000);
    // An assertion that ends the test, since the checks below index up to reports[90]. The last
    // report is after row 1 + 90 * 11 = 991.
    ASSERT_EQ(reports.size(), 91u); // after rows 1, 12, ..., 991 (step 11)
    EXPECT_EQ(reports[0], std::make_pair(1, 0));
    EXPECT_EQ(reports[1], std::make_pair(12, 1));
    // The percent is rounded, not cut: 56 of 1000 rows is 5.6, reported as 6.
    EXPECT_EQ(reports[5], std::make_pair(56, 6));
    EXPECT_EQ(reports[90], std::make_pair(991, 99));
    EXPECT_EQ(Source->FieldByName("sorszam")->AsInteger(), 5);
}

TEST_F(CopyRecordsTest, MissingColumnsAreSkippedAndBadValuesBecomeNullWithALogLine) {
    AppendOrder(*Source, "Kovács", "N", 1);
    AppendOrder(*Source, "Bence", "Y", 2);
    MakeDestination([](TFieldDefs &defs) {
        defs.Add("nev", ftString, 30);
        defs.Add("nyomtatva", ftInteger); // "N" and "Y" are no numbers
    });
    // The source's sorszam has no column in the destination and leaves no trace in the log. A
    // value that can't be cast costs only its field: the row is still inserted, with one log line
    // for each such record.
    AnsiString log = Source->CopyRecords(Destination.get());
    const AnsiString error = "Cannot cast from 'STRING' to 'INTEGER' - Native error: 30051";
    EXPECT_EQ(log,
              "Error copying table \"orders\". Record #1, field 'nyomtatva' was copied with Null value "
              "due to error: " +
                  error +
                  "\r\n"
                  "Error copying table \"orders\". Record #2, field 'nyomtatva' was copied with Null value "
                  "due to error: " +
                  error + "\r\n");
    ASSERT_EQ(Destination->RecordCount(), 2);
    Destination->First();
    EXPECT_EQ(Destination->FieldByName("nev")->AsString(), "Kovács");
    EXPECT_TRUE(Destination->FieldByName("nyomtatva")->IsNull());

    // Only the missing column: nothing to report.
    auto plain = std::make_unique<TMRVTable>();
    plain->SetDatabaseName("orders_db");
    plain->SetTableName("plain");
    plain->FieldDefs().Add("nev", ftString, 30);
    plain->CreateTable();
    plain->Open();
    EXPECT_EQ(Source->CopyRecords(plain.get()), "");
    EXPECT_EQ(plain->RecordCount(), 2);
}

TEST_F(CopyRecordsTest, ARefusedPostIsLoggedAndTheNextRecordFollows) {
    AppendOrder(*Source, "Kovács", "N", 1);
    Source->Append();
    Source->FieldByName("nyomtatva")->SetAsString("N"); // no name
    Source->Post();
    AppendOrder(*Source, "Bence", "N", 3);
    MakeDestination([](TFieldDefs &defs) { defs.Add("nev", ftString, 30, true); });
    AnsiString log = Source->CopyRecords(Destination.get());
    // Searching backwards from position 0 can match only there, so this checks how the log starts.
    EXPECT_EQ(log.rfind("Error copying table \"orders\". Record #2 was not imported due to error: ", 0), 0u)
        << log;
    EXPECT_EQ(log.substr(log.size() - 4), "\r\n\r\n");
    EXPECT_EQ(Destination->RecordCount(), 2);
    // The refused record must not stay pending, or the destination would still be in an insert
    // state.
    EXPECT_EQ(Destination->State(), dsBrowse);

    // Without IgnoreErrors the refusal is raised after its log line.
    Destination->Close();
    Destination->EmptyTable();
    Destination->Open();
    AnsiString strictLog;
    bool go = true;
    // The log is filled by reference, so its line survives the exception.
    EXPECT_THROW(Source->InternalCopyRecords(Source.get(), Destination.get(), strictLog, go, false, false,
                                             nullptr, 0, 100),
                 Exception);
    EXPECT_FALSE(strictLog.empty());
}

TEST_F(CopyRecordsTest, AProgressHandlerThatSaysStopEndsTheCopy) {
    for (Integer i = 1; i <= 5; ++i)
        AppendOrder(*Source, "N", "N", i);
    MakeDestination([](TFieldDefs &defs) { defs.Add("nev", ftString, 30); });
    AnsiString log;
    bool go = true;
    bool result = Source->InternalCopyRecords(
        Source.get(), Destination.get(), log, go, true, false,
        [&](TObject *, Integer, bool &continueFlag) { continueFlag = Destination->RecordCount() < 2; }, 0, 0);
    EXPECT_FALSE(result);
    EXPECT_FALSE(go);
    EXPECT_EQ(log, "Terminated by User.\r\n");
    EXPECT_EQ(Destination->RecordCount(), 2);

    // An empty source: nothing inserted, no progress, true.
    Source->Close();
    Source->EmptyTable();
    Source->Open();
    int reports = 0;
    // The stopped copy left go false and a line in the log, so both are reset before the next
    // call.
    go = true;
    log.clear();
    EXPECT_TRUE(Source->InternalCopyRecords(
        Source.get(), Destination.get(), log, go, true, false, [&](TObject *, Integer, bool &) { ++reports; },
        0, 100));
    EXPECT_EQ(reports, 0);
}
