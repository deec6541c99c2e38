// BLOB fields through the component BLOB stream, and calculated fields in the record buffer.

#include "Componentstestutil.h"

#include "Mrvexcept.h"

namespace {

// Each test starts with an open database and an empty "notes" table that exists in the file but is
// still closed, so it can set read-only or add fields of its own before Open. The table finds its
// database by the name "orders_db", which the base fixture gives to Db.
class BlobTest : public ComponentsTest {
protected:
    void SetUp() override {
        ComponentsTest::SetUp();
        Db->Open();
        Notes = std::make_unique<TMRVTable>();
        Notes->SetDatabaseName("orders_db");
        Notes->SetTableName("notes");
        Notes->FieldDefs().Add("nev", ftString, 10);
        Notes->FieldDefs().Add("megjegyzes", ftMemo);
        Notes->CreateTable();
    }
    void TearDown() override {
        // The table goes before the base class releases the database component it is bound to.
        Notes.reset();
        ComponentsTest::TearDown();
    }
    std::unique_ptr<TMRVTable> Notes;
};

} // namespace

TEST_F(BlobTest, MemoValueSurvivesReopenAndAWriteStreamEmptiesIt) {
    Notes->Open();
    Notes->Append();
    Notes->FieldByName("nev")->SetAsString("a");
    Notes->FieldByName("megjegyzes")->SetAsString(std::string(300000, 'm'));
    Notes->Post();
    // Row "b" never touches its memo, so the check after the reopen can tell a null memo from a
    // filled one.
    Notes->Append();
    Notes->FieldByName("nev")->SetAsString("b");
    Notes->Post();
    Notes->Close();

    Notes->Open();
    Notes->First();
    EXPECT_EQ(Notes->FieldByName("megjegyzes")->AsString(), std::string(300000, 'm'));
    Notes->Next();
    EXPECT_TRUE(Notes->FieldByName("megjegyzes")->IsNull());

    // The cursor stands on "b" after Next; the write stream has to hit the row that holds 300000
    // characters.
    Notes->First();
    Notes->Edit();
    {
        // Opening for writing empties the value even when nothing is written.
        auto stream = Notes->CreateBlobStream(Notes->FieldByName("megjegyzes"), bmWrite);
    }
    // The block above has already destroyed the stream, so its effect is in the record before Post
    // stores it.
    Notes->Post();
    EXPECT_EQ(Notes->FieldByName("megjegyzes")->AsString(), "");
}

TEST_F(BlobTest, ReadOnlyDatasetRefusesWriteStreams) {
    Notes->SetReadOnly(true);
    Notes->Open();
    try {
        Notes->CreateBlobStream(Notes->FieldByName("megjegyzes"), bmWrite);
        // Reached only when no exception came; FAIL also leaves the test, so CanModify is checked
        // only after a refusal.
        FAIL();
    } catch (const EMRVException &e) {
        EXPECT_EQ(e.NativeError, 10107);
    }
    EXPECT_FALSE(Notes->CanModify());
}

TEST_F(BlobTest, CalculatedWideTextIsCutToItsSize) {
    auto nev = CreateFieldOfType(ftString);
    nev->SetFieldName("nev");
    nev->SetSize(10);
    Notes->AddField(std::move(nev));
    auto calc = CreateFieldOfType(ftWideString);
    calc->SetFieldName("hosszu");
    calc->SetSize(4);
    calc->SetFieldKind(fkCalculated);
    // Both fields are added while the table is closed; "hosszu" has no column in the table, so the
    // handler below is its only source.
    Notes->AddField(std::move(calc));
    Notes->OnCalcFields = [](TDataSet *dataSet) {
        dataSet->FieldByName("hosszu")->SetAsWideString(u"abcdefgh");
    };
    Notes->Open();
    Notes->Append();
    Notes->FieldByName("nev")->SetAsString("x");
    Notes->Post();
    // Every Refresh must give the same cut: eight characters assigned, size 4, "abcd" read back.
    for (int i = 0; i < 3; ++i) {
        Notes->Refresh();
        EXPECT_EQ(Notes->FieldByName("hosszu")->AsWideString(), u"abcd");
    }
}

TEST_F(BlobTest, TheCompressionAlgorithmReachesStorageAsItsNumber) {
    // A known algorithm is kept; one storage does not know is refused there, not turned into none.
    const std::pair<Byte, Integer> cases[] = {{caZLIB, 0}, {caPPM, 0}, {caPPM + 1, 30507}, {200, 30507}};
    for (const auto &[algorithm, code] : cases) {
        SCOPED_TRACE(algorithm);
        TMRVTable table;
        table.SetDatabaseName("orders_db");
        table.SetTableName("pictures");
        table.AdvFieldDefs.Add("nev", aftString, 10);
        // The cast lets numbers outside the enumeration, such as caPPM + 1, through to
        // CreateTable.
        table.AdvFieldDefs.Add("kep", aftBlob, 0, false, static_cast<TCompressionAlgorithm>(algorithm), 5);
        EXPECT_EQ(ErrorCodeOf([&] { table.CreateTable(); }), code);
        if (code != 0) {
            EXPECT_FALSE(table.Exists());
            continue;
        }
        table.Open();
        // Definition 0 is "nev", so 1 is "kep".
        EXPECT_EQ(table.AdvFieldDefs.GetDef(1)->BLOBCompressionAlgorithm, algorithm);
        table.Append();
        table.FieldByName("kep")->SetAsString(std::string(5000, 'k'));
        table.Post();
        table.Close();
        table.Open();
        EXPECT_EQ(table.FieldByName("kep")->AsString(), std::string(5000, 'k'));
        table.Close();
        // Every round uses the name "pictures", so a table that was made must go before the next
        // round creates its own.
        table.DeleteTable();
    }
}
