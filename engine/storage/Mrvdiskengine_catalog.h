// The database's own catalogue: the system directory at page 2 (where each system file starts) and
// the table list (per table its name, object number and the start pages of its internal files).
// Both are transacted internal files written as the engine's session -2.
#pragma once

#include <memory>
#include <vector>

#include "Mrvdiskengine_internalfiles.h"
#include "Rtltypes.h"

class TMRVDiskPageManager;

enum TMRVDBFileType : Byte { dbftUnknown = 0, dbftTablesList = 1, dbftActiveSessionsList = 2 };

constexpr Integer SystemDirectoryPageNo = 2;

struct TMRVSystemDirectoryListItem {
    static constexpr Integer Size = 5;
    Byte FileType = dbftUnknown;
    Integer FirstPageNo = -1;
};

class TMRVSystemDirectory {
public:
    explicit TMRVSystemDirectory(TMRVDiskPageManager *pageManager);

    void CreateDirectory();
    void LoadDirectory();
    void SaveDirectory();
    void CreateFile(TMRVDBFileType fileType, Integer firstPageNo);
    Integer GetFileFirstPageNo(TMRVDBFileType fileType) const;

    TMRVDiskPageManager *PageManager;
    std::unique_ptr<TMRVInternalDBTransactedAccessFile> File;
    std::vector<TMRVSystemDirectoryListItem> Items;
};

struct TMRVTableListItem {
    static constexpr Integer Size = 272;
    static constexpr Integer MaxNameLength = 255;
    Byte NameLength = 0;
    char NameBytes[MaxNameLength] = {}; // bytes after the name keep what an earlier, longer name left
    Integer TableObjectID = 0;
    Integer MetadataPageNo = -1;
    Integer MostUpdatedPageNo = -1;
    Integer LocksPageNo = -1;

    AnsiString GetTableName() const { return AnsiString(NameBytes, NameLength); }
    void SetTableName(const AnsiString &name);
    void Encode(Byte *out) const;
    void Decode(const Byte *in);
};

class TMRVTableListFile {
public:
    explicit TMRVTableListFile(TMRVDiskPageManager *pageManager);

    Integer CreateFile();
    void OpenFile(Integer startPageNo);
    void CloseFile() { File.reset(); }
    Integer GetStartPageNo() const;
    void Load();
    void Save();
    Integer GetTableIndex(const AnsiString &tableName) const;
    bool TableExists(const AnsiString &tableName) const { return GetTableIndex(tableName) != -1; }
    void AddTable(Integer tableObjectID, const AnsiString &tableName, Integer metadataPageNo,
                  Integer mostUpdatedPageNo, Integer locksPageNo);
    void OpenTable(const AnsiString &tableName, Integer &tableObjectID, Integer &metadataPageNo,
                   Integer &mostUpdatedPageNo, Integer &locksPageNo) const;
    void RemoveTable(const AnsiString &tableName);
    void RenameTable(const AnsiString &tableName, const AnsiString &newName);
    // The table names in entry order, as the last Load read them: the caller loads under the tables
    // lock, and a read of its own after that lock would meet another session's rewrite half done.
    std::vector<AnsiString> GetTablesList() const;

    TMRVDiskPageManager *PageManager;
    std::unique_ptr<TMRVInternalDBTransactedAccessFile> File;
    std::vector<TMRVTableListItem> Items;
};
