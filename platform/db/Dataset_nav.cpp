// TDataSet navigation and bookmarks: First, Last, MoveBy, record numbers, taking and going to
// bookmarks. Every move ends a pending edit first and fires the scroll events around it.
#include "Dataset.h"

#include <algorithm>
#include <cstring>

// Moves the active record through a window of loaded buffers. First and Last empty the window and
// refill it from one end, MoveBy steps inside it and fetches only at its edges, and GotoBookmark
// places the cursor and lets Resync rebuild it. The data events then tell the links how their rows
// moved.
void TDataSet::First() {
    CheckBrowseMode();
    DoBeforeScroll();
    ClearBuffers();
    try {
        InternalFirst();
        GetNextRecords();
    } catch (...) {
        // The buffers are already cleared, so the links must be told even on failure or they would
        // keep showing the old rows.
        FBOF = true;
        DataEvent(deDataSetChange, 0);
        throw;
    }
    FBOF = true;
    DataEvent(deDataSetChange, 0);
    DoAfterScroll();
}

void TDataSet::Last() {
    CheckBrowseMode();
    DoBeforeScroll();
    ClearBuffers();
    try {
        InternalLast();
        GetPriorRecords();
    } catch (...) {
        FEOF = true;
        DataEvent(deDataSetChange, 0);
        throw;
    }
    FEOF = true;
    DataEvent(deDataSetChange, 0);
    DoAfterScroll();
}

// Returns the signed number of steps made. With 3 full buffers, row 1 active and one record beyond
// them, MoveBy(3) steps to row 2, fetches one record, then hits the end: it returns 2, sets FEOF
// and reports a scroll of -1.
Integer TDataSet::MoveBy(Integer distance) {
    CheckBrowseMode();
    Integer result = 0;
    DoBeforeScroll();
    if (!((distance > 0 && !FEOF) || (distance < 0 && !FBOF)))
        return result;
    FBOF = false;
    FEOF = false;
    Integer oldRecordCount = FRecordCount;
    Integer scrollCount = 0;
    // A changed row count needs a full refresh; otherwise links only shift by scrollCount. It also
    // runs on an exception, to report the steps already made.
    auto finish = [&] {
        if (FRecordCount != oldRecordCount)
            DataEvent(deDataSetChange, 0);
        else
            DataEvent(deDataSetScroll, scrollCount);
    };
    try {
        while (distance > 0) {
            if (FActiveRecord < FRecordCount - 1) {
                ++FActiveRecord;
            } else {
                // Taken before the fetch, which can change FRecordCount. A window with room gains
                // a row and nothing shifts; a full one moves its rows up by one.
                Integer shift = FRecordCount < FBufferCount ? 0 : 1;
                if (GetNextRecord()) {
                    scrollCount -= shift;
                } else {
                    FEOF = true;
                    break;
                }
            }
            --distance;
            ++result;
        }
        while (distance < 0) {
            if (FActiveRecord > 0) {
                --FActiveRecord;
            } else {
                Integer shift = FRecordCount < FBufferCount ? 0 : 1;
                if (GetPriorRecord()) {
                    scrollCount += shift;
                } else {
                    FBOF = true;
                    break;
                }
            }
            ++distance;
            --result;
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    DoAfterScroll();
    return result;
}

void TDataSet::SetRecNo(Integer /*value*/) {}

// Empty unless the active buffer is flagged bfCurrent, so a newly inserted record has no bookmark
// yet.
TBookmark TDataSet::GetBookmark() {
    TBookmark bookmark;
    bool available = (FState == dsBrowse || FState == dsEdit || FState == dsInsert) && !IsEmpty() &&
                     FBookmarkSize > 0 && GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
    if (available) {
        bookmark.resize(static_cast<std::size_t>(FBookmarkSize));
        GetBookmarkData(ActiveBuffer(), bookmark.data());
    }
    return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark &bookmark) {
    if (bookmark.empty())
        return;
    CheckBrowseMode();
    if (static_cast<Integer>(bookmark.size()) != FBookmarkSize)
        DatabaseError(DbTexts::SBookmarkNotFound, this);
    DoBeforeScroll();
    InternalGotoBookmark(bookmark.data());
    Resync(TResyncMode{rmExact, rmCenter});
    DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark & /*bookmark*/) {
    return false;
}

// Orders by raw bytes, not by record position. A shared prefix puts the shorter first, so {1,2}
// against {1,2,0} gives -1; an empty bookmark sorts after any other, and two empty ones are equal.
Integer TDataSet::CompareBookmarks(const TBookmark &bookmark1, const TBookmark &bookmark2) {
    if (bookmark1.empty() || bookmark2.empty())
        return bookmark1.empty() == bookmark2.empty() ? 0 : (bookmark1.empty() ? 1 : -1);
    std::size_t count = std::min(bookmark1.size(), bookmark2.size());
    int c = std::memcmp(bookmark1.data(), bookmark2.data(), count);
    if (c == 0)
        c = bookmark1.size() < bookmark2.size() ? -1 : (bookmark1.size() > bookmark2.size() ? 1 : 0);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
