// BLOB fields through the component BLOB stream, and calculated fields in the record buffer.

#include "Componentstestutil.h"

#include "Mrvexcept.h"

namespace {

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
    Notes->Append();
    Notes->FieldByName("nev")->SetAsString("b");
    Notes->Post();
    Notes->Close();

    Notes->Open();
    Notes->First();
    EXPECT_EQ(Notes->FieldByName("megjegyzes")->AsString(), std::string(300000, 'm'));
    Notes->Next();
    EXPECT_TRUE(Notes->FieldByName("megjegyzes")->IsNull());

    Notes->First();
    Notes->Edit();
    {
        // Opening for writing empties the value even when nothing is written.
        auto stream = Notes->CreateBlobStream(Notes->FieldByName("megjegyzes"), bmWrite);
    }
    Notes->Post();
    EXPECT_EQ(Notes->FieldByName("megjegyzes")->AsString(), "");
}

TEST_F(BlobTest, ReadOnlyDatasetRefusesWriteStreams) {
    Notes->SetReadOnly(true);
    Notes->Open();
    try {
        Notes->CreateBlobStream(Notes->FieldByName("megjegyzes"), bmWrite);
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
    Notes->AddField(std::move(calc));
    Notes->OnCalcFields = [](TDataSet *dataSet) {
        dataSet->FieldByName("hosszu")->SetAsWideString(u"abcdefgh");
    };
    Notes->Open();
    Notes->Append();
    Notes->FieldByName("nev")->SetAsString("x");
    Notes->Post();
    for (int i = 0; i < 3; ++i) {
        Notes->Refresh();
        EXPECT_EQ(Notes->FieldByName("hosszu")->AsWideString(), u"abcd");
    }
}
