// The program's road through the components: database and table components on a real file, rows
// appended and read back after the database was closed and opened again.

#include "Componentstestutil.h"

TEST_F(ComponentsTest, RoadCreateAppendReopenKeepsRowsInOrder) {
    auto db = std::make_unique<TMRVDatabase>();
    // The table component below finds this database by the name "road", so the two strings must
    // stay equal.
    db->SetDatabaseName("road");
    db->SetDatabaseFileName(Dir.Path("road.mrv"));
    ASSERT_FALSE(db->Exists());
    db->CreateDatabase();
    ASSERT_TRUE(db->Exists());
    db->Open();

    auto table = MakeOrders("road");
    ASSERT_FALSE(table->Exists());
    // Until this call the component only describes a table that the file does not hold yet, which
    // is why Exists was false just above.
    table->CreateTable();
    ASSERT_TRUE(table->Exists());
    table->Open();
    AppendOrder(*table, "Kovács Béla", "Y", 1);
    AppendOrder(*table, "", "N", 2);
    // The third row never gets an integer.
    table->Append();
    table->FieldByName("nev")->SetAsString("Szabó");
    table->Post();
    // Table and database are both closed here, so the checks below read rows from the reopened
    // file and not from a state kept open since Post.
    table->Close();
    db->Close();

    db->Open();
    table->Open();
    ASSERT_EQ(table->RecordCount(), 3);
    table->First();
    EXPECT_EQ(table->FieldByName("nev")->AsString(), "Kovács Béla");
    EXPECT_EQ(table->FieldByName("sorszam")->AsInteger(), 1);
    table->Next();
    EXPECT_TRUE(table->FieldByName("nev")->IsNull()); // "" is stored as null
    EXPECT_EQ(table->FieldByName("nev")->AsString(), "");
    EXPECT_EQ(table->FieldByName("nyomtatva")->AsString(), "N");
    table->Next();
    EXPECT_EQ(table->FieldByName("nev")->AsString(), "Szabó");
    EXPECT_TRUE(table->FieldByName("sorszam")->IsNull());
    // Eof turns true on the step past the third row, which also shows that no fourth row was
    // stored.
    table->Next();
    EXPECT_TRUE(table->Eof());
    table->Close();
    db->Close();
}

TEST_F(ComponentsTest, TypedValuesRoundTrip) {
    Db->Open();
    TMRVTable table;
    table.SetDatabaseName("orders_db");
    table.SetTableName("typed");
    table.FieldDefs().Add("d", ftDate);
    table.FieldDefs().Add("t", ftTime);
    table.FieldDefs().Add("dt", ftDateTime);
    table.FieldDefs().Add("b", ftBoolean);
    table.FieldDefs().Add("f", ftFloat);
    table.FieldDefs().Add("l", ftLargeint);
    table.CreateTable();
    table.Open();
    const TDateTime date = 41640.0;                 // 2014-01-01
    // A TDateTime counts days, so the last millisecond of a day is 86399999 of its 86400000 parts.
    const TDateTime time = 86399999.0 / 86400000.0; // 23:59:59.999
    const TDateTime stamp = 41640.0 + 0.5;          // 2014-01-01 12:00
    table.Append();
    table.FieldByName("d")->SetAsDateTime(date);
    table.FieldByName("t")->SetAsDateTime(time);
    table.FieldByName("dt")->SetAsDateTime(stamp);
    table.FieldByName("b")->SetAsBoolean(true);
    table.FieldByName("f")->SetAsFloat(1234.5);
    // Nine billion is above 4294967295, so a column or accessor that kept only 32 bits would fail
    // the check below.
    table.FieldByName("l")->SetAsLargeInt(INT64_C(9000000000));
    table.Post();
    table.Close();
    table.Open();
    EXPECT_DOUBLE_EQ(table.FieldByName("d")->AsDateTime(), date);
    // The tolerance of 1e-9 day is about 0.09 ms. A stored time that is off by a single
    // millisecond, about 1.2e-8 day, still fails.
    EXPECT_NEAR(table.FieldByName("t")->AsDateTime(), time, 1e-9);
    EXPECT_NEAR(table.FieldByName("dt")->AsDateTime(), stamp, 1e-9);
    EXPECT_TRUE(table.FieldByName("b")->AsBoolean());
    EXPECT_DOUBLE_EQ(table.FieldByName("f")->AsFloat(), 1234.5);
    EXPECT_EQ(table.FieldByName("l")->AsLargeInt(), INT64_C(9000000000));
    // The engine stores the time as milliseconds of the day.
    TMRVVariant value;
    // Field numbers start at 0 in the order of the definitions, so 1 is "t". Its raw value is
    // 0.99999998843 of a day times 86400000, that is 86399999.
    table.GetFieldValue(value, 1, false);
    EXPECT_EQ(value.GetDataAsSignedInt32(), 86399999);
}
