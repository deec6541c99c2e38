// A small cursor over in-memory record buffers for the expression tests: a field list laid out as
// the engine lays out records (null bitmap, then each field's bytes), rows held as buffers, and
// helpers to evaluate a filter over all rows.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "Ansistrings.h"
#include "Mrvexprcursor.h"
#include "Mrvexpressions.h"
#include "Mrvtypes.h"
#include "Mrvvariant.h"

// Supplies expression tests with records held in memory. A test describes its fields, from which
// TTestCursor computes a record layout; rows are converted into that layout as they are added, and
// Matching runs an expression over them. BLOB contents are kept apart from the rows and shared by
// all of them. TTestIndexDef answers index questions from fixed data, and TParsed joins a lexer
// with an expression for texts that need no cursor.
struct TTestField {
    AnsiString Name;
    TMRVAdvancedFieldType Type;
    Integer Size = 0; // characters of a text field
};

class TTestCursor : public TMRVExprCursor {
public:
    explicit TTestCursor(std::vector<TTestField> fields) : FFields(std::move(fields)) {
        // The null bitmap takes one bit per field, rounded up to whole bytes: nine fields need (9
        // + 7) / 8 = 2 bytes, so the first field starts at offset 2.
        Integer offset = static_cast<Integer>((FFields.size() + 7) / 8);
        for (std::size_t i = 0; i < FFields.size(); ++i) {
            TMRVExprFieldInfo info;
            info.FieldNo = static_cast<Integer>(i);
            info.Offset = offset;
            info.DataType = FFields[i].Type;
            info.DataSize = static_cast<Cardinal>(FFields[i].Size);
            info.MemorySize =
                GetDataSizeInMemory(AdvancedFieldTypeToBaseFieldType(FFields[i].Type), FFields[i].Size);
            // Fields are packed back to back without alignment padding.
            offset += info.MemorySize;
            FInfos.push_back(info);
        }
        FRecordSize = offset + 7;
        FCurrent.assign(static_cast<std::size_t>(FRecordSize), 0);
    }

    bool FindExprField(const AnsiString &name, TMRVExprFieldInfo &info) const override {
        for (std::size_t i = 0; i < FFields.size(); ++i)
            if (SameText(FFields[i].Name, name)) {
                info = FInfos[i];
                return true;
            }
        return false;
    }
    Byte *GetCurrentRecordBuffer() const override { return FCurrentBuffer; }
    void SetCurrentRecordBuffer(Byte *buffer) override { FCurrentBuffer = buffer; }
    // Ignores the record and counts the call, so a test can check how often an expression reads a
    // BLOB.
    AnsiString ReadBlobFieldAsString(Byte *, Integer fieldNo) override {
        ++BlobReads;
        return BlobTexts[static_cast<std::size_t>(fieldNo)];
    }
    // Indexed by field number without a check: a BLOB field numbered 8 or higher needs this list
    // enlarged first.
    std::vector<AnsiString> BlobTexts = std::vector<AnsiString>(8); // per field, for every record
    int BlobReads = 0;
    Integer GetRecordBufferSize() const override { return FRecordSize; }
    void SetExprFieldValue(const TMRVVariant &value, Integer fieldNo, Byte *buffer) override {
        const TMRVExprFieldInfo &info = FInfos[static_cast<std::size_t>(fieldNo)];
        // A set bit means null. Field 10 uses byte 10 >> 3 = 1 and bit 10 & 7 = 2, the mask 4.
        Byte &nullByte = buffer[fieldNo >> 3];
        const Byte bit = static_cast<Byte>(1u << (fieldNo & 7));
        // A null sets only the bit; the field's bytes keep their previous content.
        if (value.GetIsNull()) {
            nullByte |= bit;
            return;
        }
        nullByte &= static_cast<Byte>(~bit);
        if (IsBLOBFieldType(info.DataType))
            return; // a BLOB's content lives outside the record (see BlobTexts)
        TMRVVariant v(bftUnknown);
        v.Assign(value, true);
        v.Cast(AdvancedFieldTypeToBaseFieldType(info.DataType));
        // Clearing the slot first leaves nothing of a longer earlier value behind, and the smaller
        // of the two sizes keeps the copy from running into the next field.
        std::memset(buffer + info.Offset, 0, static_cast<std::size_t>(info.MemorySize));
        std::memcpy(buffer + info.Offset, v.GetData(),
                    static_cast<std::size_t>(std::min(v.GetDataSize(), info.MemorySize)));
    }

