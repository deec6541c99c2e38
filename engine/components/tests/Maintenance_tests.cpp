// Database maintenance: repair of a file a killed writer left half written, a repair that loses one
// table, compaction, abort, password and settings changes, truncation and the stub-plus-database file.

#include "Componentstestutil.h"

#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Classes.h"
#include "Mrvdiskengine_database.h"
#include "Mrvdiskengine_pagemanager.h"
#include "Mrvexcept.h"
#include "Mrvlocalengine.h"
#include "Rtlexcept.h"

namespace {

class MaintenanceTest : public ComponentsTest {
protected:
    void TearDown() override {
        SetMRVMessageDialog(nullptr);
        ComponentsTest::TearDown();
    }
    // Every file of the folder whose name ends in ".tmp".
    std::vector<std::string> TemporaryFiles() {
        std::vector<std::string> found;
        for (const auto &entry :
             std::filesystem::directory_iterator(std::filesystem::path(Dir.Path("x")).parent_path()))
            if (entry.path().extension() == ".tmp")
                found.push_back(entry.path().filename().string());
        return found;
    }
    Integer Count(const AnsiString &databaseName, const AnsiString &tableName) {
        auto table = MakeOrders(databaseName, tableName);
        table->Open();
        Integer count = table->RecordCount();
        table->Close();
        return count;
    }
    void FillOrders(const AnsiString &databaseName, const AnsiString &tableName, Integer rows,
                    const AnsiString &nev = "Kovács") {
        auto table = MakeOrders(databaseName, tableName);
        table->CreateTable();
        table->Open();
        for (Integer i = 1; i <= rows; ++i)
            AppendOrder(*table, nev, "N", i);
        table->Close();
    }
};

} // namespace

TEST_F(MaintenanceTest, AFileAKilledWriterLeftHalfWrittenIsRepairedAfterAYes) {
    Db->Open();
    FillOrders("orders_db", "orders", 3);
    FillOrders("orders_db", "partners", 2);
    Db->Close();

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The writer: a transaction whose commit dies after its pages, before the clean mark.
        auto writer = MakeDatabase("writer_db", Dir.Path("orders.mrv"), false);
        writer->Open();
        auto table = MakeOrders("writer_db");
        table->Open();
        writer->StartTransaction();
        AppendOrder(*table, "Bence", "N", 4);
        AppendOrder(*table, "Anna", "N", 5);
        static_cast<TMRVDiskDatabaseData *>(writer->Handle()->DatabaseData)
            ->GetDiskPageManager()
            ->OnChangesWritten = [] { ::kill(::getpid(), SIGKILL); };
        writer->Commit();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    const std::string before = ReadAll(Dir.Path("orders.mrv"));
    ASSERT_EQ(before[42], 1); // left in the writing state

    std::vector<TMRVDialogKind> asked;
    SetMRVMessageDialog([&](TMRVDialogKind kind, const AnsiString &) {
        asked.push_back(kind);
        return true;
    });
    Db->Open();
    EXPECT_EQ(asked, std::vector<TMRVDialogKind>{mdkRepairQuestion}); // no log: nothing was lost
    EXPECT_EQ(TableNames(*Db), (std::vector<AnsiString>{"orders", "partners"}));
    EXPECT_EQ(Count("orders_db", "orders"), 5);
    EXPECT_EQ(Count("orders_db", "partners"), 2);
    Db->Close();
    EXPECT_EQ(ReadAll(Dir.Path("orders.mrv"))[42], 2); // clean now
    EXPECT_EQ(ReadAll(Dir.Path("orders.mrv.bak")), before);
    EXPECT_TRUE(TemporaryFiles().empty());

    // A second repair keeps the first backup and numbers its own.
    std::fstream(Dir.Path("orders.mrv"), std::ios::in | std::ios::out | std::ios::binary).seekp(42).put(1);
    Db->Open();
    Db->Close();
    EXPECT_TRUE(std::filesystem::exists(Dir.Path("orders.mrv.bak2")));
    EXPECT_EQ(ReadAll(Dir.Path("orders.mrv.bak")), before);
}

