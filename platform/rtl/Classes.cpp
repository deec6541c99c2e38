// The list classes: pointer list, string list, thread list and bit set.
#include "Classes.h"

#include <algorithm>

#include "Collation.h"
#include "Format.h"
#include "Rtlexcept.h"

namespace {
// Being noreturn, it lets callers use it as a guard: the code after their check runs only with a
// valid value.
[[noreturn]] void ListError(const char *pattern, Integer index) {
    throw EListError(Format(pattern, {index}));
}
} // namespace

// TList

void TList::SetCount(Integer newCount) {
    if (newCount < 0)
        ListError(RtlTexts::SListCountError, newCount);
    // Growing fills the new slots with nullptr; shrinking drops the pointers past the end without
    // freeing what they point to.
    FItems.resize(static_cast<std::size_t>(newCount), nullptr);
}

void TList::SetCapacity(Integer newCapacity) {
    if (newCapacity < Count())
        ListError(RtlTexts::SListCapacityError, newCapacity);
    // reserve can only raise the capacity, so a value between Count() and the present capacity has
    // no effect.
    FItems.reserve(static_cast<std::size_t>(newCapacity));
}

void *TList::Get(Integer index) const {
    if (index < 0 || index >= Count())
        ListError(RtlTexts::SListIndexError, index);
    return FItems[static_cast<std::size_t>(index)];
}

void TList::Put(Integer index, void *item) {
    if (index < 0 || index >= Count())
        ListError(RtlTexts::SListIndexError, index);
    FItems[static_cast<std::size_t>(index)] = item;
}

Integer TList::Add(void *item) {
    FItems.push_back(item);
    return Count() - 1;
}

void TList::Insert(Integer index, void *item) {
    // index may equal Count(), which appends.
    if (index < 0 || index > Count())
        ListError(RtlTexts::SListIndexError, index);
    FItems.insert(FItems.begin() + index, item);
}

void TList::Delete(Integer index) {
    if (index < 0 || index >= Count())
        ListError(RtlTexts::SListIndexError, index);
    // Only the pointer leaves the list; the object it points to is not freed. Later items move
    // down by one.
    FItems.erase(FItems.begin() + index);
}

// Removes the first occurrence only and returns the index it had, or -1 when the item is absent.
Integer TList::Remove(void *item) {
    Integer index = IndexOf(item);
    if (index >= 0)
        Delete(index);
    return index;
}

void *TList::Extract(void *item) {
    // Hands the pointer back to the caller after taking it off the list; nullptr means it was not
    // there.
    return Remove(item) >= 0 ? item : nullptr;
}

Integer TList::IndexOf(void *item) const {
    auto it = std::find(FItems.begin(), FItems.end(), item);
    return it == FItems.end() ? -1 : static_cast<Integer>(it - FItems.begin());
}

void TList::Clear() {
    FItems.clear();
    // clear alone keeps the vector's storage; this asks for it to be released as well.
    FItems.shrink_to_fit();
}

void TList::Exchange(Integer index1, Integer index2) {
    if (index1 < 0 || index1 >= Count())
        ListError(RtlTexts::SListIndexError, index1);
    if (index2 < 0 || index2 >= Count())
        ListError(RtlTexts::SListIndexError, index2);
    std::swap(FItems[index1], FItems[index2]);
}

void TList::Move(Integer curIndex, Integer newIndex) {
    if (curIndex == newIndex)
        return;
    if (newIndex < 0 || newIndex >= Count())
        ListError(RtlTexts::SListIndexError, newIndex);
    // Get checks curIndex, so a bad index raises before the list is changed.
    void *item = Get(curIndex);
    FItems.erase(FItems.begin() + curIndex);
    // newIndex is the item's final position, counted after the removal: Move(0, 2) on a, b, c, d
    // gives b, c, a, d.
    FItems.insert(FItems.begin() + newIndex, item);
}

void TList::Pack() {
    // remove shifts the non-null pointers forward in their order and erase cuts the leftover tail,
    // so Count() shrinks and later indexes change.
    FItems.erase(std::remove(FItems.begin(), FItems.end(), nullptr), FItems.end());
}

