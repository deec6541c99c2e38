// A session's spilled changed pages: one entry per page number (the pages of a file are numbered
// densely), places in the spill file used again once their page came back, and pages that land on
// neighbouring places written in one gathered write.
#include "Mrvpagespill.h"

#include <algorithm>

#include "Files.h"
#include "Mrvpage.h"
#include "Mrvstreams.h"
#include "Mrvtempengine_pages.h"

TMRVSpilledPages::TMRVSpilledPages() = default;
TMRVSpilledPages::~TMRVSpilledPages() = default;

bool TMRVSpilledPages::Store(TMRVPage *const *pages, Integer count, Integer pageSize) {
    if (Broken || count <= 0)
        return false;
    if (!File) {
        try {
            File = MRVCreateSpillFile();
        } catch (...) {
            // No temporary file: the pages stay in memory, as they would without a bound.
            Broken = true;
            return false;
        }
    }
    Placed.clear();
    const std::size_t reused = std::min(FreeSlots.size(), static_cast<std::size_t>(count));
    for (Integer i = 0; i < count; ++i) {
        Integer slot;
        if (static_cast<std::size_t>(i) < reused) {
            slot = FreeSlots.back();
            FreeSlots.pop_back();
        } else {
            slot = NextSlot++;
        }
        Placed.emplace_back(slot, pages[i]);
    }
    std::sort(Placed.begin(), Placed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    bool written = true;
    for (std::size_t at = 0; at < Placed.size() && written;) {
        std::size_t end = at + 1;
        while (end < Placed.size() && Placed[end].first == Placed[end - 1].first + 1)
            ++end;
        Buffers.clear();
        for (std::size_t i = at; i < end; ++i)
            Buffers.push_back(Placed[i].second->PageBuffer);
        written = WriteFileGatherAt(File->GetHandle(), Int64(Placed[at].first) * pageSize, Buffers.data(),
                                    static_cast<Cardinal>(Buffers.size()), static_cast<Cardinal>(pageSize));
        at = end;
    }
    if (!written) {
        // The places go back; the pages stay where they are.
        for (const auto &[slot, page] : Placed)
            FreeSlots.push_back(slot);
        Broken = true;
        return false;
    }
    for (const auto &[slot, page] : Placed) {
        const auto pageNo = static_cast<std::size_t>(page->PageNo);
        if (pageNo >= Entries.size())
            Entries.resize(std::max(pageNo + 1, Entries.size() * 2));
        Entries[pageNo] = {slot, static_cast<Byte>(page->WriteOrder), page->Encrypt};
        ++Count;
    }
    return true;
}

bool TMRVSpilledPages::Load(Integer pageNo, Byte *buffer, Integer pageSize) const {
    const TEntry *entry = Find(pageNo);
    if (!entry || !File)
        return false;
    Cardinal read = 0;
    return ReadFileAt(File->GetHandle(), Int64(entry->Slot) * pageSize, buffer,
                      static_cast<Cardinal>(pageSize), &read) &&
           read == static_cast<Cardinal>(pageSize);
}

void TMRVSpilledPages::Forget(Integer pageNo) {
    if (!Find(pageNo))
        return;
    TEntry &entry = Entries[static_cast<std::size_t>(pageNo)];
    FreeSlots.push_back(entry.Slot);
    entry = TEntry{};
    --Count;
}

void TMRVSpilledPages::Clear() {
    Entries.clear();
    Entries.shrink_to_fit();
    FreeSlots.clear();
    FreeSlots.shrink_to_fit();
    NextSlot = 0;
    Count = 0;
    Broken = false;
    File.reset();
}

void TMRVSpilledPages::CollectPageNos(std::vector<Integer> &pageNos) const {
    pageNos.clear();
    for (std::size_t pageNo = 0; pageNo < Entries.size() && pageNos.size() < static_cast<std::size_t>(Count);
         ++pageNo)
        if (Entries[pageNo].Slot >= 0)
            pageNos.push_back(static_cast<Integer>(pageNo));
}
