// Where a maintenance copy puts its file: only a whole copy takes a name (a copy that met a full disk
// replaces nothing), every named copy is written beside its name (a killed one leaves nothing at a
// new name), the public copy refuses its own source, a database reached through a symbolic link is
// replaced at the file the link leads to, and a copy killed just before its rename leaves only files
// the next open removes.

#include "Componentstestutil.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Errorcodeof.h"
#include "Mrvexcept.h"
#include "Mrvmain_filereplace.h"

namespace {

constexpr Integer Rows = 300;
constexpr Integer OtherRows = 40;

// A named copy as a program calls it: compaction, repair with its log, or the public copy routine.
enum class TNamedCall { Compaction, Repair, InternalCopy };

class CopyPlacementTest : public ComponentsTest {
protected:
    void SetUp() override {
        ComponentsTest::SetUp();
        Db->Open();
        Fill("orders_db", Rows);
        Db->Close();
    }
    void TearDown() override {
        SetBeforeReplacementRename(nullptr);
        ComponentsTest::TearDown();
    }
    std::string File() const { return Dir.Path("orders.mrv"); }
    void Fill(const AnsiString &databaseName, Integer rows) {
        auto table = MakeOrders(databaseName);
        table->CreateTable();
        table->Open();
        for (Integer i = 1; i <= rows; ++i)
            AppendOrder(*table, "Kovács", "N", i);
        table->Close();
    }
    void MakeOther(const std::string &file) {
        auto db = MakeDatabase("other_db", file);
        db->Open();
        Fill("other_db", OtherRows);
        db->Close();
    }
    std::vector<std::string> TemporaryFiles() {
        std::vector<std::string> found;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(Dir.Path("")))
            if (entry.path().extension() == ".tmp")
                found.push_back(entry.path().filename().string());
        return found;
    }
    // Runs a named copy of the database into Target with its result; PageSize is the new file's.
    static bool RunNamed(TMRVDatabase &db, TNamedCall call, const AnsiString &target, Integer pageSize) {
        AnsiString log;
        switch (call) {
        case TNamedCall::Compaction:
            db.PageSize = pageSize;
            return db.CompactDatabase(target);
        case TNamedCall::Repair:
            db.PageSize = pageSize;
            return db.RepairDatabase(target, log);
        case TNamedCall::InternalCopy:
            return db.InternalCopyDatabase(target, log, false, "", TMRVCryptoAlgorithm(0), pageSize, 8, 500,
                                           {}, {}, {}, "Copying...");
        }
        return false;
    }
    // The call in a child process whose files may not grow beyond Limit bytes (a disk that fills while
    // the copy writes): exit 0 true, 1 false, 2 raised.
    int RunWithFullDisk(TNamedCall call, const std::string &target, std::size_t limit) {
        const pid_t child = ::fork();
        if (child == 0) {
            const rlimit fileSize{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &fileSize);
            ::signal(SIGXFSZ, SIG_IGN);
            auto db = MakeDatabase("full_db", File(), false);
            db->SilentMode = true;
            try {
                ::_exit(RunNamed(*db, call, target, 16384) ? 0 : 1);
            } catch (...) {
                ::_exit(2);
            }
        }
        int status = 0;
        return ::waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The call in a child process that kills itself once the copy has passed half its tables' rows.
    void KillHalfway(TNamedCall call, const std::string &target) {
        const pid_t child = ::fork();
        if (child == 0) {
            auto db = MakeDatabase("kill_db", File(), false);
            db->SilentMode = true;
            const auto progress = [](TObject *, Integer percent, bool &) {
                if (percent >= 50)
                    ::kill(::getpid(), SIGKILL);
            };
            db->OnCompactProgress = progress;
            db->OnRepairProgress = progress;
            try {
                if (call == TNamedCall::InternalCopy) {
                    AnsiString log;
                    db->InternalCopyDatabase(target, log, false, "", TMRVCryptoAlgorithm(0), 4096, 8, 500, {},
                                             progress, {}, "Copying...");
                } else {
                    RunNamed(*db, call, target, 4096);
                }
            } catch (...) {
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the copy ended before its halfway point";
    }
};

const TNamedCall NamedCalls[] = {TNamedCall::Compaction, TNamedCall::Repair, TNamedCall::InternalCopy};

} // namespace

// A disk that fills while the new file is written: the existing target keeps every byte, and the
// call says it failed; with room the same call replaces the target whole.
TEST_F(CopyPlacementTest, ACopyThatMeetsAFullDiskLeavesAnExistingTargetAsItWas) {
    const std::size_t limit = ReadAll(File()).size() + 4096;
    for (TNamedCall call : NamedCalls) {
        SCOPED_TRACE(testing::Message() << "call " << int(call));
        std::filesystem::remove(Dir.Path("other.mrv"));
        MakeOther(Dir.Path("other.mrv"));
        const std::string before = ReadAll(Dir.Path("other.mrv"));
        EXPECT_NE(RunWithFullDisk(call, Dir.Path("other.mrv"), limit), 0);
        EXPECT_EQ(ReadAll(Dir.Path("other.mrv")), before);
        EXPECT_EQ(OrdersIn(Dir.Path("other.mrv")), OtherRows);
        EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
        // A new name is not taken either.
        EXPECT_NE(RunWithFullDisk(call, Dir.Path("new.mrv"), limit), 0);
        EXPECT_FALSE(std::filesystem::exists(Dir.Path("new.mrv")));
        EXPECT_TRUE(RunNamed(*Db, call, Dir.Path("other.mrv"), 16384));
        EXPECT_EQ(OrdersIn(Dir.Path("other.mrv")), Rows);
    }
    EXPECT_EQ(OrdersIn(File()), Rows);
}

// The public copy routine given the database's own file (as it stands or through a link) refuses
// before anything is written.
TEST_F(CopyPlacementTest, ThePublicCopyRefusesItsOwnSource) {
    std::filesystem::create_symlink(File(), Dir.Path("soft.mrv"));
    const std::string before = ReadAll(File());
    for (const std::string &name : {File(), Dir.Path("soft.mrv")}) {
        SCOPED_TRACE(name);
        AnsiString log;
        EXPECT_EQ(ErrorCodeOf([&] {
                      Db->InternalCopyDatabase(name, log, false, "", TMRVCryptoAlgorithm(0), 4096, 8, 500, {},
                                               {}, {}, "Copying...");
                  }),
                  30456);
        EXPECT_EQ(ReadAll(File()), before);
    }
    EXPECT_EQ(OrdersIn(File()), Rows);
}

// A copy into a name no file has, killed half-way: nothing is at the name, and the next copy there
// removes what the killed one left beside it and gives the name the permission bits a created file
// gets.
TEST_F(CopyPlacementTest, AKilledCopyIntoANewNameLeavesNothingThereAndTheNextCopyClearsItsLeftovers) {
    for (TNamedCall call : NamedCalls) {
        SCOPED_TRACE(testing::Message() << "call " << int(call));
        const std::string target = Dir.Path("new.mrv");
        std::filesystem::remove(target);
        KillHalfway(call, target);
        EXPECT_FALSE(std::filesystem::exists(target));
        EXPECT_FALSE(TemporaryFiles().empty()) << "the kill left no copy beside the name";
        EXPECT_TRUE(RunNamed(*Db, call, target, 4096));
        EXPECT_EQ(OrdersIn(target), Rows);
        // A killed repair's working copy beside the source goes at the source's next open.
        Db->Open();
        Db->Close();
        EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
        struct stat made {
        }, source{};
        ASSERT_EQ(::stat(target.c_str(), &made), 0);
        ASSERT_EQ(::stat(File().c_str(), &source), 0);
        EXPECT_EQ(made.st_mode & 0777, source.st_mode & 0777);
    }
}

// A copy into an existing name killed half-way: the name keeps its file, and the next open of that
// file removes the copy's leftovers.
TEST_F(CopyPlacementTest, AKilledCopyIntoAnExistingNameLeavesItAndItsOpenClearsTheLeftovers) {
    MakeOther(Dir.Path("other.mrv"));
    const std::string before = ReadAll(Dir.Path("other.mrv"));
    for (TNamedCall call : NamedCalls) {
        SCOPED_TRACE(testing::Message() << "call " << int(call));
        KillHalfway(call, Dir.Path("other.mrv"));
        EXPECT_EQ(ReadAll(Dir.Path("other.mrv")), before);
        EXPECT_FALSE(TemporaryFiles().empty());
        auto other = MakeDatabase("other_db", Dir.Path("other.mrv"), false);
        other->Open();
        other->Close();
        // A killed repair's working copy beside the source goes at the source's next open.
        Db->Open();
        Db->Close();
        EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
    }
}

// Every copy that replaces a database reached through a symbolic link (compaction, password and
// settings changes, the repair, the repair at open) replaces the file the link leads to: the link
// stays a link, and both names give the same rows under the same password.
TEST_F(CopyPlacementTest, ACopyReplacesTheFileASymbolicLinkLeadsTo) {
    std::filesystem::create_directory(Dir.Path("real"));
    std::filesystem::rename(File(), Dir.Path("real/orders.mrv"));
    // A relative link, as a user makes one.
    std::filesystem::create_symlink("real/orders.mrv", File());
    using TCall = std::function<void(TMRVDatabase &)>;
    const std::pair<const char *, TCall> calls[] = {
        {"compaction", [](TMRVDatabase &db) { EXPECT_TRUE(db.CompactDatabase()); }},
        {"password", [](TMRVDatabase &db) { EXPECT_EQ(db.ChangePassword("titok"), ""); }},
        {"settings",
         [](TMRVDatabase &db) {
             AnsiString log;
             EXPECT_TRUE(db.ChangeDatabaseSettings(log, false, "titok", TMRVCryptoAlgorithm(1), 2048, 8, 20));
         }},
        {"repair", [](TMRVDatabase &db) { EXPECT_EQ(db.RepairDatabase(), ""); }},
        {"repair at open",
         [this](TMRVDatabase &db) {
             std::string bytes = ReadAll(Dir.Path("real/orders.mrv"));
             bytes[42] = 1; // the "writing" mark of a writer that died
             WriteAll(Dir.Path("real/orders.mrv"), bytes);
             db.OnNeedRepair = [](TObject *, bool &doRepair) { doRepair = true; };
             db.Open();
             db.Close();
         }},
    };
    Integer added = 0;
    for (const auto &[name, call] : calls) {
        SCOPED_TRACE(name);
        Db->SetPassword("titok");
        call(*Db);
        EXPECT_TRUE(std::filesystem::is_symlink(File()));
        // A row added through the link is there under the real name too.
        Db->SetPassword("titok");
        Db->Open();
        auto table = MakeOrders("orders_db");
        table->Open();
        AppendOrder(*table, "Szabó", "N", 1000 + ++added);
        table->Close();
        Db->Close();
        auto real = MakeDatabase("real_db", Dir.Path("real/orders.mrv"), false);
        real->SetPassword("titok");
        real->Open();
        auto realTable = MakeOrders("real_db");
        realTable->Open();
        EXPECT_EQ(realTable->RecordCount(), Rows + added);
        realTable->Close();
        real->Close();
    }
    for (const auto &entry : std::filesystem::directory_iterator(Dir.Path("")))
        EXPECT_EQ(entry.path().filename().string().find(".bak"), std::string::npos) << entry.path();
}

// A copy killed after its new file is flushed, at the last moment before its rename: the new file
// still carries the working copy's mark, so the next open removes it; the database is as it was.
TEST_F(CopyPlacementTest, ACopyKilledJustBeforeItsRenameLeavesOnlyWhatTheNextOpenRemoves) {
    for (int operation = 0; operation < 3; ++operation) {
        SCOPED_TRACE(operation);
        const std::string before = ReadAll(File());
        const pid_t child = ::fork();
        if (child == 0) {
            SetBeforeReplacementRename([] { ::kill(::getpid(), SIGKILL); });
            auto db = MakeDatabase("kill_db", File(), false);
            db->SilentMode = true;
            try {
                if (operation == 0)
                    db->CompactDatabase();
                else if (operation == 1)
                    db->RepairDatabase();
                else
                    db->CompactDatabase(Dir.Path("other.mrv"));
            } catch (...) {
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(ReadAll(File()), before);
        EXPECT_FALSE(std::filesystem::exists(Dir.Path("other.mrv")));
        Db->Open();
        Db->Close();
        // Beside a name no file has, the next copy there clears them.
        EXPECT_TRUE(Db->CompactDatabase(Dir.Path("other.mrv")));
        std::filesystem::remove(Dir.Path("other.mrv"));
        for (const auto &entry : std::filesystem::directory_iterator(Dir.Path("")))
            if (entry.path().filename().string().find(".bak") != std::string::npos)
                std::filesystem::remove(entry.path());
        EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
    }
}
