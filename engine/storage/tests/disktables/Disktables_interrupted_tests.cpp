// Changes of rows with compressed BLOBs cut short by a kill: after the repair every other row is as
// it was, and the changed row is either as it was (absent for an insert) or as the change meant it,
// never with a BLOB emptied or cut. A refused change writes nothing.
#include "Disktablestestutil.h"
#include "Soak.h"

#include <csignal>
#include <cstdio>
#include <map>
#include <optional>
#include <random>

#include <sys/wait.h>
#include <unistd.h>

#include "Mrvcompression_types.h"
#include "Mrvdiskengine_pagemanager.h"

namespace {

// Content that compresses little, so that sizes choose between small and large stored BLOBs.
std::string Content(Integer seed, std::size_t size) {
    std::mt19937 random(static_cast<unsigned>(seed));
    std::string bytes(size, '\0');
    for (char &c : bytes)
        c = static_cast<char>(random() & 0xFF);
    return bytes;
}

// A row of table T: both BLOBs, empty for null.
struct TRow {
    std::string Adat, Kep;
    bool operator==(const TRow &) const = default;
};
using TTable = std::map<Integer, TRow>;

struct TConnection : TTestConnection {
    explicit TConnection(const std::string &file, bool multiUser = false) : TTestConnection(file, multiUser) {
        Cursor->Open();
    }
    // Positions the cursor on the row of the key; false when there is none.
    bool Find(Integer key) {
        Cursor->First();
        while (Cursor->Next())
            if (Cursor->GetInt("kulcs") == key)
                return true;
        return false;
    }
    void SetBlobs(const TRow &row) {
        for (const auto &[field, bytes] : {std::pair{"adat", &row.Adat}, std::pair{"kep", &row.Kep}})
            Cursor->WriteBlob(field, *bytes);
    }
    bool Insert(Integer key, const TRow &row) {
        Cursor->NewRecord();
        Cursor->SetInt("kulcs", key);
        SetBlobs(row);
        return Cursor->Post(true);
    }
    bool Update(Integer key, const TRow &row) {
        if (!Find(key))
            return false;
        Cursor->InternalEdit();
        SetBlobs(row);
        return Cursor->Post(false);
    }
    bool Delete(Integer key) { return Find(key) && Cursor->Remove(); }
    // Applies the change of key to row (none: delete); an insert when the key is new.
    bool Change(const TTable &before, Integer key, const std::optional<TRow> &row) {
        if (!row)
            return Delete(key);
        return before.count(key) ? Update(key, *row) : Insert(key, *row);
    }
    TTable ReadAll() {
        TTable rows;
        Cursor->First();
        while (Cursor->Next())
            rows[Cursor->GetInt("kulcs")] = TRow{Cursor->ReadBlob("adat"), Cursor->ReadBlob("kep")};
        return rows;
    }
};

class InterruptedChangeTest : public DiskTableTest {
protected:
    void SetUp() override {
        DiskTableTest::SetUp();
        auto data = NewDatabase("i.mrv");
        File = data->DatabaseName;
        TDiskTestSession session(data.get());
        session.SetConnected(true);
        CreateTable(session);
    }

    // T: a key with a unique index and two BLOBs, one compressed with each of two coders.
    static void CreateTable(TDiskTestSession &session) {
        TMRVFieldDefs fields;
        TMRVIndexDefs indexes;
        AddIntField(fields, "kulcs");
        AddBlobField(fields, "adat", acaZLIB, 6);
        AddBlobField(fields, "kep", acaBZIP, 9);
        auto index = std::make_unique<TMRVIndexDef>();
        index->Name = "kulcs_idx";
        index->Unique = true;
        index->SetColumnCount(1);
        index->GetIndexColumn(0)->FieldName = "kulcs";
        index->GetIndexColumn(0)->MaxIndexedSize = 4;
        indexes.Add(std::move(index));
        CreateTestTable(session, "T", fields, &indexes);
    }

    AnsiString RepairByCopy() {
        return ::RepairByCopy(File, CreateTable, [](TDiskTestCursor &in, TDiskTestCursor &out) {
            out.SetInt("kulcs", in.GetInt("kulcs"));
            for (const char *field : {"adat", "kep"})
                if (!in.IsNull(field))
                    out.WriteBlob(field, in.ReadBlob(field));
        });
    }

    // What the file holds after the program's recovery path: the repair when the header asks for it.
    TTable Recover() {
        bool repairNeeded = false;
        {
            TTestConnection probe(File, false);
            repairNeeded = probe.Data->RepairNeeded;
        }
        if (repairNeeded) {
            const AnsiString log = RepairByCopy();
            EXPECT_EQ(log.find("could not be read"), AnsiString::npos) << log;
        }
        TConnection c(File);
        EXPECT_FALSE(c.Data->RepairNeeded);
        return c.ReadAll();
    }

