// Test doubles of the B-tree tests.
#include "Btreetestutil.h"

#include <cstring>

#include "Mrvtypesroutines.h"

// Replaces disk pages and a real table with in-memory maps, so B-tree code can run without files.
// The page manager keeps a byte image per page number, the table keeps records by ID and serves
// them back for key work, and the fixture joins both with a key and a tree. Fields must be added
// before Build, and Build must run before entries are inserted, deleted or scanned.
TTestPageManager::TTestPageManager(Word pageSize) {
    PageSize = pageSize;
    PageHeaderSize = 0;
    PageDataSize = pageSize;
}

void TTestPageManager::InternalAddPage(TMRVPage *page) {
    Integer pageNo = 0;
    // Takes the lowest free number, so removed pages are reused: with 0, 1 and 3 stored, the new
    // page is 2.
    while (Stored.count(pageNo))
        ++pageNo;
    page->PageNo = pageNo;
    page->AllocPageBuffer();
    // The zeroed image claims the number at once and lets the page be read back before its first
    // write.
    Stored[pageNo] = std::vector<Byte>(PageSize, 0);
}

void TTestPageManager::InternalRemovePage(Integer pageNo) { Stored.erase(pageNo); }

// An unknown page number returns false before the page's buffer is touched.
bool TTestPageManager::InternalReadPage(TMRVPage *page) {
    auto it = Stored.find(page->PageNo);
    if (it == Stored.end())
        return false;
    page->AllocPageBuffer();
    std::memcpy(page->PageBuffer, it->second.data(), PageSize);
    return true;
}

void TTestPageManager::InternalWritePage(TMRVPage *page) {
    // Replaces the whole image, and creates one if the number has none.
    Stored[page->PageNo].assign(page->PageBuffer, page->PageBuffer + PageSize);
}

Integer TTestTable::AddField(const std::string &name, TMRVBaseFieldType type, Cardinal size) {
    TMRVFieldDef *def = Fields.AddCreated();
    def->Name = name;
    def->SetFieldDefDataType(type, size);
    // The new definition is the last in the list, so its index is the count less one.
    return Fields.GetCount() - 1;
}

void TTestTable::SetNull(std::vector<Byte> &record, Integer field) const {
    SetNullFlag(true, field, record.data());
}

void TTestTable::SetInt(std::vector<Byte> &record, Integer field, Integer value) const {
    // The null flag is separate from the value, so storing a value has to clear it as well.
    SetNullFlag(false, field, record.data());
    MRVStore(record.data() + Fields.GetFieldDef(field)->MemoryOffset, value);
}

void TTestTable::SetText(std::vector<Byte> &record, Integer field, const std::string &text) const {
    const TMRVFieldDef *def = Fields.GetFieldDef(field);
    SetNullFlag(false, field, record.data());
    Byte *p = record.data() + def->MemoryOffset;
    // Clearing the whole field removes what a longer earlier text left behind. Since the copy
    // stops at MemorySize - 1, a zero byte always remains: with a size of 9, a text of ten bytes
    // keeps eight.
    std::memset(p, 0, static_cast<std::size_t>(def->MemorySize));
    std::memcpy(p, text.data(), std::min<std::size_t>(text.size(), static_cast<std::size_t>(def->MemorySize - 1)));
}

Integer TTestTable::GetInt(const std::vector<Byte> &record, Integer field) const {
    return MRVLoad<Integer>(record.data() + Fields.GetFieldDef(field)->MemoryOffset);
}

std::string TTestTable::GetText(const std::vector<Byte> &record, Integer field) const {
    // Reads up to the first zero byte, relying on the terminator that SetText leaves. The null
    // flag is not looked at, so callers check it first.
    return std::string(reinterpret_cast<const char *>(record.data() + Fields.GetFieldDef(field)->MemoryOffset));
}

TMRVPageItemID TTestTable::Store(const std::vector<Byte> &record) {
    // A counter of 250 gives page 2, item 50. IDs therefore rise by page and then item in the
    // order of storing, and erasing a record does not free its ID.
    const TMRVPageItemID id{NextID / 100, static_cast<Word>(NextID % 100)};
    ++NextID;
    Records[{id.PageNo, id.ItemNo}] = record;
    return id;
}

