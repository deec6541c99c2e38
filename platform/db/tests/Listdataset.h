// A dataset over an in-memory list of rows, built the way a storage engine builds on TDataSet: its
// own record buffers (field slots, record id, bookmark flag, calculated area), a cursor position,
// a filter ("field='text'" or OnFilterRecord), a sort index by field name ("<field>_ASC"/"_DES"),
// Locate, Lookup, FindRecord and BLOB streams. It lets the tests prove the base class alone.
#pragma once

#include <map>
#include <optional>
#include <vector>

#include "Db.h"
#include "Streams.h"

struct TListColumn {
    AnsiString Name;
    TFieldType Type;
    Integer Size = 0;
};

class TListDataSet : public TDataSet {
public:
    explicit TListDataSet(std::vector<TListColumn> columns, TComponent *owner = nullptr);
    ~TListDataSet() override;

    // Rows are added straight into storage (no events), as another process would.
    void AddRow(const std::vector<Variant> &values);
    Integer StoredCount() const { return static_cast<Integer>(FRows.size()); }
    // The stored text of a column of the Index-th row in storage order ("" for null).
    AnsiString StoredText(Integer index, const AnsiString &column) const;
    void RemoveStoredRow(Integer index);

    const AnsiString &IndexName() const { return FIndexName; }
    // "<field>_ASC" or "<field>_DES" sorts by that field's text; "" is storage order.
    void SetIndexName(const AnsiString &value);
    bool ReadOnly = false;
    // When set, the next posts (opens) are refused with this message.
    AnsiString RefusePost;
    AnsiString RefuseOpen;
    Integer InternalPostCount = 0;

    bool Locate(const AnsiString &keyFields, const Variant &keyValues, TLocateOptions options) override;
    Variant Lookup(const AnsiString &keyFields, const Variant &keyValues,
                   const AnsiString &resultFields) override;
    bool BookmarkValid(const TBookmark &bookmark) override;
    Integer CompareBookmarks(const TBookmark &bookmark1, const TBookmark &bookmark2) override;
    bool GetFieldData(TField *field, void *buffer) override;
    void SetFieldData(TField *field, const void *buffer) override;
    std::unique_ptr<TStream> CreateBlobStream(TField *field, TBlobStreamMode mode) override;
    void CloseBlob(TField *field) override;
    void SetFiltered(bool value) override;
    void SetFilterText(const AnsiString &value) override;

    // Called by the BLOB stream when it is freed after a change.
    void BlobWritten(TField *field, std::vector<Byte> bytes);

protected:
    TRecordBuffer AllocRecordBuffer() override;
    void FreeRecordBuffer(TRecordBuffer &buffer) override;
    void GetBookmarkData(TRecordBuffer buffer, void *data) override;
    TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
    void SetBookmarkData(TRecordBuffer buffer, const void *data) override;
    void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
    TGetResult GetRecord(TRecordBuffer buffer, TGetMode getMode, bool doCheck) override;
    Word GetRecordSize() override { return static_cast<Word>(FDataSize); }
    void InternalAddRecord(TRecordBuffer buffer, bool append) override;
    void InternalClose() override;
    void InternalDelete() override;
    void InternalFirst() override { FPos = -1; }
    void InternalLast() override { FPos = static_cast<Integer>(VisibleRows().size()); }
    void InternalGotoBookmark(const void *bookmark) override;
    void InternalHandleException() override { HandleApplicationException(this); }
    void InternalInitFieldDefs() override;
    void InternalInitRecord(TRecordBuffer buffer) override;
    void InternalOpen() override;
    void InternalPost() override;
    void InternalSetToRecord(TRecordBuffer buffer) override;
    bool IsCursorOpen() override { return FOpen; }
    void ClearCalcFields(TRecordBuffer buffer) override;
    bool FindRecord(bool restart, bool goForward) override;
    bool GetCanModify() override { return !ReadOnly; }
    Integer GetRecordCount() override;
    Integer GetRecNo() override;

private:
    struct TRow {
        Integer Id;
        std::vector<Byte> Data;                     // the record data part of a buffer
        std::map<Integer, std::vector<Byte>> Blobs; // by field number
    };

    Integer SlotOffset(Integer fieldNo) const { return FSlotOffsets[static_cast<std::size_t>(fieldNo - 1)]; }
    Integer SlotSize(Integer fieldNo) const;
    Integer IdOf(TRecordBuffer buffer) const;
    void SetId(TRecordBuffer buffer, Integer id) const;
    TRecordBuffer ActiveRecordBuffer();
    // Row indexes in the current order, under the filter (also while FForceFilter).
    std::vector<Integer> VisibleRows();
    bool PassesFilter(const TRow &row);
    Integer RowIndexOfId(Integer id) const;
    Integer VisiblePosOfId(Integer id);
    AnsiString RowText(const TRow &row, Integer fieldNo) const;
    void CopyRowToBuffer(const TRow &row, TRecordBuffer buffer);
    bool RowMatches(const TRow &row, const std::vector<TField *> &fields, const Variant &keyValues,
                    TLocateOptions options);
    Integer LocateRow(const AnsiString &keyFields, const Variant &keyValues, TLocateOptions options);
    void StoreBuffer(TRow &row, TRecordBuffer buffer);

    std::vector<TListColumn> FColumns;
    std::vector<TRow> FRows;
    Integer FNextId = 1;
    std::map<TRecordBuffer, std::vector<Byte>> FMemory; // the record buffers this dataset made
    std::map<TRecordBuffer, std::map<Integer, std::vector<Byte>>> FBufferBlobs;
    std::vector<Integer> FSlotOffsets;
    Integer FDataSize = 0;
    Integer FBufferSize = 0;
    bool FOpen = false;
    Integer FPos = -1; // position in VisibleRows(); -1 before the first, size() after the last, -2 lost
    AnsiString FIndexName;
    bool FForceFilter = false;
    TRecordBuffer FFilterBuffer = nullptr;
};