TEST_F(MaintenanceTest, ARepairThatLosesATableNamesItAndKeepsTheOthers) {
    // An encrypted file, whose pages carry a checksum: a damaged page of a table cannot be read.
    auto secret = MakeDatabase("secret", Dir.Path("secret.mrv"), false);
    secret->SetPassword("titok");
    secret->CreateDatabase();
    secret->SetPassword("titok");
    secret->Open();
    FillOrders("secret", "good", 3);
    FillOrders("secret", "partners", 2);
    secret->Close();
    const auto sizeBefore = std::filesystem::file_size(Dir.Path("secret.mrv"));
    secret->SetPassword("titok");
    secret->Open();
    FillOrders("secret", "bad", 300);
    secret->Close();
    // Damages every page the bad table added (pages start after 380 header bytes).
    std::string bytes = ReadAll(Dir.Path("secret.mrv"));
    for (std::size_t page = 380 + (sizeBefore - 380 + 4095) / 4096 * 4096; page + 4096 <= bytes.size();
         page += 4096)
        bytes[page + 300] = static_cast<char>(bytes[page + 300] ^ 0x5A);
    WriteAll(Dir.Path("secret.mrv"), bytes);

    // Compaction does not replace a database it cannot copy whole.
    secret->SetPassword("titok");
    EXPECT_EQ(ErrorCodeOf([&] { secret->CompactDatabase(); }), 20199);
    EXPECT_EQ(ReadAll(Dir.Path("secret.mrv")), bytes);
    EXPECT_TRUE(TemporaryFiles().empty());

    std::vector<std::pair<TMRVDialogKind, AnsiString>> shown;
    SetMRVMessageDialog([&](TMRVDialogKind kind, const AnsiString &text) {
        shown.emplace_back(kind, text);
        return true;
    });
    std::fstream(Dir.Path("secret.mrv"), std::ios::in | std::ios::out | std::ios::binary).seekp(42).put(1);
    bytes = ReadAll(Dir.Path("secret.mrv"));
    secret->SetPassword("titok");
    secret->Open();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].first, mdkRepairLog);
    const AnsiString &log = shown[1].second;
    // The rows on the damaged pages are lost; the log names their table.
    EXPECT_NE(log.find("'bad'"), std::string::npos) << log;
    EXPECT_EQ(log.find("'good'"), std::string::npos) << log;
    EXPECT_EQ(Count("secret", "good"), 3);
    EXPECT_EQ(Count("secret", "partners"), 2);
    secret->Close();
    EXPECT_EQ(ReadAll(Dir.Path("secret.mrv.bak")), bytes); // the original is kept
    EXPECT_TRUE(TemporaryFiles().empty());

    // The copy of the damaged original into a named file is no success, and says why.
    auto original = MakeDatabase("original", Dir.Path("secret.mrv.bak"), false);
    original->SetPassword("titok");
    AnsiString copyLog;
    EXPECT_FALSE(original->RepairDatabase(Dir.Path("named.mrv"), copyLog));
    EXPECT_NE(copyLog.find("'bad'"), std::string::npos) << copyLog;
    EXPECT_EQ(original->Password(), "titok");
}

// A header whose page count was damaged to the largest number: the repair walks only the pages the
// file holds, keeps every row and index, and its log says what it found wrong.
TEST_F(MaintenanceTest, ARepairOfADamagedPageCountWalksTheFileAndSaysSo) {
    Db->Open();
    FillOrders("orders_db", "orders", 40);
    {
        auto table = MakeOrders("orders_db");
        table->AddIndex("by_nev", "nev", {});
    }
    Db->Close();
    const auto size = std::filesystem::file_size(Dir.Path("orders.mrv"));
    const auto pages = static_cast<Integer>((size - 380) / 4096);
    {
        std::fstream file(Dir.Path("orders.mrv"), std::ios::in | std::ios::out | std::ios::binary);
        const char damaged[4] = {'\xFF', '\xFF', '\xFF', '\x7F'}; // 2,147,483,647 at offset 30
        file.seekp(30).write(damaged, 4);
    }
    const AnsiString log = Db->RepairDatabase();
    EXPECT_NE(log.find(Format("page count 2147483647 does not match the %d pages the file holds", {pages})),
              std::string::npos)
        << log;
    const std::string repaired = ReadAll(Dir.Path("orders.mrv"));
    Integer pageCount = 0;
    std::memcpy(&pageCount, repaired.data() + 30, 4);
    EXPECT_EQ(static_cast<std::int64_t>(pageCount) * 4096 + 380, static_cast<std::int64_t>(repaired.size()));
    EXPECT_EQ(Count("orders_db", "orders"), 40);
    Db->Open();
    auto table = MakeOrders("orders_db");
    table->SetIndexName("by_nev");
    table->Open();
    EXPECT_EQ(table->RecordCount(), 40);
    table->Close();
    Db->Close();
}