void *TList::First() const {
    // On an empty list this raises the index error, as does Last, which then asks for index -1.
    return Get(0);
}
void *TList::Last() const {
    return Get(Count() - 1);
}

void TList::Sort(const TListSortCompare &compare) {
    // Items that compare equal keep their order. compare must be consistent, since
    // std::stable_sort requires a strict weak ordering.
    std::stable_sort(FItems.begin(), FItems.end(), [&](void *a, void *b) { return compare(a, b) < 0; });
}

void TList::Assign(const TList &source) {
    // Copies the pointers, not the objects, so both lists then refer to the same ones.
    FItems = source.FItems;
}

// TStringList

void TStringList::CheckIndex(Integer index) const {
    if (index < 0 || index >= Count())
        throw EStringListError(Format(RtlTexts::SListIndexError, {index}));
}

// Sort, Find and the name lookups all compare through here. Sort and Find must agree on the order,
// or the binary search would miss entries.
int TStringList::CompareStrings(std::string_view a, std::string_view b) const {
    return CollateCompare(a, b, !FCaseSensitive);
}

void TStringList::Changed() {
    // Runs after the list was modified, so a handler sees the new contents.
    if (OnChange)
        OnChange();
}

const AnsiString &TStringList::Strings(Integer index) const {
    CheckIndex(index);
    // The reference points into the list's own storage and may dangle once entries are added or
    // removed.
    return FItems[index].String;
}

void TStringList::SetStrings(Integer index, const AnsiString &s) {
    // Overwriting an entry in place could break the order that Find depends on.
    if (FSorted)
        throw EStringListError(RtlTexts::SSortedListError);
    CheckIndex(index);
    FItems[index].String = s;
    Changed();
}

TObject *TStringList::Objects(Integer index) const {
    CheckIndex(index);
    return FItems[index].Object;
}

void TStringList::SetObjects(Integer index, TObject *object) {
    CheckIndex(index);
    FItems[index].Object = object;
    Changed();
}

Integer TStringList::Add(const AnsiString &s) {
    return AddObject(s, nullptr);
}

Integer TStringList::AddObject(const AnsiString &s, TObject *object) {
    Integer index = Count();
    if (FSorted) {
        // In a sorted list Find replaces index with the insertion point. FDuplicates is looked at
        // only here, so an unsorted list accepts duplicates whatever its setting.
        if (Find(s, index)) {
            if (FDuplicates == dupIgnore)
                return index;
            if (FDuplicates == dupError)
                throw EStringListError(RtlTexts::SDuplicateString);
        }
    }
    InsertItem(index, s, object);
    return index;
}

void TStringList::Insert(Integer index, const AnsiString &s) {
    InsertObject(index, s, nullptr);
}

void TStringList::InsertObject(Integer index, const AnsiString &s, TObject *object) {
    if (FSorted)
        throw EStringListError(RtlTexts::SSortedListError);
    if (index < 0 || index > Count())
        throw EStringListError(Format(RtlTexts::SListIndexError, {index}));
    InsertItem(index, s, object);
}

// AddObject and InsertObject both end here. It does not check index; they must pass 0 to Count().
void TStringList::InsertItem(Integer index, const AnsiString &s, TObject *object) {
    FItems.insert(FItems.begin() + index, TItem{s, object});
    Changed();
}

void TStringList::Delete(Integer index) {
    CheckIndex(index);
    FItems.erase(FItems.begin() + index);
    Changed();
}

void TStringList::Clear() {
    // Clearing an empty list does not call OnChange.
    if (FItems.empty())
        return;
    FItems.clear();
    Changed();
}

void TStringList::Exchange(Integer index1, Integer index2) {
    CheckIndex(index1);
    CheckIndex(index2);
    std::swap(FItems[index1], FItems[index2]);
    Changed();
}

void TStringList::Move(Integer curIndex, Integer newIndex) {
    if (curIndex == newIndex)
        return;
    CheckIndex(curIndex);
    CheckIndex(newIndex);
    // Copied first because erase destroys the entry; newIndex is the final position, as in
    // TList::Move.
    TItem item = FItems[curIndex];
    FItems.erase(FItems.begin() + curIndex);
    FItems.insert(FItems.begin() + newIndex, item);
    Changed();
}