    // Appends a row; values are given as texts ("" for null) and converted to the field types.
    void AddRow(const std::vector<const char *> &values) {
        auto row = std::make_unique<std::vector<Byte>>(static_cast<std::size_t>(FRecordSize), Byte{0});
        // There may be fewer values than fields: the remaining ones stay zero bytes with their
        // null bit clear, so they do not count as null. More values than fields would index past
        // FInfos.
        for (std::size_t i = 0; i < values.size(); ++i) {
            TMRVVariant v(bftVarchar);
            // A null pointer skips the assignment, so v is passed on as constructed.
            if (values[i])
                v.SetDataAsString(values[i]);
            SetExprFieldValue(v, static_cast<Integer>(i), row->data());
        }
        FRows.push_back(std::move(row));
    }
    // Takes values with types of the caller's choosing, which SetExprFieldValue casts to the field
    // types. The pointers are dereferenced and must not be null.
    void AddValues(const std::vector<TMRVVariant *> &values) {
        auto row = std::make_unique<std::vector<Byte>>(static_cast<std::size_t>(FRecordSize), Byte{0});
        for (std::size_t i = 0; i < values.size(); ++i)
            SetExprFieldValue(*values[i], static_cast<Integer>(i), row->data());
        FRows.push_back(std::move(row));
    }
    // The buffer stays in place while further rows are added.
    Byte *Row(std::size_t i) { return FRows[i]->data(); }
    std::size_t RowCount() const { return FRows.size(); }

    // The 1-based numbers of the rows the expression accepts.
    std::vector<int> Matching(TMRVExpression &e) {
        std::vector<int> result;
        for (std::size_t i = 0; i < FRows.size(); ++i) {
            // The expression has to be pointed at the row before its result is asked for. If the
            // rows at indexes 0 and 2 are accepted, the result is 1 and 3.
            e.AssignCursorBuffer(Row(i), false);
            if (e.GetResult())
                result.push_back(static_cast<int>(i + 1));
        }
        return result;
    }

private:
    std::vector<TTestField> FFields;
    std::vector<TMRVExprFieldInfo> FInfos;
    Integer FRecordSize = 0;
    std::vector<Byte> FCurrent;
    // Borrowed, not owned; nullptr until SetCurrentRecordBuffer is called.
    Byte *FCurrentBuffer = nullptr;
    std::vector<std::unique_ptr<std::vector<Byte>>> FRows;
};

// An index definition for the index-scan tests.
class TTestIndexDef : public TMRVExprIndexDef {
public:
    // One index column, in key order; case-sensitive and ascending unless set otherwise.
    struct TColumn {
        AnsiString Field;
        bool CaseInsensitive = false;
        bool Descending = false;
    };
    TTestIndexDef(std::vector<TColumn> columns, Integer objectID, bool temporary = false,
                  Integer sessionID = 0)
        : FColumns(std::move(columns)), FObjectID(objectID), FTemporary(temporary), FSessionID(sessionID) {}
    // Column numbers run from 0 to this count minus one, and the getters below do not check them.
    Integer GetColumnCount() const override { return static_cast<Integer>(FColumns.size()); }
    AnsiString GetColumnFieldName(Integer c) const override {
        return FColumns[static_cast<std::size_t>(c)].Field;
    }
    bool GetColumnCaseInsensitive(Integer c) const override {
        return FColumns[static_cast<std::size_t>(c)].CaseInsensitive;
    }
    bool GetColumnDescending(Integer c) const override {
        return FColumns[static_cast<std::size_t>(c)].Descending;
    }
    Integer GetObjectID() const override { return FObjectID; }
    bool IsTemporary() const override { return FTemporary; }
    Integer GetSessionID() const override { return FSessionID; }

private:
    std::vector<TColumn> FColumns;
    Integer FObjectID;
    bool FTemporary;
    Integer FSessionID;
};

// A value expression or a search condition parsed from its own lexer (no cursor).
struct TParsed {
    explicit TParsed(const AnsiString &text, bool condition = false) : Lexer(text) {
        // A new lexer stands before its first command, so without this call the parser would find
        // no tokens.
        Lexer.GetNextCommand();
        if (condition)
            E.ParseForBooleanExpression(nullptr, &Lexer);
        else
            E.ParseForValueExpression(nullptr, &Lexer);
    }
    TMRVVariant *Value() { return E.GetValue(true); }
    // Declared before E, so it is constructed first and destroyed last; E is handed its address
    // for parsing.
    TMRVLexer Lexer;
    TMRVExpression E;
};
