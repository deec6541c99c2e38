// The changed pages of one session that wait outside memory: when the page cache is full, the least
// recently used changed pages of a session go to a spill file of the session's own (a temporary file
// of the system's temporary folder, prefix "MRV", whose name is removed at once) and come back when
// they are touched again or the change is applied. Closing the file, when the change is applied or
// cancelled, removes it.
#pragma once

#include <memory>
#include <vector>

#include "Rtltypes.h"

class TMRVFileStream;
class TMRVPage;

class TMRVSpilledPages {
public:
    TMRVSpilledPages();
    ~TMRVSpilledPages();
    TMRVSpilledPages(const TMRVSpilledPages &) = delete;
    TMRVSpilledPages &operator=(const TMRVSpilledPages &) = delete;

    // What a spilled page keeps of its TMRVPage besides the bytes.
    struct TEntry {
        Integer Slot = -1;   // place in the file, in pages; -1: the page is not spilled
        Byte WriteOrder = 0; // a TMRVPageWriteOrder
        bool Encrypt = true;
    };

    Integer GetCount() const { return Count; }
    bool HasFile() const { return File != nullptr; }
    // The entry of a spilled page, or none.
    const TEntry *Find(Integer pageNo) const {
        if (Count == 0 || pageNo < 0 || pageNo >= static_cast<Integer>(Entries.size()))
            return nullptr;
        const TEntry &entry = Entries[static_cast<std::size_t>(pageNo)];
        return entry.Slot >= 0 ? &entry : nullptr;
    }
    // Writes the pages (page-size buffers, none spilled yet) to the file and notes them. False, with
    // nothing noted, when the file cannot be made or written; spilling then stays off until Clear.
    bool Store(TMRVPage *const *pages, Integer count, Integer pageSize);
    // Reads a spilled page's bytes; false when the read fails (the page stays noted).
    bool Load(Integer pageNo, Byte *buffer, Integer pageSize) const;
    // The page is no longer spilled; its place in the file serves the next one.
    void Forget(Integer pageNo);
    // Forgets every page and closes the file.
    void Clear();
    // The numbers of the spilled pages, ascending.
    void CollectPageNos(std::vector<Integer> &pageNos) const;

private:
    std::vector<TEntry> Entries; // by page number
    std::vector<Integer> FreeSlots;
    Integer NextSlot = 0;
    Integer Count = 0;
    bool Broken = false;
    std::unique_ptr<TMRVFileStream> File;
    // Scratch of Store: the pages by slot, and their buffers.
    std::vector<std::pair<Integer, TMRVPage *>> Placed;
    std::vector<const void *> Buffers;
};