// Header page numbers that cannot be right (a last used page at the page count, a page count below
// the last used page) while every page is whole: the open asks for the repair, and the repair takes
// the file's own numbers and keeps every row.
TEST_F(MaintenanceTest, HeaderPageNumbersThatDisagreeAskForTheRepairWhichKeepsEveryRow) {
    Db->Open();
    FillOrders("orders_db", "orders", 300);
    Db->Close();
    const std::string good = ReadAll(Dir.Path("orders.mrv"));
    const Integer pageCount = static_cast<Integer>((good.size() - 380) / 4096);
    const std::pair<std::size_t, Integer> damages[] = {{34, pageCount}, {30, 2}};
    for (const auto &[offset, value] : damages) {
        SCOPED_TRACE(offset);
        std::string bytes = good;
        std::memcpy(bytes.data() + offset, &value, 4);
        WriteAll(Dir.Path("orders.mrv"), bytes);
        std::vector<TMRVDialogKind> asked;
        SetMRVMessageDialog([&](TMRVDialogKind kind, const AnsiString &) {
            asked.push_back(kind);
            return kind == mdkRepairQuestion;
        });
        Db->Open();
        EXPECT_EQ(asked, (std::vector<TMRVDialogKind>{mdkRepairQuestion, mdkRepairLog}));
        EXPECT_EQ(Count("orders_db", "orders"), 300);
        Db->Close();
        const std::string repaired = ReadAll(Dir.Path("orders.mrv"));
        EXPECT_EQ(repaired[42], 2);
        Integer count = 0, lastUsed = 0;
        std::memcpy(&count, repaired.data() + 30, 4);
        std::memcpy(&lastUsed, repaired.data() + 34, 4);
        EXPECT_LT(lastUsed, count);
        EXPECT_EQ(Int64(count) * 4096 + 380, Int64(repaired.size()));
        std::filesystem::remove(Dir.Path("orders.mrv.bak"));
    }
}

TEST_F(MaintenanceTest, AnOldFormatFileIsConvertedOnlyAfterAYes) {
    Db->Open();
    FillOrders("orders_db", "orders", 2);
    Db->Close();
    {
        // Format version 2.0 (a float64 at offset 18 of the header).
        std::fstream file(Dir.Path("orders.mrv"), std::ios::in | std::ios::out | std::ios::binary);
        const double version = 2.0;
        file.seekp(18);
        file.write(reinterpret_cast<const char *>(&version), sizeof version);
    }
    const std::string before = ReadAll(Dir.Path("orders.mrv"));
    bool answer = false;
    std::vector<TMRVDialogKind> asked;
    SetMRVMessageDialog([&](TMRVDialogKind kind, const AnsiString &) {
        asked.push_back(kind);
        return answer;
    });
    Db->Open(); // No: the file stays as it is
    Db->Close();
    EXPECT_EQ(asked, std::vector<TMRVDialogKind>{mdkConvertNotice});
    EXPECT_EQ(ReadAll(Dir.Path("orders.mrv")), before);

    answer = true;
    Db->Open();
    EXPECT_EQ(Count("orders_db", "orders"), 2);
    Db->Close();
    EXPECT_EQ(ReadAll(Dir.Path("orders.mrv.bak")), before);
    EXPECT_NE(ReadAll(Dir.Path("orders.mrv")).substr(18, 8), before.substr(18, 8));
}

TEST_F(MaintenanceTest, CompactionShrinksTheFileAndAnAbortLeavesItUntouched) {
    Db->Open();
    FillOrders("orders_db", "orders", 400);
    FillOrders("orders_db", "partners", 5);
    {
        auto table = MakeOrders("orders_db");
        table->Open();
        table->First();
        while (table->RecordCount() > 10)
            table->Delete();
    }
    Db->Close();
    const auto sizeBefore = std::filesystem::file_size(Dir.Path("orders.mrv"));
    const std::string before = ReadAll(Dir.Path("orders.mrv"));

    // Abort: false, no new file, the old one byte for byte.
    Db->OnCompactProgress = [](TObject *, Integer, bool &go) { go = false; };
    EXPECT_FALSE(Db->CompactDatabase());
    EXPECT_EQ(ReadAll(Dir.Path("orders.mrv")), before);
    EXPECT_TRUE(TemporaryFiles().empty());

    std::vector<Integer> percents;
    Db->OnCompactProgress = [&](TObject *, Integer percent, bool &) { percents.push_back(percent); };
    EXPECT_TRUE(Db->CompactDatabase());
    EXPECT_LT(std::filesystem::file_size(Dir.Path("orders.mrv")), sizeBefore);
    EXPECT_TRUE(TemporaryFiles().empty());
    EXPECT_FALSE(std::filesystem::exists(Dir.Path("orders.mrv.bak")));
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    EXPECT_EQ(Count("orders_db", "orders"), 10);
    EXPECT_EQ(Count("orders_db", "partners"), 5);

    Db->Open();
    EXPECT_THROW(Db->CompactDatabase(), EDatabaseError); // only on a closed database
}

