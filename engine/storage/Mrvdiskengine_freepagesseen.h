// TMRVFreePagesSeen: the pages a page manager knows to hold no live page in its file, because a read
// of the page's header said so or its own release wrote the removed mark there. The knowledge holds
// only while no other process can write the file, and each write of a page forgets that page before
// it is made (the rule is in docs/storage-format.md, "A page seen free").
#pragma once

#include <vector>

#include "Rtltypes.h"

class TMRVFreePagesSeen {
public:
    bool Holds(Integer pageNo) const {
        return pageNo >= 0 && pageNo < static_cast<Integer>(Seen.size()) &&
               Seen[static_cast<std::size_t>(pageNo)];
    }
    void Note(Integer pageNo) {
        if (pageNo < 0)
            return;
        if (pageNo >= static_cast<Integer>(Seen.size()))
            Seen.resize(static_cast<std::size_t>(pageNo) + 1, false);
        Seen[static_cast<std::size_t>(pageNo)] = true;
    }
    void Forget(Integer pageNo) {
        if (pageNo >= 0 && pageNo < static_cast<Integer>(Seen.size()))
            Seen[static_cast<std::size_t>(pageNo)] = false;
    }
    void ForgetAll() { Seen.clear(); }

private:
    std::vector<bool> Seen; // by page number
};
