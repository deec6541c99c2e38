// Every page of a small file damaged in turn (record, BLOB, B-tree, map and internal pages, and the
// database header), plain and encrypted: its signature flipped, its state number or its next page
// changed, or the whole page zeroed; and, as a campaign, random damages with the file's head pages
// among them. The file is then read, written to, repaired and read again: no insert changes a row that
// read before, and the repair keeps every row that read before.

#include "Componentstestutil.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "Mrvdiskbytes.h"
#include "Mrvexcept.h"
#include "Soak.h"

namespace {

constexpr std::size_t PagesStart = 380;
constexpr std::size_t SmallPageSize = 1024;
constexpr Integer Rows = 50;

struct TRowValues {
    AnsiString Nev;
    AnsiString Memo;
    bool operator==(const TRowValues &other) const = default;
};
using TRowsRead = std::map<Integer, TRowValues>;

// Every fifth memo spans several pages.
AnsiString MemoOf(Integer id) {
    return AnsiString(std::string(id % 5 == 0 ? 2500 : 30 + id, static_cast<char>('a' + id % 26)));
}

// One damage: where it goes in the file (a page number, or -1 for the database header) and what it
// does there.
enum class TDamage { Signature, StateNumber, NextPage, Zeroed };
constexpr TDamage Damages[] = {TDamage::Signature, TDamage::StateNumber, TDamage::NextPage, TDamage::Zeroed};

const char *NameOf(TDamage damage) {
    switch (damage) {
    case TDamage::Signature:
        return "signature";
    case TDamage::StateNumber:
        return "state number";
    case TDamage::NextPage:
        return "next page";
    case TDamage::Zeroed:
        return "zeroed";
    }
    return "";
}

void Damage(std::string &bytes, Integer pageNo, TDamage damage) {
    if (pageNo < 0) {
        // The database header: its signature, or its page numbers (a last used page at the page count,
        // a page count below the last used page).
        switch (damage) {
        case TDamage::Signature:
            bytes[3] = static_cast<char>(bytes[3] ^ 0x10);
            break;
        case TDamage::StateNumber:
            DiskSetI32(reinterpret_cast<Byte *>(bytes.data()) + 34,
                       DiskGetI32(reinterpret_cast<Byte *>(bytes.data()) + 30));
            break;
        case TDamage::NextPage:
            DiskSetI32(reinterpret_cast<Byte *>(bytes.data()) + 30, 3);
            break;
        case TDamage::Zeroed:
            // The headers of the file (database, crypto and lock area) lost.
            std::fill(bytes.begin(), bytes.begin() + PagesStart, '\0');
            break;
        }
        return;
    }
    Byte *page = reinterpret_cast<Byte *>(bytes.data() + PagesStart + std::size_t(pageNo) * SmallPageSize);
    switch (damage) {
    case TDamage::Signature:
        page[pageNo % 4] = static_cast<Byte>(page[pageNo % 4] ^ (1u << (pageNo % 8)));
        break;
    case TDamage::StateNumber:
        DiskSetI32(page + 4, DiskGetI32(page + 4) ^ 0x40);
        break;
    case TDamage::NextPage:
        DiskSetI32(page + 10, DiskGetI32(page + 10) == -1 ? pageNo : -1);
        break;
    case TDamage::Zeroed:
        // A page the file lost: it reads as zeros.
        std::fill(page, page + SmallPageSize, Byte(0));
        break;
    }
}

class DamageCampaignTest : public ComponentsTest, public ::testing::WithParamInterface<const char *> {
protected:
    void SetUp() override {
        ComponentsTest::SetUp();
        File = Dir.Path("campaign.mrv");
        auto db = Make();
        db->PageSize = SmallPageSize;
        db->CreateDatabase();
        db->SetPassword(GetParam());
        db->Open();
        TMRVTable items;
        items.SetDatabaseName("campaign_db");
        items.SetTableName("items");
        items.AdvFieldDefs.Add("id", aftInteger);
        items.AdvFieldDefs.Add("nev", aftString, 30);
        items.AdvFieldDefs.Add("memo", aftMemo);
        items.AdvIndexDefs.Add("pk", "id", TIndexOptions{ixPrimary});
        items.AdvIndexDefs.Add("byNev", "nev");
        items.CreateTable();
        items.Open();
        for (Integer id = 1; id <= Rows; ++id)
            Append(items, id);
        // Freed pages too: the rows of every seventh id are deleted again.
        for (Integer id = 7; id <= Rows; id += 7) {
            ASSERT_TRUE(items.Locate("id", Variant(id), {}));
            items.Delete();
        }
        items.Close();
        db->Close();
        Pristine = ReadAll(File);
    }
    void TearDown() override {
        SetMRVMessageDialog(nullptr);
        ComponentsTest::TearDown();
    }
    std::unique_ptr<TMRVDatabase> Make() {
        auto db = MakeDatabase("campaign_db", File, false);
        db->SetPassword(GetParam());
        // The damaged file is read as it is: the repair runs when the test asks for it.
        db->OnNeedRepair = [](TObject *, bool &doRepair) { doRepair = false; };
        return db;
    }
    static void Append(TMRVTable &items, Integer id) {
        items.Append();
        items.FieldByName("id")->SetAsInteger(id);
        items.FieldByName("nev")->SetAsString(Format("Partner %d", {id}));
        items.FieldByName("memo")->SetAsString(MemoOf(id));
        items.Post();
    }
    // Opens the file and the table and runs Work on it; a damaged file may refuse any step, which
    // ends the work there.
    void WithItems(TMRVDatabase &db, const std::function<void(TMRVTable &)> &work) {
        try {
            db.SetPassword(GetParam());
            db.Open();
            TMRVTable items;
            items.SetDatabaseName("campaign_db");
            items.SetTableName("items");
            items.Open();
            work(items);
        } catch (const std::exception &) {
        }
        db.Close();
    }
    // The rows that read, up to the first that does not.
    TRowsRead Read(TMRVDatabase &db) {
        TRowsRead rows;
        WithItems(db, [&](TMRVTable &items) {
            for (items.First(); !items.Eof(); items.Next())
                rows[items.FieldByName("id")->AsInteger()] = {items.FieldByName("nev")->AsString(),
                                                              items.FieldByName("memo")->AsString()};
        });
        return rows;
    }
    // Appends a few rows.
    void Insert(TMRVDatabase &db) {
        WithItems(db, [](TMRVTable &items) {
            for (Integer id = 1000; id < 1004; ++id)
                Append(items, id);
        });
    }
    // Every row of Before reads in After, unchanged.
    static std::vector<Integer> Lost(const TRowsRead &before, const TRowsRead &after) {
        std::vector<Integer> lost;
        for (const auto &[id, values] : before) {
            const auto found = after.find(id);
            if (found == after.end() || !(found->second == values))
                lost.push_back(id);
        }
        return lost;
    }

