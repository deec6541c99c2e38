// Internal helpers for the owned definition lists of the dataset layer (field, index and parameter
// definitions): the bounds-checked item, removal, look-up by name ignoring case and an item's position.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Collation.h"
#include "Format.h"
#include "Rtlexcept.h"
#include "Rtltypes.h"

namespace DbOwnedList {

template <class T> using TItems = std::vector<std::unique_ptr<T>>;

// EListError outside 0..Count-1.
template <class T> T *Item(const TItems<T> &items, Integer index) {
    if (index < 0 || index >= static_cast<Integer>(items.size()))
        throw EListError(Format(RtlTexts::SListIndexError, {index}));
    return items[static_cast<std::size_t>(index)].get();
}

template <class T> void Delete(TItems<T> &items, Integer index) {
    Item(items, index);
    items.erase(items.begin() + index);
}

// NameOf reads an item's name; -1 when no item bears Name.
template <class T, class NameOf>
Integer IndexOfName(const TItems<T> &items, const AnsiString &name, NameOf nameOf) {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (AnsiSameText(nameOf(*items[i]), name))
            return static_cast<Integer>(i);
    return -1;
}

// Positions by name ignoring case, kept in step with a list by its owner, so that a look-up by name
// costs the same however long the list is. The first item of a name wins, as in IndexOfName.
class TNameIndex {
public:
    void Add(const AnsiString &name, Integer index) { FPositions.emplace(AnsiTextKey(name), index); }
    void Clear() { FPositions.clear(); }
    template <class T, class NameOf> void Rebuild(const TItems<T> &items, NameOf nameOf) {
        FPositions.clear();
        for (std::size_t i = 0; i < items.size(); ++i)
            Add(nameOf(*items[i]), static_cast<Integer>(i));
    }
    // -1 when no item bears Name.
    Integer IndexOf(const AnsiString &name) const {
        auto found = FPositions.find(AnsiTextKey(name));
        return found == FPositions.end() ? -1 : found->second;
    }

private:
    std::unordered_map<std::string, Integer> FPositions;
};

template <class T, class NameOf>
T *FindByName(const TItems<T> &items, const AnsiString &name, NameOf nameOf) {
    Integer index = IndexOfName(items, name, nameOf);
    return index < 0 ? nullptr : items[static_cast<std::size_t>(index)].get();
}

// The position of Item in its owner's list (anything iterable over unique_ptrs); -1 without an owner
// or when the owner does not hold it.
template <class Owner, class T> Integer PositionIn(const Owner *owner, const T *item) {
    if (owner == nullptr)
        return -1;
    Integer i = 0;
    for (const auto &held : *owner) {
        if (held.get() == item)
            return i;
        ++i;
    }
    return -1;
}

} // namespace DbOwnedList