bool TTestTable::ReadRecordForKey(Integer, const TMRVPageItemID &recordID, Byte *buffer) {
    // Counts failed lookups too.
    ++Reads;
    auto it = Records.find({recordID.PageNo, recordID.ItemNo});
    if (it == Records.end())
        return false;
    // Copies the full record, so the buffer must have room for its whole length.
    std::memcpy(buffer, it->second.data(), it->second.size());
    return true;
}

std::unique_ptr<TMRVIndexDef> MakeIndexDef(const std::vector<TTestColumn> &columns, bool unique) {
    auto result = std::make_unique<TMRVIndexDef>();
    TMRVIndexDef &def = *result;
    def.Name = "IDX";
    def.Unique = unique;
    // The columns have to exist before the loop fills them by index.
    def.SetColumnCount(static_cast<Integer>(columns.size()));
    for (std::size_t i = 0; i < columns.size(); ++i) {
        def.Columns[i]->FieldName = columns[i].Field;
        def.Columns[i]->Descending = columns[i].Descending;
        def.Columns[i]->CaseInsensitive = columns[i].CaseInsensitive;
        def.Columns[i]->MaxIndexedSize = columns[i].MaxIndexedSize;
    }
    return result;
}

void TTreeFixture::Build(const TMRVIndexDef &def) {
    // The layout comes before the key is assigned from the table, and the root is created last,
    // when the key and its reference size are set.
    Table.Layout();
    Key.Assign(def, &Table);
    Key.ReferenceSize = static_cast<Word>(MRVPageItemIDSize);
    Tree.CreateRoot(0);
}

void TTreeFixture::Insert(const std::vector<Byte> &record, const TMRVPageItemID &id) {
    TMRVKeyBuffer key(Key.ShortKeySize);
    Key.MakeShortKeyFromRecordBuffer(record.data(), key.Get());
    const auto ref = IDBytes(id);
    TMRVKeyPath path;
    // The record ID goes in with the key, so rows with equal keys remain separate entries. The
    // path is required by the call and dropped afterwards.
    Tree.GetRootPage(0)->InsertLeafEntry(0, key.Get(), ref.data(), path);
}

bool TTreeFixture::Delete(const std::vector<Byte> &record, const TMRVPageItemID &id) {
    TMRVKeyBuffer key(Key.ShortKeySize);
    // Rebuilds the key from the record, so the caller must pass the same contents as on insert;
    // the ID then picks the entry among equal keys.
    Key.MakeShortKeyFromRecordBuffer(record.data(), key.Get());
    const auto ref = IDBytes(id);
    TMRVKeyPath path;
    return Tree.GetRootPage(0)->DeleteLeafEntry(0, key.Get(), ref.data(), path);
}

std::vector<TMRVPageItemID> TTreeFixture::Scan() {
    std::vector<TMRVPageItemID> ids;
    TMRVKeyPath path;
    // With no first position the result is an empty list.
    if (!Tree.GetRootPage(0)->GetFirstPosition(0, path))
        return ids;
    Integer leafNo = path.Last().PageNo;
    while (leafNo != -1) {
        TMRVBTreePagePtr leaf = Tree.GetIndexPage(0, leafNo);
        for (Integer i = 0; i < leaf->GetEntryCount(); ++i)
            ids.push_back(MRVReadPageItemID(leaf->GetPReference(i)));
        leafNo = leaf->GetRightPageNo();
        // Ends the walk if links between leaves form a circle and entries keep repeating. The test
        // comes after a full leaf, so the list can slightly exceed the limit.
        if (ids.size() > 10000000)
            break;
    }
    return ids;
}

Integer TTreeFixture::Depth() {
    TMRVKeyPath path;
    Tree.GetRootPage(0)->GetFirstPosition(0, path);
    // The path to the first entry has one step per level, so its length is the depth.
    return path.Count;
}