    std::string File;
    std::string Pristine;
};

} // namespace

TEST_P(DamageCampaignTest, TheRepairKeepsEveryRowThatReadAndNoInsertChangesOne) {
    const Integer pageCount = static_cast<Integer>((Pristine.size() - PagesStart) / SmallPageSize);
    ASSERT_GE(pageCount, 20);
    {
        auto db = Make();
        ASSERT_EQ(Read(*db).size(), std::size_t(Rows - Rows / 7));
    }
    std::set<Word> kindsSeen;
    for (Integer pageNo = -1; pageNo < pageCount; ++pageNo) {
        if (pageNo >= 0)
            kindsSeen.insert(DiskGetU16(reinterpret_cast<const Byte *>(Pristine.data()) + PagesStart +
                                        std::size_t(pageNo) * SmallPageSize + 8));
        for (TDamage damage : Damages) {
            SCOPED_TRACE(testing::Message() << "page " << pageNo << ", " << NameOf(damage));
            std::string bytes = Pristine;
            Damage(bytes, pageNo, damage);
            WriteAll(File, bytes);
            auto db = Make();
            const TRowsRead before = Read(*db);
            Insert(*db);
            EXPECT_EQ(Lost(before, Read(*db)), std::vector<Integer>{}) << "changed by an insert";
            try {
                db->SetPassword(GetParam());
                db->RepairDatabase();
            } catch (const std::exception &e) {
                EXPECT_TRUE(before.empty()) << "the repair failed: " << e.what();
            }
            const TRowsRead after = Read(*db);
            EXPECT_EQ(Lost(before, after), std::vector<Integer>{}) << "lost by the repair";
            // A table's locks or counters lost: made anew, with every row.
            const Word type = pageNo < 0 ? 0
                                         : DiskGetU16(reinterpret_cast<const Byte *>(Pristine.data()) +
                                                      PagesStart + std::size_t(pageNo) * SmallPageSize + 8);
            if (damage == TDamage::Zeroed && (type == 7 || type == 9))
                EXPECT_EQ(after.size(), std::size_t(Rows - Rows / 7))
                    << "a table's locks or counters lost rows";
            for (const auto &entry : std::filesystem::directory_iterator(Dir.Path("")))
                if (entry.path().extension() == ".bak")
                    std::filesystem::remove(entry.path());
        }
    }
    // Record, BLOB, B-tree, map and internal-file pages were all among them.
    EXPECT_GE(kindsSeen.size(), 6u);
}