Integer TStringList::IndexOf(std::string_view s) const {
    if (FSorted) {
        // Find stops at the first equal entry, so both paths return the lowest matching index.
        Integer index;
        return Find(s, index) ? index : -1;
    }
    for (Integer i = 0; i < Count(); ++i)
        if (CompareStrings(FItems[i].String, s) == 0)
            return i;
    return -1;
}

Integer TStringList::IndexOfObject(const TObject *object) const {
    for (Integer i = 0; i < Count(); ++i)
        if (FItems[i].Object == object)
            return i;
    return -1;
}

// Binary search for the first entry not less than s; the list must already be in CompareStrings
// order. In a, c, c, e, looking for "c" gives index 1 and true, while "d" gives index 3 and false,
// the place to insert it.
bool TStringList::Find(std::string_view s, Integer &index) const {
    Integer lo = 0, hi = Count() - 1;
    bool found = false;
    while (lo <= hi) {
        // Written this way because lo + hi could overflow for very large lists.
        Integer mid = lo + (hi - lo) / 2;
        int c = CompareStrings(FItems[mid].String, s);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0)
                found = true; // keep going left: the first equal entry
        }
    }
    index = lo;
    return found;
}

void TStringList::Sort() {
    std::stable_sort(FItems.begin(), FItems.end(), [this](const TItem &a, const TItem &b) {
        return CompareStrings(a.String, b.String) < 0;
    });
    Changed();
}

void TStringList::CustomSort(const TStringListSortCompare &compare) {
    // Sort an index permutation with the caller's comparison over the current positions.
    std::vector<Integer> order(FItems.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<Integer>(i);
    // compare receives the list and two positions, so FItems must stay unmoved while sorting; only
    // the permutation is rearranged.
    std::stable_sort(order.begin(), order.end(),
                     [&](Integer a, Integer b) { return compare(*this, a, b) < 0; });
    std::vector<TItem> sorted;
    sorted.reserve(FItems.size());
    for (Integer i : order)
        sorted.push_back(FItems[i]);
    // Replaces the entries once all comparisons are done: an order of 2, 0, 1 puts the old third
    // entry first.
    FItems = std::move(sorted);
    Changed();
}

void TStringList::Assign(const TStringList &source) {
    if (&source == this)
        return;
    // Takes over strings and object pointers only; this list keeps its own sorting, duplicate and
    // case settings.
    FItems = source.FItems;
    // The source may be unsorted or ordered under another case setting, so a sorted list must
    // restore its own order.
    if (FSorted)
        Sort();
    Changed();
}

void TStringList::AddStrings(const TStringList &source) {
    // Loops over a copy because source may be this same list, and inserting would invalidate the
    // iteration.
    for (const TItem &item : std::vector<TItem>(source.FItems))
        AddObject(item.String, item.Object);
}

void TStringList::SetSorted(bool value) {
    // Entries are put in order before the flag makes Find and AddObject rely on it. Switching the
    // flag off leaves the order as it is.
    if (value && !FSorted)
        Sort();
    FSorted = value;
}

void TStringList::SetCaseSensitive(bool value) {
    FCaseSensitive = value;
    // The flag is set first because CompareStrings reads it; the old order may not suit the new
    // comparison.
    if (FSorted)
        Sort();
}

AnsiString TStringList::Names(Integer index) const {
    const AnsiString &s = Strings(index);
    // Splits at the first separator: with '=', "a=b=c" has the name "a" and the value "b=c".
    // Without a separator both are "".
    std::size_t p = s.find(FNameValueSeparator);
    return p == AnsiString::npos ? AnsiString() : s.substr(0, p);
}

AnsiString TStringList::ValueFromIndex(Integer index) const {
    const AnsiString &s = Strings(index);
    std::size_t p = s.find(FNameValueSeparator);
    return p == AnsiString::npos ? AnsiString() : s.substr(p + 1);
}

Integer TStringList::IndexOfName(std::string_view name) const {
    // Scans even a sorted list, since only the part before the separator is compared; entries
    // without a separator are skipped.
    for (Integer i = 0; i < Count(); ++i) {
        const AnsiString &s = FItems[i].String;
        std::size_t p = s.find(FNameValueSeparator);
        if (p != AnsiString::npos && CompareStrings(std::string_view(s).substr(0, p), name) == 0)
            return i;
    }
    return -1;
}

AnsiString TStringList::Values(std::string_view name) const {
    Integer i = IndexOfName(name);
    // An absent name and an empty value both give "".
    return i < 0 ? AnsiString() : ValueFromIndex(i);
}

void TStringList::SetValue(std::string_view name, std::string_view value) {
    Integer i = IndexOfName(name);
    // Setting an empty value deletes the entry, or does nothing when the name is absent.
    if (value.empty()) {
        if (i >= 0)
            Delete(i);
        return;
    }
    AnsiString line = AnsiString(name) + FNameValueSeparator + AnsiString(value);
    if (i < 0) {
        Add(line);
    } else if (FSorted) {
        // SetStrings refuses sorted lists, and the new value may belong elsewhere, so the line is
        // removed and added again.
        Delete(i);
        Add(line);
    } else {
        SetStrings(i, line);
    }
}

AnsiString TStringList::Text() const {
    AnsiString out;
    for (const TItem &item : FItems) {
        out += item.String;
        // The last line gets a break too, so a non-empty list's text ends with one.
        out += "\r\n";
    }
    return out;
}

void TStringList::SetText(std::string_view text) {
    FItems.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = text.find_first_of("\r\n", i);
        if (end == std::string_view::npos)
            end = text.size();
        AnsiString line(text.substr(i, end - i));
        // Adding through AddObject keeps the order and applies the duplicate rule, with a
        // notification per insertion; the unsorted path notifies only once, at the end.
        if (FSorted)
            AddObject(line, nullptr);
        else
            FItems.push_back(TItem{line, nullptr});
        i = end;
        // CR, LF and CR LF each count as one break: "a\r\n\r\nb" gives "a", "", "b". A break at
        // the very end adds no empty entry.
        if (i < text.size() && text[i] == '\r')
            ++i;
        if (i < text.size() && text[i] == '\n')
            ++i;
    }
    Changed();
}

