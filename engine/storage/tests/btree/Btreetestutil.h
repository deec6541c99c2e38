// Test doubles of the B-tree tests: a page manager over memory (no page header, like the in-memory
// and temporary engines), a small table whose records the key references read by ID, and helpers.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Mrvbase.h"
#include "Mrvbtree_keys.h"
#include "Mrvexcept.h"
#include "Mrvpage.h"

// Pages held as byte vectors by number; freed numbers are reused, lowest first.
class TTestPageManager : public TMRVPageManager {
public:
    explicit TTestPageManager(Word pageSize = 4096);

    void InternalAddPage(TMRVPage *page) override;
    void InternalRemovePage(Integer pageNo) override;
    bool InternalReadPage(TMRVPage *page) override;
    void InternalWritePage(TMRVPage *page) override;
    Integer GetPageCount() override { return static_cast<Integer>(Stored.size()); }

    // The stored bytes of each page (after ApplyChanges); tests damage them here.
    std::map<Integer, std::vector<Byte>> Stored;
    Integer NextPageNo = 0;
};

// A table of fixed-size memory records addressed by (page, item) IDs.
class TTestTable : public IMRVKeyRecordSource {
public:
    Integer AddField(const std::string &name, TMRVBaseFieldType type, Cardinal size = 0);
    void Layout() { Fields.RecalcFieldOffsets(); }
    Integer RecordSize() const { return Fields.GetMemoryRecordBufferSize(); }

    std::vector<Byte> NewRecord() const { return std::vector<Byte>(static_cast<std::size_t>(RecordSize()), 0); }
    void SetNull(std::vector<Byte> &record, Integer field) const;
    void SetInt(std::vector<Byte> &record, Integer field, Integer value) const;
    void SetText(std::vector<Byte> &record, Integer field, const std::string &text) const;
    Integer GetInt(const std::vector<Byte> &record, Integer field) const;
    std::string GetText(const std::vector<Byte> &record, Integer field) const;

    // Stores the record under a new ID and returns it.
    TMRVPageItemID Store(const std::vector<Byte> &record);

    TMRVFieldDefs *GetKeyFieldDefs() override { return &Fields; }
    bool ReadRecordForKey(Integer sessionID, const TMRVPageItemID &recordID, Byte *buffer) override;

    TMRVFieldDefs Fields;
    std::map<std::pair<Integer, Integer>, std::vector<Byte>> Records;
    Integer Reads = 0;
    Integer NextID = 0;
};

struct TTestColumn {
    std::string Field;
    bool Descending = false;
    bool CaseInsensitive = false;
    Integer MaxIndexedSize = 20;
};
std::unique_ptr<TMRVIndexDef> MakeIndexDef(const std::vector<TTestColumn> &columns, bool unique = false);

inline std::vector<Byte> IDBytes(const TMRVPageItemID &id) {
    std::vector<Byte> b(MRVPageItemIDSize);
    MRVWritePageItemID(b.data(), id);
    return b;
}

// Expects statement to raise EMRVException with that native error code.
#define EXPECT_MRV_CODE(statement, code)                                                                        \
    do {                                                                                                        \
        try {                                                                                                   \
            statement;                                                                                          \
            ADD_FAILURE() << "no exception, expected " << (code);                                               \
        } catch (const EMRVException &e) {                                                                      \
            EXPECT_EQ(e.NativeError, (code)) << e.Message();                                                    \
        }                                                                                                       \
    } while (0)

#include "Mrvbtree_tree.h"

// A record-keyed tree over a test table and a memory page manager (session 0).
class TTreeFixture {
public:
    explicit TTreeFixture(Word pageSize = 4096) : Pages(pageSize), Tree(&Key, &Pages) {}

    // Lays the table out, builds the key reference and an empty tree.
    void Build(const TMRVIndexDef &def);
    void Insert(const std::vector<Byte> &record, const TMRVPageItemID &id);
    bool Delete(const std::vector<Byte> &record, const TMRVPageItemID &id);
    // Record IDs of the leaf level from the first leaf along the right links.
    std::vector<TMRVPageItemID> Scan();
    Integer Depth();
    // Writes the session's pages; fails the test when a page is still borrowed.
    void Apply() { Pages.ApplyChanges(0); }

    TTestPageManager Pages;
    TTestTable Table;
    TMRVRecordKeyRef Key;
    TMRVBTree Tree;
};
