// Fixture of the table-level tests: one "MEMORY" or "TEMP" database data with a connected session,
// tables of integer fields (ID, V) and optionally a BLOB field B, and cursors on them.
#pragma once

#include <memory>
#include <string>

#include "Memtempcursor.h"
#include "Memtemptestutil.h"
#include "Mrvmemengine.h"
#include "Mrvtempengine.h"

class TableTest : public TempFolderTest {
public:
    enum TEngine { Memory, Temporary };

protected:
    // A fresh database of that kind with one connected session.
    void UseEngine(TEngine engine) {
        Cursors.clear();
        if (engine == Memory)
            Database = std::make_unique<TMRVMemoryDatabaseData>();
        else
            Database = std::make_unique<TMRVTemporaryDatabaseData>();
        Session = std::make_unique<TTestSession>();
        Session->Database = Database.get();
        Database->ConnectSession(Session.get());
    }

    void TearDown() override {
        Cursors.clear();
        if (Database)
            Database->DisconnectSession(Session.get());
        Database.reset();
        TempFolderTest::TearDown();
    }

    // Fields ID, V (int32), with wide a text W of that many characters, and with blob B (BLOB
    // with the given compression).
    static void AddFields(TMRVFieldDefs &fields, bool blob, Byte algorithm = 0, Byte mode = 0,
                          Cardinal wide = 0) {
        for (const char *name : {"ID", "V"}) {
            TMRVFieldDef *def = fields.AddCreated();
            def->Name = name;
            def->SetFieldDefDataType(aftInteger, 0);
        }
        if (wide > 0) {
            TMRVFieldDef *def = fields.AddCreated();
            def->Name = "W";
            def->SetFieldDefDataType(aftChar, wide);
        }
        if (blob) {
            TMRVFieldDef *def = fields.AddCreated();
            def->Name = "B";
            def->SetFieldDefDataType(aftBlob, 0);
            def->BLOBCompressionAlgorithm = algorithm;
            def->BLOBCompressionMode = mode;
            def->BLOBBlockSize = 4096;
        }
    }

    // Creates the table and opens a cursor on it.
    TTestCursor *CreateTable(const AnsiString &name, bool blob = false, TMRVIndexDefs *indexes = nullptr,
                             TMRVConstraintDefs *constraints = nullptr, bool tempDataInMemory = false,
                             Cardinal wide = 0) {
        TMRVFieldDefs fields;
        AddFields(fields, blob, Blob.Algorithm, Blob.Mode, wide);
        TMRVIndexDefs noIndexes;
        TMRVConstraintDefs noConstraints;
        auto cursor = std::make_unique<TTestCursor>(Session.get(), name);
        cursor->TempDataInMemory = tempDataInMemory;
        cursor->CreateTable(fields, indexes ? *indexes : noIndexes,
                            constraints ? *constraints : noConstraints);
        cursor->Open();
        Cursors.push_back(std::move(cursor));
        return Cursors.back().get();
    }

    TTestCursor *OpenCursor(const AnsiString &name) {
        auto cursor = std::make_unique<TTestCursor>(Session.get(), name);
        cursor->Open();
        Cursors.push_back(std::move(cursor));
        return Cursors.back().get();
    }

    // Inserts (id, v); false when the table data refused.
    static bool Insert(TTestCursor *cursor, Integer id, Integer v) {
        cursor->InternalInitRecord(cursor->CurrentRecordBuffer, false);
        cursor->SetIntField(0, id);
        cursor->SetIntField(1, v);
        return cursor->Post(true);
    }

    struct {
        Byte Algorithm = 0;
        Byte Mode = 0;
    } Blob;

    std::unique_ptr<TMRVDatabaseData> Database;
    std::unique_ptr<TTestSession> Session;
    std::vector<std::unique_ptr<TTestCursor>> Cursors;
};