// TThreadList

TList *TThreadList::LockList() {
    // The lock stays held after returning, so the same thread must call UnlockList when done with
    // the list. The mutex is recursive, so that thread may call Add, Remove or Clear meanwhile.
    FLock.lock();
    return &FList;
}

void TThreadList::UnlockList() {
    FLock.unlock();
}

void TThreadList::Add(void *item) {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    // Checked under the same lock as the insertion, so two threads cannot both find the item
    // absent and add it. The guard also unlocks when the exception is thrown.
    if (FDuplicates != dupAccept && FList.IndexOf(item) >= 0) {
        if (FDuplicates == dupError)
            throw EListError(RtlTexts::SDuplicateString);
        return;
    }
    FList.Add(item);
}

void TThreadList::Remove(void *item) {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FList.Remove(item);
}

void TThreadList::Clear() {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FList.Clear();
}

// TBits

void TBits::SetSize(Integer value) {
    if (value < 0)
        throw EBitsError(RtlTexts::SBitsIndexError);
    // New bits start as false; shrinking discards those past the end.
    FBits.resize(static_cast<std::size_t>(value), false);
}

bool TBits::Bits(Integer index) const {
    if (index < 0)
        throw EBitsError(RtlTexts::SBitsIndexError);
    // An index past the end reads as false without growing the set; the size test must come first
    // to keep the access in range.
    return index < Size() && FBits[index];
}

void TBits::SetBits(Integer index, bool value) {
    // MaxInt is refused because index + 1 below would overflow.
    if (index < 0 || index == MaxInt)
        throw EBitsError(RtlTexts::SBitsIndexError);
    if (index >= Size())
        SetSize(index + 1);
    FBits[index] = value;
}

Integer TBits::OpenBit() const {
    for (Integer i = 0; i < Size(); ++i)
        if (!FBits[i])
            return i;
    // With no clear bit the result is one past the end, an index SetBits accepts by growing the
    // set.
    return Size();
}
