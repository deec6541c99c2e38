// System directory and table list: small transacted internal files of fixed-size entries.
#include "Mrvdiskengine_catalog.h"

#include <algorithm>
#include <cstring>

#include "Ansistrings.h"
#include "Mrvbase.h"
#include "Mrvdiskbytes.h"
#include "Mrvdiskengine_pagemanager.h"
#include "Mrvdiskengine_pagetypes.h"
#include "Mrverrorcodes.h"
#include "Mrvexcept.h"

namespace {

// Both catalogue files hold fixed-size entries of Size bytes one after another; a partial entry at
// the end is ignored.
template <class TItem, class TDecode>
void LoadEntries(TMRVInternalDBTransactedAccessFile &file, Integer size, std::vector<TItem> &items,
                 TDecode decode) {
    // A load reads the whole file as the engine's session -2 in one go, then decodes from memory.
    const Integer fileSize = file.GetSize(-2);
    std::vector<Byte> content(static_cast<std::size_t>(fileSize));
    file.ReadFile(-2, content.data(), fileSize, true);
    // Integer division sets the count: 1000 bytes of 272-byte entries give 3 items, and the last
    // 184 bytes are left out. Elements kept from an earlier load are reused, so decode must assign
    // every field or old values would show through.
    items.resize(static_cast<std::size_t>(fileSize / size));
    for (std::size_t i = 0; i < items.size(); ++i)
        decode(items[i], content.data() + i * size);
}

template <class TItem, class TEncode>
void SaveEntries(TMRVInternalDBTransactedAccessFile &file, Integer size, const std::vector<TItem> &items,
                 TEncode encode) {
    // The buffer starts zeroed and holds exactly the entries, so the file position of entry i is i
    // * size, the same rule LoadEntries reads by.
    std::vector<Byte> content(items.size() * size);
    for (std::size_t i = 0; i < items.size(); ++i)
        encode(items[i], content.data() + i * size);
    file.WriteFile(-2, content.data(), static_cast<Integer>(content.size()), 0, 0);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// System directory

TMRVSystemDirectory::TMRVSystemDirectory(TMRVDiskPageManager *pageManager)
    : PageManager(pageManager),
      File(std::make_unique<TMRVInternalDBTransactedAccessFile>(pageManager, ptFileSystemDirectory)) {}

void TMRVSystemDirectory::CreateDirectory() {
    // The page number is not chosen here but results from the allocation, so this must run before
    // any other file of a new database takes a page. LoadDirectory opens the directory at the
    // fixed number and could not find it elsewhere.
    File->CreateFile(-2);
    if (File->StartPageNo != SystemDirectoryPageNo)
        throw EMRVException(30392,
                            "Error Creating SystemDirectory. SystemDirectoryPageNo=%d. Real PageNo=%d.",
                            SystemDirectoryPageNo, File->StartPageNo);
}

void TMRVSystemDirectory::LoadDirectory() {
    File->OpenFile(SystemDirectoryPageNo);
    LoadEntries(*File, TMRVSystemDirectoryListItem::Size, Items,
                [](TMRVSystemDirectoryListItem &item, const Byte *p) {
                    // An entry is 5 packed bytes: the type at 0 and the page number at 1 to 4.
                    // SaveDirectory must use the same offsets.
                    item.FileType = p[0];
                    item.FirstPageNo = DiskGetI32(p + 1);
                });
}

void TMRVSystemDirectory::SaveDirectory() {
    SaveEntries(*File, TMRVSystemDirectoryListItem::Size, Items,
                [](const TMRVSystemDirectoryListItem &item, Byte *p) {
                    p[0] = item.FileType;
                    DiskSetI32(p + 1, item.FirstPageNo);
                });
}

// Only the list in memory changes; the entry reaches the file with SaveDirectory.
void TMRVSystemDirectory::CreateFile(TMRVDBFileType fileType, Integer firstPageNo) {
    Items.push_back({fileType, firstPageNo});
}

// The first entry of the type wins. A result of -1 means the directory has no such entry, which
// the database open answers by searching the pages themselves.
Integer TMRVSystemDirectory::GetFileFirstPageNo(TMRVDBFileType fileType) const {
    for (const auto &item : Items)
        if (item.FileType == fileType)
            return item.FirstPageNo;
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Table list

void TMRVTableListItem::SetTableName(const AnsiString &name) {
    // The cut comes before the cast to a byte: without it a name of 256 characters would get
    // length 0. With it, 300 characters keep their first 255.
    NameLength = static_cast<Byte>(std::min<std::size_t>(name.size(), MaxNameLength));
    std::memcpy(NameBytes, name.data(), NameLength);
}

void TMRVTableListItem::Encode(Byte *out) const {
    out[0] = NameLength;
    // The name area is written at its full 255 bytes whatever the name's length, so the numbers
    // stay at fixed offsets: 1 + 255 = 256, and four int32 values end the entry at 272.
    std::memcpy(out + 1, NameBytes, MaxNameLength);
    DiskSetI32(out + 256, TableObjectID);
    DiskSetI32(out + 260, MetadataPageNo);
    DiskSetI32(out + 264, MostUpdatedPageNo);
    DiskSetI32(out + 268, LocksPageNo);
}

void TMRVTableListItem::Decode(const Byte *in) {
    // A length byte cannot exceed 255, the size of NameBytes, so GetTableName stays inside the
    // array whatever the file holds.
    NameLength = in[0];
    std::memcpy(NameBytes, in + 1, MaxNameLength);
    TableObjectID = DiskGetI32(in + 256);
    MetadataPageNo = DiskGetI32(in + 260);
    MostUpdatedPageNo = DiskGetI32(in + 264);
    LocksPageNo = DiskGetI32(in + 268);
}

TMRVTableListFile::TMRVTableListFile(TMRVDiskPageManager *pageManager) : PageManager(pageManager) {}

// Works on a local file object and leaves File unset; the caller passes the returned page to
// OpenFile before it uses the list.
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

// Gives -1 while no file is open.
Integer TMRVTableListFile::GetStartPageNo() const {
    return File ? File->StartPageNo : -1;
}

// Needs an open File. Items is replaced by what the file holds, so changes not yet saved are lost;
// callers load, change and save in that order.
void TMRVTableListFile::Load() {
    LoadEntries(*File, TMRVTableListItem::Size, Items,
                [](TMRVTableListItem &item, const Byte *p) { item.Decode(p); });
}

void TMRVTableListFile::Save() {
    SaveEntries(*File, TMRVTableListItem::Size, Items,
                [](const TMRVTableListItem &item, Byte *p) { item.Encode(p); });
}

Integer TMRVTableListFile::GetTableIndex(const AnsiString &tableName) const {
    // Only ASCII letters match ignoring case; other bytes must match exactly.
    for (std::size_t i = 0; i < Items.size(); ++i)
        if (SameText(Items[i].GetTableName(), tableName))
            return static_cast<Integer>(i);
    return -1;
}

void TMRVTableListFile::AddTable(Integer tableObjectID, const AnsiString &tableName, Integer metadataPageNo,
                                 Integer mostUpdatedPageNo, Integer locksPageNo) {
    // The name is checked before the item is built, because SetTableName would shorten a long name
    // without an error.
    MRVCheckObjectName("Table", tableName, MRVErrorTableNameTooLong);
    // The lookup ignores ASCII case, so 'Orders' is refused when 'ORDERS' is listed.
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
    // The outputs are assigned only after the name is found; on the exception they keep the
    // caller's values. The last two page numbers may be -1, as in a list rebuilt from the pages.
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
    // Later entries move down by one, so an index taken before the removal no longer fits.
    Items.erase(Items.begin() + index);
}

void TMRVTableListFile::RenameTable(const AnsiString &tableName, const AnsiString &newName) {
    const Integer index = GetTableIndex(tableName);
    if (index == -1)
        throw EMRVException(30397, "Table '%s' not exists.", tableName);
    MRVCheckObjectName("Table", newName, MRVErrorNewTableNameTooLong);
    // Only the name changes in place; the object number and start pages stay, so the table's data
    // is not touched.
    Items[index].SetTableName(newName);
}

std::vector<AnsiString> TMRVTableListFile::GetTablesList() const {
    std::vector<AnsiString> names;
    for (const auto &item : Items)
        names.push_back(item.GetTableName());
    return names;
}