// Every record and BLOB page's signature damaged at once: every row reads, and the repair, whose own
// writes make indexes and page indexes anew, keeps every row and every BLOB.
TEST_P(DamageCampaignTest, TheRepairKeepsEveryRowWhenEveryRecordAndBlobSignatureIsDamaged) {
    std::string bytes = Pristine;
    const Integer pageCount = static_cast<Integer>((Pristine.size() - PagesStart) / SmallPageSize);
    Integer damaged = 0;
    for (Integer pageNo = 2; pageNo < pageCount; ++pageNo) {
        Byte *page =
            reinterpret_cast<Byte *>(bytes.data() + PagesStart + std::size_t(pageNo) * SmallPageSize);
        const Word type = DiskGetU16(page + 8);
        if ((type == 10 || type == 11) && DiskGetI32(page + 4) != 0x7FFFFFFF) {
            page[1] = static_cast<Byte>(page[1] ^ 0x04);
            ++damaged;
        }
    }
    ASSERT_GE(damaged, 8);
    WriteAll(File, bytes);
    auto db = Make();
    const TRowsRead before = Read(*db);
    ASSERT_EQ(before.size(), std::size_t(Rows - Rows / 7));
    db->SetPassword(GetParam());
    db->RepairDatabase();
    const TRowsRead after = Read(*db);
    EXPECT_EQ(Lost(before, after), std::vector<Integer>{});
    EXPECT_EQ(after.size(), before.size());
}

// Rounds of one to three damages at random places of the file, the database header and the file's
// head pages (maps, system directory, session slots, table list) among them: nothing crashes, no
// insert changes a row that read, and the repair keeps every row that read. The test command runs a
// few rounds; scripts/soak runs it for minutes.
TEST_P(DamageCampaignTest, SoakRandomDamageLosesNoRowThatRead) {
    const std::uint64_t seed = IveldaSoak::Seed("DamageCampaign", 106);
    std::mt19937_64 random(seed);
    const Integer pageCount = static_cast<Integer>((Pristine.size() - PagesStart) / SmallPageSize);
    Integer rounds = 0, unreadable = 0, repairsRefused = 0;
    IveldaSoak::TRounds more(12);
    for (int round = 0; more.More(round); ++round) {
        ++rounds;
        std::string bytes = Pristine;
        std::ostringstream what;
        const int count = 1 + static_cast<int>(random() % 3);
        for (int i = 0; i < count; ++i) {
            // Half of the damages fall on the file's head: its headers and first pages.
            const Integer pageNo = random() % 2 ? static_cast<Integer>(random() % 7) - 1
                                                : static_cast<Integer>(random() % pageCount);
            const TDamage damage = Damages[random() % 4];
            Damage(bytes, pageNo, damage);
            what << " page " << pageNo << " " << NameOf(damage) << ";";
        }
        SCOPED_TRACE(testing::Message() << "round " << round << ", seed " << seed << ":" << what.str());
        WriteAll(File, bytes);
        auto db = Make();
        const TRowsRead before = Read(*db);
        unreadable += before.empty();
        Insert(*db);
        EXPECT_EQ(Lost(before, Read(*db)), std::vector<Integer>{}) << "changed by an insert";
        try {
            db->SetPassword(GetParam());
            db->RepairDatabase();
        } catch (const std::exception &e) {
            ++repairsRefused;
            EXPECT_TRUE(before.empty()) << "the repair failed: " << e.what();
        }
        EXPECT_EQ(Lost(before, Read(*db)), std::vector<Integer>{}) << "lost by the repair";
        for (const auto &entry : std::filesystem::directory_iterator(Dir.Path("")))
            if (entry.path().extension() == ".bak")
                std::filesystem::remove(entry.path());
        if (HasFailure())
            break;
    }
    std::cout << "[campaign] damage (" << (*GetParam() ? "encrypted" : "plain") << "): " << rounds
              << " rounds, " << unreadable << " files read no row before the repair, " << repairsRefused
              << " repairs refused" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Files, DamageCampaignTest, ::testing::Values("", "titok"),
                         [](const auto &info) { return std::string(*info.param ? "Encrypted" : "Plain"); });
