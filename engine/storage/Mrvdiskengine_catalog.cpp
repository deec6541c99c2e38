// System directory and table list: small transacted internal files of fixed-size entries.
#include "Mrvdiskengine_catalog.h"

#include <algorithm>
#include <cstring>

#include "Mrvdiskbytes.h"
#include "Mrvdiskengine_pagemanager.h"
#include "Mrvdiskengine_pagetypes.h"
#include "Mrvexcept.h"

// ---------------------------------------------------------------------------------------------
// System directory

TMRVSystemDirectory::TMRVSystemDirectory(TMRVDiskPageManager *pageManager)
    : PageManager(pageManager),
      File(std::make_unique<TMRVInternalDBTransactedAccessFile>(pageManager, ptFileSystemDirectory)) {}

void TMRVSystemDirectory::CreateDirectory() {
    File->CreateFile(-2);
    if (File->StartPageNo != SystemDirectoryPageNo)
        throw EMRVException(30392,
                            "Error Creating SystemDirectory. SystemDirectoryPageNo=%d. Real PageNo=%d.",
                            SystemDirectoryPageNo, File->StartPageNo);
}

void TMRVSystemDirectory::LoadDirectory() {
    File->OpenFile(SystemDirectoryPageNo);
    const Integer size = File->GetSize(-2);
    std::vector<Byte> content(static_cast<std::size_t>(size));
    File->ReadFile(-2, content.data(), size, true);
    Items.resize(static_cast<std::size_t>(size / TMRVSystemDirectoryListItem::Size));
    for (std::size_t i = 0; i < Items.size(); ++i) {
        const Byte *p = content.data() + i * TMRVSystemDirectoryListItem::Size;
        Items[i].FileType = p[0];
        Items[i].FirstPageNo = DiskGetI32(p + 1);
    }
}

void TMRVSystemDirectory::SaveDirectory() {
    std::vector<Byte> content(Items.size() * TMRVSystemDirectoryListItem::Size);
    for (std::size_t i = 0; i < Items.size(); ++i) {
        Byte *p = content.data() + i * TMRVSystemDirectoryListItem::Size;
        p[0] = Items[i].FileType;
        DiskSetI32(p + 1, Items[i].FirstPageNo);
    }
    File->WriteFile(-2, content.data(), static_cast<Integer>(content.size()), 0, 0);
}

void TMRVSystemDirectory::CreateFile(TMRVDBFileType fileType, Integer firstPageNo) {
    Items.push_back({fileType, firstPageNo});
}