    std::string File;
};

// Rows of every kind: small and large stored BLOBs in both fields, and null ones.
TTable SeedRows() {
    TTable rows;
    for (Integer key = 1; key <= 8; ++key)
        rows[key] = TRow{key % 4 == 0 ? "" : Content(key, key % 2 ? 300 : 9000),
                         key % 3 == 0 ? "" : Content(100 + key, key % 2 ? 7000 : 200)};
    return rows;
}

// The state of the changed row after a kill: as before, or as the change meant it.
bool IsBeforeOrAfter(const TTable &found, const TTable &before, Integer key, const std::optional<TRow> &after,
                     bool &wasAfter) {
    const auto at = found.find(key);
    const std::optional<TRow> now = at == found.end() ? std::nullopt : std::optional<TRow>(at->second);
    const std::optional<TRow> old =
        before.count(key) ? std::optional<TRow>(before.at(key)) : std::optional<TRow>();
    wasAfter = now == after && now != old;
    return now == old || now == after;
}

} // namespace

// Every change is killed after each of its page writes in turn, and once more after its releases
// and before the header says "clean".
TEST_F(InterruptedChangeTest, AKillAfterAnyWriteLeavesTheRowAsItWasOrAsPosted) {
    const TTable seeded = SeedRows();
    {
        TConnection c(File);
        for (const auto &[key, row] : seeded)
            ASSERT_TRUE(c.Insert(key, row));
    }
    const std::string base = ReadFileBytes(File);
    const struct {
        const char *what;
        Integer key;
        std::optional<TRow> row; // none: the row is deleted
    } changes[] = {
        {"insert large + small", 100, TRow{Content(1000, 9000), Content(1001, 100)}},
        {"insert small + null", 101, TRow{Content(1010, 100), ""}},
        {"small -> large, large -> small", 1, TRow{Content(1020, 9000), Content(1021, 150)}},
        {"large -> large, small -> small", 2, TRow{Content(1030, 8000), Content(1031, 180)}},
        {"small -> small, null -> large", 3, TRow{Content(1040, 250), Content(1041, 9000)}},
        {"large -> null, null -> large", 6, TRow{"", Content(1050, 12000)}},
        {"delete large + small", 2, std::nullopt},
        {"delete small + large", 5, std::nullopt},
    };
    Integer kills = 0;
    for (const auto &change : changes) {
        bool sawBefore = false, sawAfter = false;
        for (Integer killAt = 1;; ++killAt) {
            WriteFileBytes(File, base);
            const std::string file = File;
            const int result = RunInChild([&, file] {
                TConnection writer(file);
                Integer calls = 0;
                auto maybeKill = [&] {
                    if (++calls == killAt)
                        kill(getpid(), SIGKILL);
                };
                writer.Data->DiskPageManager->OnPagesWritten = maybeKill;
                writer.Data->DiskPageManager->OnChangesWritten = maybeKill;
                return writer.Change(seeded, change.key, change.row) ? 0 : 1;
            });
            if (result == 0)
                break;
            ASSERT_EQ(result, 128 + SIGKILL) << change.what << ", kill " << killAt;
            ++kills;
            TTable found = Recover();
            bool after = false;
            EXPECT_TRUE(IsBeforeOrAfter(found, seeded, change.key, change.row, after))
                << change.what << ", kill " << killAt;
            (after ? sawAfter : sawBefore) = true;
            found.erase(change.key);
            TTable others = seeded;
            others.erase(change.key);
            EXPECT_TRUE(found == others) << change.what << ", kill " << killAt << ": another row changed";
            if (HasFailure())
                return;
        }
        // The kills fell on both sides of the change's point of no return.
        EXPECT_TRUE(sawBefore && sawAfter) << change.what;
    }
    RecordProperty("kills", kills);
    EXPECT_GT(kills, 30);
}

// A child posts inserts and updates of rows with compressed BLOBs and is killed at a random moment;
// it announces each change before it posts and acknowledges it after.
// A campaign: twelve kills in the test command, kills for the asked minutes in scripts/soak.
using InterruptedChangeSoak = InterruptedChangeTest;

