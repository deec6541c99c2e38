// Files damaged by writing bytes into them: a zeroed or one-bit-damaged free-space map, and a record
// page index whose leaf leads back to itself. The repair copies every row that reads, a write never
// reuses a live page the map calls free, and a walk that meets a page again ends with an error.

#include "Componentstestutil.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "Childprocess.h"
#include "Fileimage.h"
#include "Mrvdiskbytes.h"
#include "Mrverrorcodes.h"
#include "Mrvexcept.h"
#include "Mrvlocalengine.h"

namespace {

struct TRow {
    Integer Sorszam;
    AnsiString Nev;
    bool operator==(const TRow &other) const = default;
    bool operator<(const TRow &other) const { return Sorszam < other.Sorszam; }
    friend void PrintTo(const TRow &row, std::ostream *out) { *out << row.Sorszam << ' ' << row.Nev; }
};

class DamageTest : public ComponentsTest {
protected:
    void TearDown() override {
        SetMRVMessageDialog(nullptr);
        ComponentsTest::TearDown();
    }
    std::string File() const { return Dir.Path("orders.mrv"); }
    // A table of the document kind with rows numbered from first on.
    void Fill(TMRVDatabase &db, const AnsiString &tableName, Integer first, Integer rows, bool create) {
        auto table = MakeOrders(db.DatabaseName(), tableName);
        if (create)
            table->CreateTable();
        table->Open();
        for (Integer i = first; i < first + rows; ++i)
            AppendOrder(*table, Format("Partner %d", {i}), "N", i);
        table->Close();
    }
    std::vector<TRow> Rows(TMRVDatabase &db, const AnsiString &tableName) {
        auto table = MakeOrders(db.DatabaseName(), tableName);
        table->Open();
        std::vector<TRow> rows;
        for (table->First(); !table->Eof(); table->Next())
            rows.push_back(
                {table->FieldByName("sorszam")->AsInteger(), table->FieldByName("nev")->AsString()});
        table->Close();
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    // The orders and partners tables, with an index on orders: every row read back before the damage.
    void MakeTwoTables(Integer rows) {
        Db->Open();
        Fill(*Db, "orders", 1, rows, true);
        Fill(*Db, "partners", 1, 40, true);
        MakeOrders("orders_db")->AddIndex("by_nev", "nev", {});
        OrdersBefore = Rows(*Db, "orders");
        PartnersBefore = Rows(*Db, "partners");
        Db->Close();
    }
    void ExpectEveryRowAfterRepair() {
        Db->Open();
        EXPECT_EQ(TableNames(*Db), (std::vector<AnsiString>{"orders", "partners"}));
        EXPECT_EQ(Rows(*Db, "orders"), OrdersBefore);
        EXPECT_EQ(Rows(*Db, "partners"), PartnersBefore);
        auto byName = MakeOrders("orders_db");
        byName->SetIndexName("by_nev");
        byName->Open();
        EXPECT_EQ(byName->RecordCount(), static_cast<Integer>(OrdersBefore.size()));
        byName->Close();
        Db->Close();
        EXPECT_EQ(ReadAll(File())[StateByte], 2);
    }

    std::vector<TRow> OrdersBefore, PartnersBefore;
};

} // namespace

TEST_F(DamageTest, ARepairOfAZeroedMapPageKeepsEveryTableAndRow) {
    MakeTwoTables(600);
    TFileImage image(File(), 4096);
    std::memset(image.Page(0), 0, image.PageSize);
    image.Save(File());

    const AnsiString log = Db->RepairDatabase();
    EXPECT_NE(log.find("Free-space map: map page 0 could not be read"), std::string::npos) << log;
    ExpectEveryRowAfterRepair();
}

TEST_F(DamageTest, ARepairOfAMapThatCallsARecordPageFreeKeepsEveryRow) {
    MakeTwoTables(300);
    TFileImage image(File(), 4096);
    const auto recordPages = image.PagesOfType(RecordPageType);
    ASSERT_GE(recordPages.size(), 3u);
    image.CallFree(recordPages[1]);
    image.Save(File());

    const AnsiString log = Db->RepairDatabase();
    EXPECT_NE(
        log.find(Format("Free-space map: page %d is in use but was called free", {Integer(recordPages[1])})),
        std::string::npos)
        << log;
    ExpectEveryRowAfterRepair();
}

namespace {

// How the file of an insert test is opened.
struct TInsertMode {
    const char *Name;
    bool MultiUser;
    const char *Password;
};

class DamagedMapInsertTest : public DamageTest, public ::testing::WithParamInterface<TInsertMode> {
protected:
    std::unique_ptr<TMRVDatabase> Open() {
        auto db = MakeDatabase("mode_db", File(), false);
        db->MultiUser = GetParam().MultiUser;
        db->SetPassword(GetParam().Password);
        db->Open();
        return db;
    }
    // The file made anew with the mode's password, open single-user.
    std::unique_ptr<TMRVDatabase> Create() {
        std::filesystem::remove(File());
        auto db = MakeDatabase("mode_db", File(), false);
        db->SetPassword(GetParam().Password);
        db->CreateDatabase();
        db->SetPassword(GetParam().Password);
        db->Open();
        return db;
    }
};

} // namespace

// A map that calls a record page free: the insert that would take that page is refused, nothing of
// the earlier rows is lost, and the file asks for the repair, which brings every row back.
TEST_P(DamagedMapInsertTest, AnInsertThatWouldTakeALivePageIsRefusedAndOverwritesNothing) {
    {
        auto db = Create();
        Fill(*db, "orders", 1, 300, true);
        OrdersBefore = Rows(*db, "orders");
        db->Close();
    }
    TFileImage image(File(), 4096);
    const auto recordPages = image.PagesOfType(RecordPageType);
    ASSERT_GE(recordPages.size(), 3u);
    image.CallFree(recordPages[1]);
    image.Save(File());

    auto db = Open();
    Integer refused = 0, added = 0;
    {
        auto table = MakeOrders("mode_db");
        table->Open();
        for (Integer i = 1000; i < 1600 && refused == 0; ++i) {
            refused = ErrorCodeOf([&] { AppendOrder(*table, "Uj", "N", i); });
            if (refused == 0)
                ++added;
            else
                table->Cancel();
        }
        table->Close();
    }
    EXPECT_EQ(refused, MRVErrorLivePageCalledFree);
    EXPECT_EQ(ReadAll(File())[StateByte], 1);
    // Every row before the damage reads as it was, and the next change is refused before it starts.
    std::vector<TRow> rows = Rows(*db, "orders");
    rows.resize(std::min<std::size_t>(rows.size(), OrdersBefore.size()));
    EXPECT_EQ(rows, OrdersBefore);
    EXPECT_EQ(Rows(*db, "orders").size(), OrdersBefore.size() + std::size_t(added));
    {
        auto table = MakeOrders("mode_db");
        table->Open();
        EXPECT_EQ(ErrorCodeOf([&] { AppendOrder(*table, "Uj", "N", 2000); }), MRVErrorRepairNeeded);
        table->Cancel();
        table->Close();
    }
    db->Close();

    // The repair makes the maps anew, and the rows added before the refusal stay.
    db.reset();
    db = MakeDatabase("mode_db", File(), false);
    db->SetPassword(GetParam().Password);
    EXPECT_NE(db->RepairDatabase().find(Format("page %d is in use", {Integer(recordPages[1])})),
              std::string::npos);
    db->SetPassword(GetParam().Password);
    db->Open();
    EXPECT_EQ(Rows(*db, "orders").size(), OrdersBefore.size() + std::size_t(added));
    {
        auto table = MakeOrders("mode_db");
        table->Open();
        AppendOrder(*table, "Uj", "N", 3000);
        table->Close();
    }
    db->Close();
}

const auto InsertModes =
    ::testing::Values(TInsertMode{"SingleUser", false, ""}, TInsertMode{"MultiUser", true, ""},
                      TInsertMode{"Encrypted", false, "titok"});
const auto InsertModeName = [](const auto &info) { return std::string(info.param.Name); };
INSTANTIATE_TEST_SUITE_P(Modes, DamagedMapInsertTest, InsertModes, InsertModeName);

// The same damage met by another process while this one has the file open: the other process's
// insert is refused, and the mark it leaves refuses this process's next change too.
TEST_F(DamageTest, AProcessThatMeetsTheDamageRefusesTheChangesOfTheOthersToo) {
    Db->Open();
    Fill(*Db, "orders", 1, 300, true);
    OrdersBefore = Rows(*Db, "orders");
    Db->Close();
    TFileImage image(File(), 4096);
    const auto recordPages = image.PagesOfType(RecordPageType);
    ASSERT_GE(recordPages.size(), 3u);
    image.CallFree(recordPages[1]);
    image.Save(File());

    Db->MultiUser = true;
    Db->Open();
    auto table = MakeOrders("orders_db");
    table->Open();
    EXPECT_EQ(RunChildTests("DamageChild.InsertsUntilRefused", {{"MRV_DAMAGE_CHILD_FILE", File()}}), 0);
    EXPECT_EQ(ErrorCodeOf([&] { AppendOrder(*table, "Uj", "N", 5000); }), MRVErrorRepairNeeded);
    table->Cancel();
    table->Close();
    std::vector<TRow> rows = Rows(*Db, "orders");
    rows.resize(std::min(rows.size(), OrdersBefore.size()));
    EXPECT_EQ(rows, OrdersBefore);
    Db->Close();
}

// The second process of the test above.
TEST(DamageChild, InsertsUntilRefused) {
    const char *file = std::getenv("MRV_DAMAGE_CHILD_FILE");
    if (!file)
        GTEST_SKIP() << "runs only as the second process of the damaged-map test";
    MRVComponentsStartup();
    auto db = OpenDatabase("child_db", file, true);
    auto table = std::make_unique<TMRVTable>();
    table->SetDatabaseName("child_db");
    table->SetTableName("orders");
    table->Open();
    Integer refused = 0;
    for (Integer i = 1000; i < 1600 && refused == 0; ++i) {
        table->Append();
        table->FieldByName("sorszam")->SetAsInteger(i);
        refused = ErrorCodeOf([&] { table->Post(); });
    }
    EXPECT_EQ(refused, MRVErrorLivePageCalledFree);
    table->Cancel();
    table->Close();
    db->Close();
}

namespace {

// The first map page calls the last count live pages free; answers every live page, in page order.
std::vector<std::size_t> CallTheLastLivePagesFree(TFileImage &image, std::size_t count) {
    std::vector<std::size_t> live;
    for (std::size_t p = 2; p < image.PageCount(); ++p)
        if (image.IsLive(p))
            live.push_back(p);
    for (std::size_t i = live.size() - std::min(count, live.size()); i < live.size(); ++i)
        image.CallFree(live[i]);
    return live;
}

} // namespace

// A map that calls the pages at the file's end free: a release that would cut them off keeps them,
// and the file asks for the repair.
TEST_F(DamageTest, AReleaseDoesNotCutLivePagesTheMapCallsFree) {
    Db->Open();
    Fill(*Db, "partners", 1, 40, true);
    Fill(*Db, "orders", 1, 2000, true);
    OrdersBefore = Rows(*Db, "orders");
    Db->Close();
    TFileImage image(File(), 4096);
    const std::vector<std::size_t> live = CallTheLastLivePagesFree(image, 12);
    ASSERT_GE(live.size(), 30u);
    image.Save(File());
    const auto size = std::filesystem::file_size(File());

    Db->Open();
    auto partners = MakeOrders("orders_db", "partners");
    EXPECT_EQ(ErrorCodeOf([&] { partners->EmptyTable(); }), 0);
    EXPECT_EQ(std::filesystem::file_size(File()), size);
    EXPECT_EQ(Rows(*Db, "orders"), OrdersBefore);
    Db->Close();
    EXPECT_EQ(ReadAll(File())[StateByte], 1);
}

// A record page index whose first leaf names itself as the next: First/Next would walk that leaf's
// records for ever. The walk ends with an error naming the table, and the repair reads every row.
TEST_F(DamageTest, ARecordWalkThatComesBackToAPageEndsWithAnErrorNamingTheTable) {
    auto small = MakeDatabase("small_db", Dir.Path("small.mrv"), false);
    small->PageSize = 512;
    small->CreateDatabase();
    small->Open();
    Fill(*small, "items", 1, 800, true);
    const std::vector<TRow> before = Rows(*small, "items");
    small->Close();

    TFileImage image(Dir.Path("small.mrv"), 512);
    std::size_t firstLeaf = 0;
    for (std::size_t p : image.PagesOfType(IndexPageType)) {
        const Byte *tree = image.Page(p) + PageHeader;
        if (tree[0] == 0 && tree[1] == 1 && DiskGetI32(tree + 2) == -1 && DiskGetI32(tree + 6) != -1)
            firstLeaf = p;
    }
    ASSERT_NE(firstLeaf, 0u);
    DiskSetI32(image.Page(firstLeaf) + PageHeader + 6, Integer(firstLeaf));
    image.Save(Dir.Path("small.mrv"));

    small->Open();
    // Row by row (First/Next), and a filter the table's records are scanned for page by page.
    for (const char *filter : {"", "sorszam > 0"}) {
        auto table = MakeOrders("small_db", "items");
        table->SetFilter(filter);
        table->SetFiltered(*filter != 0);
        table->Open();
        Integer walked = 0;
        try {
            for (table->First(); !table->Eof() && walked < 4000; table->Next())
                ++walked;
            ADD_FAILURE() << "the walk ended after " << walked << " rows";
        } catch (const EMRVException &e) {
            EXPECT_EQ(e.NativeError, MRVErrorRecordWalkLoops) << filter;
            EXPECT_NE(e.Message().find("'items'"), std::string::npos) << e.Message();
        }
        EXPECT_LT(walked, 800) << filter;
        table->Close();
    }
    small->Close();
    EXPECT_EQ(ReadAll(Dir.Path("small.mrv"))[StateByte], 1);

    small->RepairDatabase();
    small->Open();
    EXPECT_EQ(Rows(*small, "items"), before);
    small->Close();
}

// ---- a header whose page numbers are too low -------------------------------------------------------

namespace {

constexpr Integer PageIndexEntryFull = 20106;  // "Cannot add data item to page. Page is full"
constexpr std::size_t LastUsedPageOffset = 34; // the database header's last used page
constexpr std::size_t PageCountOffset = 30;    // and its page count

Integer LastUsedPage(const TFileImage &image) {
    return DiskGetI32(reinterpret_cast<const Byte *>(image.Bytes.data()) + LastUsedPageOffset);
}
void SetLastUsedPage(TFileImage &image, Integer pageNo) {
    DiskSetI32(reinterpret_cast<Byte *>(image.Bytes.data()) + LastUsedPageOffset, pageNo);
}
// Cuts the free pages after the last used one, so that the next page after it is the file's growth.
void CutFreeTail(TFileImage &image) {
    const Integer pages = LastUsedPage(image) + 1;
    image.Bytes.resize(PagesStart + std::size_t(pages) * image.PageSize);
    DiskSetI32(reinterpret_cast<Byte *>(image.Bytes.data()) + PageCountOffset, pages);
}

class DamagedHeaderInsertTest : public DamagedMapInsertTest {
protected:
    // orders (300 rows, many pages), then partners (100 rows) on the pages after them.
    void MakeFile() {
        auto db = Create();
        Fill(*db, "orders", 1, 300, true);
        Fill(*db, "partners", 1, 100, true);
        OrdersBefore = Rows(*db, "orders");
        PartnersBefore = Rows(*db, "partners");
        db->Close();
    }
    // Inserts into orders until one is refused; answers the refusal's code.
    Integer InsertUntilRefused(TMRVDatabase &db) {
        Integer refused = 0;
        auto table = MakeOrders(db.DatabaseName());
        table->Open();
        for (Integer i = 1000; i < 1600 && refused == 0; ++i)
            refused = ErrorCodeOf([&] { AppendOrder(*table, "Uj", "N", i); });
        table->Cancel();
        table->Close();
        return refused;
    }
    // Every row before the damage reads as it was, and the file asks for the repair.
    void ExpectEarlierRowsAndTheMark(TMRVDatabase &db) {
        std::vector<TRow> orders = Rows(db, "orders");
        orders.resize(std::min(orders.size(), OrdersBefore.size()));
        EXPECT_EQ(orders, OrdersBefore);
        EXPECT_EQ(Rows(db, "partners"), PartnersBefore);
        EXPECT_EQ(ReadAll(File())[StateByte], 1);
    }
};

} // namespace

// The header's last used page lowered (by one, by three): the growth that would hand out a live page
// is refused, no row of either table is overwritten, and the file asks for the repair.
TEST_P(DamagedHeaderInsertTest, AGrowthPastALastUsedPageTooLowTakesNoLivePage) {
    const struct {
        Integer Lowered;      // the last used page lowered by this much
        bool PageCountTooLow; // and the page count to the page after it, whose signature is damaged
    } cases[] = {{1, false}, {3, false}, {12, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Lowered);
        MakeFile();
        TFileImage image(File(), 4096);
        CutFreeTail(image);
        const Integer lastUsed = LastUsedPage(image);
        ASSERT_TRUE(image.IsLive(std::size_t(lastUsed)));
        SetLastUsedPage(image, lastUsed - c.Lowered);
        if (c.PageCountTooLow) {
            // Growth may take that page, but not cut off the live pages after it.
            const Integer pageCount = lastUsed - c.Lowered + 1;
            DiskSetI32(reinterpret_cast<Byte *>(image.Bytes.data()) + PageCountOffset, pageCount);
            image.Page(std::size_t(pageCount))[0] ^= 0x01;
        }
        image.Save(File());
        const auto size = std::filesystem::file_size(File());

        auto db = Open();
        EXPECT_EQ(InsertUntilRefused(*db), MRVErrorLivePageCalledFree);
        ExpectEarlierRowsAndTheMark(*db);
        db->Close();
        EXPECT_EQ(std::filesystem::file_size(File()), size);
    }
}

// A page past a lowered last used page that no longer reads as live (its signature damaged) but that
// the table's record page index lists as full: the insert that meets it is refused and marks the file.
TEST_P(DamagedHeaderInsertTest, AnInsertThatMeetsAFullPageWhereThereShouldBeRoomMarksTheFile) {
    MakeFile();
    TFileImage image(File(), 4096);
    CutFreeTail(image);
    const auto recordPages = image.PagesOfType(RecordPageType);
    ASSERT_GE(recordPages.size(), 4u);
    const std::size_t fullPage = recordPages[1]; // a full page of orders
    // Its state number damaged to the removed mark, the page no longer counts as live.
    const Byte removedMark[4] = {0xFF, 0xFF, 0xFF, 0x7F};
    std::memcpy(image.Page(fullPage) + 4, removedMark, sizeof removedMark);
    SetLastUsedPage(image, Integer(fullPage) - 1);
    image.Save(File());

    auto db = Open();
    OrdersBefore = Rows(*db, "orders"); // without the rows of the page called removed
    EXPECT_EQ(InsertUntilRefused(*db), PageIndexEntryFull);
    ExpectEarlierRowsAndTheMark(*db);
    db->Close();
}

INSTANTIATE_TEST_SUITE_P(Modes, DamagedHeaderInsertTest, InsertModes, InsertModeName);

// The database's truncation cuts the free pages after the last used one, and no live page: where the
// maps and the header call the last live pages free, the file keeps its length and asks for the repair.
TEST_F(DamageTest, TruncationCutsTheFreeTailButNoLivePage) {
    Db->Open();
    Fill(*Db, "partners", 1, 40, true);
    Fill(*Db, "orders", 1, 2000, true);
    OrdersBefore = Rows(*Db, "orders");
    PartnersBefore = Rows(*Db, "partners");
    Db->Close();
    const std::string sound = ReadAll(File());

    // A sound file: the free tail goes, every row stays.
    TFileImage freeTail(File(), 4096);
    const Integer lastUsed = LastUsedPage(freeTail);
    ASSERT_GT(Integer(freeTail.PageCount()), lastUsed + 1);
    Db->TruncateDatabase();
    EXPECT_EQ(std::filesystem::file_size(File()), PagesStart + std::size_t(lastUsed + 1) * 4096);
    Db->Open();
    EXPECT_EQ(Rows(*Db, "orders"), OrdersBefore);
    Db->Close();
    EXPECT_EQ(ReadAll(File())[StateByte], 2);

    // The last twelve live pages called free by the map and, as a release would leave it, the header.
    WriteAll(File(), sound);
    TFileImage image(File(), 4096);
    const std::vector<std::size_t> live = CallTheLastLivePagesFree(image, 12);
    ASSERT_GE(live.size(), 30u);
    SetLastUsedPage(image, Integer(live[live.size() - 13]));
    image.Save(File());
    const auto size = std::filesystem::file_size(File());

    Db->TruncateDatabase();
    EXPECT_EQ(std::filesystem::file_size(File()), size);
    EXPECT_EQ(ReadAll(File())[StateByte], 1);
    SetMRVMessageDialog([](TMRVDialogKind, const AnsiString &) { return false; }); // no repair now
    Db->Open();
    EXPECT_EQ(Rows(*Db, "orders"), OrdersBefore);
    EXPECT_EQ(Rows(*Db, "partners"), PartnersBefore);
    Db->Close();
}