Integer TMRVSystemDirectory::GetFileFirstPageNo(TMRVDBFileType fileType) const {
    for (const auto &item : Items)
        if (item.FileType == fileType)
            return item.FirstPageNo;
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Table list

void TMRVTableListItem::SetTableName(const AnsiString &name) {
    NameLength = static_cast<Byte>(std::min<std::size_t>(name.size(), MaxNameLength));
    std::memcpy(NameBytes, name.data(), NameLength);
}

void TMRVTableListItem::Encode(Byte *out) const {
    out[0] = NameLength;
    std::memcpy(out + 1, NameBytes, MaxNameLength);
    DiskSetI32(out + 256, TableObjectID);
    DiskSetI32(out + 260, MetadataPageNo);
    DiskSetI32(out + 264, MostUpdatedPageNo);
    DiskSetI32(out + 268, LocksPageNo);
}

void TMRVTableListItem::Decode(const Byte *in) {
    NameLength = in[0];
    std::memcpy(NameBytes, in + 1, MaxNameLength);
    TableObjectID = DiskGetI32(in + 256);
    MetadataPageNo = DiskGetI32(in + 260);
    MostUpdatedPageNo = DiskGetI32(in + 264);
    LocksPageNo = DiskGetI32(in + 268);
}

TMRVTableListFile::TMRVTableListFile(TMRVDiskPageManager *pageManager) : PageManager(pageManager) {}

Integer TMRVTableListFile::CreateFile() {
    TMRVInternalDBTransactedAccessFile file(PageManager, ptTableList);
    file.CreateFile(-2);
    return file.StartPageNo;
}

void TMRVTableListFile::OpenFile(Integer startPageNo) {
    if (File)
        throw EMRVException(30393, "Table list file already opened.");
    File = std::make_unique<TMRVInternalDBTransactedAccessFile>(PageManager, ptTableList);
    File->OpenFile(startPageNo);
}

Integer TMRVTableListFile::GetStartPageNo() const {
    return File ? File->StartPageNo : -1;
}

void TMRVTableListFile::Load() {
    const Integer size = File->GetSize(-2);
    std::vector<Byte> content(static_cast<std::size_t>(size));
    File->ReadFile(-2, content.data(), size, true);
    Items.resize(static_cast<std::size_t>(size / TMRVTableListItem::Size));
    for (std::size_t i = 0; i < Items.size(); ++i)
        Items[i].Decode(content.data() + i * TMRVTableListItem::Size);
}

void TMRVTableListFile::Save() {
    std::vector<Byte> content(Items.size() * TMRVTableListItem::Size);
    for (std::size_t i = 0; i < Items.size(); ++i)
        Items[i].Encode(content.data() + i * TMRVTableListItem::Size);
    File->WriteFile(-2, content.data(), static_cast<Integer>(content.size()), 0, 0);
}

namespace {
// Upper case of ASCII letters only; other bytes must match exactly.
bool SameNameAscii(const AnsiString &a, const AnsiString &b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z')
            x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z')
            y = static_cast<unsigned char>(y - 32);
        if (x != y)
            return false;
    }
    return true;
}
} // namespace

Integer TMRVTableListFile::GetTableIndex(const AnsiString &tableName) const {
    for (std::size_t i = 0; i < Items.size(); ++i)
        if (SameNameAscii(Items[i].GetTableName(), tableName))
            return static_cast<Integer>(i);
    return -1;
}

void TMRVTableListFile::AddTable(Integer tableObjectID, const AnsiString &tableName, Integer metadataPageNo,
                                 Integer mostUpdatedPageNo, Integer locksPageNo) {
    if (TableExists(tableName))
        throw EMRVException(30395, "Cannot create table. Table '%s' already exists", tableName);
    TMRVTableListItem item;
    item.SetTableName(tableName);
    item.TableObjectID = tableObjectID;
    item.MetadataPageNo = metadataPageNo;
    item.MostUpdatedPageNo = mostUpdatedPageNo;
    item.LocksPageNo = locksPageNo;
    Items.push_back(item);
}

void TMRVTableListFile::OpenTable(const AnsiString &tableName, Integer &tableObjectID,
                                  Integer &metadataPageNo, Integer &mostUpdatedPageNo,
                                  Integer &locksPageNo) const {
    const Integer index = GetTableIndex(tableName);
    if (index == -1)
        throw EMRVException(30396, "Table '%s' not exists.", tableName);
    const TMRVTableListItem &item = Items[index];
    tableObjectID = item.TableObjectID;
    metadataPageNo = item.MetadataPageNo;
    mostUpdatedPageNo = item.MostUpdatedPageNo;
    locksPageNo = item.LocksPageNo;
}

void TMRVTableListFile::RemoveTable(const AnsiString &tableName) {
    const Integer index = GetTableIndex(tableName);
    if (index == -1)
        throw EMRVException(30405, "Table '%s' not exists.", tableName);
    Items.erase(Items.begin() + index);
}

void TMRVTableListFile::RenameTable(const AnsiString &tableName, const AnsiString &newName) {
    const Integer index = GetTableIndex(tableName);
    if (index == -1)
        throw EMRVException(30397, "Table '%s' not exists.", tableName);
    Items[index].SetTableName(newName);
}

std::vector<AnsiString> TMRVTableListFile::GetTablesList() {
    Load();
    std::vector<AnsiString> names;
    for (const auto &item : Items)
        names.push_back(item.GetTableName());
    return names;
}