TEST_F(InterruptedChangeSoak, KilledWritersLeaveNoRowHalfChanged) {
    const IveldaSoak::TRounds rounds(12);
    struct TMessage {
        Integer Key = 0;
        Integer Version = 0;
        bool Done = false;
    };
    // The row a version of a key holds: sizes on both sides of a page.
    const auto rowOf = [](Integer key, Integer version) {
        const Integer seed = key * 1000 + version;
        const auto size = [seed](Int64 factor, Int64 range) {
            return 50 + static_cast<std::size_t>(Int64(seed) * factor % range);
        };
        return TRow{Content(seed, size(7919, 9000)),
                    seed % 5 == 0 ? "" : Content(seed + 1, size(104729, 6000))};
    };
    std::mt19937 random(IveldaSoak::Seed("InterruptedChangeSoak.KilledWritersLeaveNoRowHalfChanged", 35));
    TTable acknowledged;
    std::map<Integer, Integer> versions;
    Integer nextKey = 1;
    int round = 0;
    for (; rounds.More(round); ++round) {
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        const std::string file = File;
        const TTable before = acknowledged;
        const std::map<Integer, Integer> knownVersions = versions;
        const Integer firstKey = nextKey;
        const pid_t pid = fork();
        if (pid == 0) {
            close(pipeEnds[0]);
            try {
                TConnection writer(file);
                TTable rows = before;
                std::map<Integer, Integer> own = knownVersions;
                Integer key = firstKey;
                for (Integer post = 0;; ++post) {
                    // Every other post changes an existing row, the others add one.
                    TMessage m;
                    m.Key = post % 2 && !rows.empty() ? std::next(rows.begin(), post % rows.size())->first
                                                      : key++;
                    m.Version = ++own[m.Key];
                    if (write(pipeEnds[1], &m, sizeof m) != sizeof m)
                        _exit(4);
                    const TRow row = rowOf(m.Key, m.Version);
                    if (!writer.Change(rows, m.Key, row))
                        _exit(3);
                    rows[m.Key] = row;
                    m.Done = true;
                    if (write(pipeEnds[1], &m, sizeof m) != sizeof m)
                        _exit(4);
                }
            } catch (...) {
                _exit(5);
            }
        }
        close(pipeEnds[1]);
        std::optional<TMessage> open;
        // Takes one message: an announced change is open until its acknowledgement.
        const auto take = [&](const TMessage &m) {
            if (!m.Done) {
                open = m;
                return;
            }
            open.reset();
            acknowledged[m.Key] = rowOf(m.Key, m.Version);
            versions[m.Key] = m.Version;
            nextKey = std::max(nextKey, m.Key + 1);
        };
        // The child is killed a while after its first acknowledged change, wherever it is then.
        TMessage m;
        bool acknowledgedOne = false;
        while (!acknowledgedOne && read(pipeEnds[0], &m, sizeof m) == sizeof m) {
            take(m);
            acknowledgedOne = m.Done;
        }
        usleep(std::uniform_int_distribution<useconds_t>(0, 40000)(random));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself: " << WEXITSTATUS(status);
        ASSERT_TRUE(acknowledgedOne);
        while (read(pipeEnds[0], &m, sizeof m) == sizeof m)
            take(m);
        close(pipeEnds[0]);

        TTable found = Recover();
        if (open) {
            bool after = false;
            EXPECT_TRUE(
                IsBeforeOrAfter(found, acknowledged, open->Key, rowOf(open->Key, open->Version), after))
                << "round " << round << ", interrupted key " << open->Key;
            if (after) {
                acknowledged[open->Key] = found[open->Key];
                versions[open->Key] = open->Version;
            }
            nextKey = std::max(nextKey, open->Key + 1);
        }
        EXPECT_TRUE(found == acknowledged) << "round " << round << ": " << found.size() << " rows found, "
                                           << acknowledged.size() << " acknowledged";
        if (HasFailure())
            return;
    }
    // Each round's first acknowledged change added a row.
    EXPECT_GE(acknowledged.size(), static_cast<std::size_t>(round));
}

// A file left marked "being written" refuses every change before a page is taken or written: the
// file stays byte for byte as it was, for single-user and multi-user connections alike.
TEST_F(InterruptedChangeTest, ARefusedChangeWritesNothing) {
    {
        TConnection c(File);
        for (Integer key = 1; key <= 3; ++key)
            ASSERT_TRUE(c.Insert(key, TRow{Content(key, 9000), Content(key + 10, 100)}));
    }
    std::string bytes = ReadFileBytes(File);
    bytes[42] = static_cast<char>(DBStateWriting);
    WriteFileBytes(File, bytes);
    const struct {
        const char *what;
        Integer key;
        std::optional<TRow> row;
    } changes[] = {
        {"insert with a large BLOB", 50, TRow{Content(50, 20000), Content(51, 100)}},
        {"update to new BLOBs", 2, TRow{Content(60, 9000), Content(61, 9000)}},
        {"delete", 3, std::nullopt},
    };
    for (bool multiUser : {false, true})
        for (const auto &change : changes) {
            {
                TConnection c(File, multiUser);
                ASSERT_TRUE(c.Data->RepairNeeded);
                TTable before;
                before[2] = before[3] = TRow{};
                EXPECT_MRV_ERROR(c.Change(before, change.key, change.row), 30500);
            }
            EXPECT_TRUE(ReadFileBytes(File) == bytes) << change.what << (multiUser ? ", multi-user" : "");
        }
}