TEST_F(MaintenanceTest, PasswordAndSettingsChangesOnAnEncryptedDatabase) {
    auto secret = MakeDatabase("secret", Dir.Path("secret.mrv"), false);
    secret->SetPassword("titok");
    secret->CreateDatabase();
    secret->SetPassword("titok");
    secret->Open();
    FillOrders("secret", "orders", 3);
    secret->Close();

    secret->SetPassword("titok");
    AnsiString log = secret->ChangePassword("uj jelszo");
    EXPECT_EQ(log, "");
    EXPECT_EQ(secret->Password(), "uj jelszo");
    secret->Open();
    EXPECT_EQ(Count("secret", "orders"), 3);
    secret->Close();
    secret->SilentMode = true;
    secret->SetPassword("titok"); // the old one is refused now
    EXPECT_EQ(ErrorCodeOf([&] { secret->Open(); }), 30445);

    secret->SetPassword("uj jelszo");
    EXPECT_EQ(ErrorCodeOf([&] {
                  secret->ChangeDatabaseSettings(log, false, "harmadik", secret->CryptoAlgorithm, 4096, 8, 0);
              }),
              20274);
    EXPECT_TRUE(
        secret->ChangeDatabaseSettings(log, false, "harmadik", secret->CryptoAlgorithm, 8192, 4, 100));
    secret->Open();
    EXPECT_EQ(secret->MaxConnections(), 100);
    EXPECT_EQ(secret->PageSize, 8192);
    EXPECT_EQ(Count("secret", "orders"), 3);
    secret->Close();
    EXPECT_TRUE(TemporaryFiles().empty());
}

TEST_F(MaintenanceTest, TruncationAndTheStubFollowedByTheDatabase) {
    Db->Open();
    FillOrders("orders_db", "orders", 3);
    Db->Close();
    Db->TruncateDatabase();
    EXPECT_FALSE(Db->Connected());

    WriteAll(Dir.Path("stub.bin"), std::string(1000, 'S'));
    Db->MakeExecutableDatabase(Dir.Path("stub.bin"), Dir.Path("bundle.bin"));
    EXPECT_EQ(ReadAll(Dir.Path("bundle.bin")), std::string(1000, 'S') + ReadAll(Dir.Path("orders.mrv")));
    struct stat info {};
    ASSERT_EQ(::stat(Dir.Path("bundle.bin").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0111, 0u);
    auto bundle = MakeDatabase("bundle_db", Dir.Path("bundle.bin"), false);
    bundle->Open();
    EXPECT_EQ(Count("bundle_db", "orders"), 3);
}

TEST_F(MaintenanceTest, TheStubFollowedByTheDatabaseIsRefusedWhileAWriterHoldsIt) {
    Db->Open();
    FillOrders("orders_db", "orders", 3);
    Db->Close();
    WriteAll(Dir.Path("stub.bin"), std::string(1000, 'S'));
    WriteAll(Dir.Path("bundle.bin"), "earlier");

    // Another component holds the database for writing: the copy is refused, and the output file is
    // not touched.
    auto writer = MakeDatabase("writer_db", Dir.Path("orders.mrv"), false);
    writer->Open();
    EXPECT_THROW(Db->MakeExecutableDatabase(Dir.Path("stub.bin"), Dir.Path("bundle.bin")), EFOpenError);
    EXPECT_EQ(ReadAll(Dir.Path("bundle.bin")), "earlier");

    // Once the writer is gone the copy is made, and it is whole.
    writer->Close();
    Db->MakeExecutableDatabase(Dir.Path("stub.bin"), Dir.Path("bundle.bin"));
    EXPECT_EQ(ReadAll(Dir.Path("bundle.bin")), std::string(1000, 'S') + ReadAll(Dir.Path("orders.mrv")));
}
