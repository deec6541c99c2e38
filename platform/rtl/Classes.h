// The platform's list classes: a pointer list, a string list with name=value entries and an object
// per entry, a thread list (a list with its own lock) and a bit set that finds its lowest clear bit.
// Indices out of range raise EListError "List index out of bounds (%d)".
#pragma once

#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

#include "Rtltypes.h"

enum TDuplicates { dupIgnore, dupAccept, dupError };

// A list of borrowed pointers (it owns nothing).
class TList {
public:
    using TListSortCompare = std::function<int(void *, void *)>;

    virtual ~TList() = default;

    Integer Count() const { return static_cast<Integer>(FItems.size()); }
    void SetCount(Integer newCount); // grows with null pointers
    Integer Capacity() const { return static_cast<Integer>(FItems.capacity()); }
    void SetCapacity(Integer newCapacity);
    void *Get(Integer index) const;
    void Put(Integer index, void *item);
    void *operator[](Integer index) const { return Get(index); }

    Integer Add(void *item); // returns its index
    void Insert(Integer index, void *item);
    void Delete(Integer index);
    Integer Remove(void *item); // index it had, or -1
    void *Extract(void *item);  // removes and returns it, or null
    Integer IndexOf(void *item) const;
    void Clear();
    void Exchange(Integer index1, Integer index2);
    void Move(Integer curIndex, Integer newIndex);
    void Pack(); // drops null pointers
    void *First() const;
    void *Last() const;
    void Sort(const TListSortCompare &compare); // stable
    void Assign(const TList &source);
    void **List() { return FItems.data(); }

private:
    std::vector<void *> FItems;
};

// A list of strings, each with an optional borrowed object. Sorted lists keep the collation's order
// (case-insensitive unless CaseSensitive) and apply Duplicates. "Name=Value" entries are read by
// Names/Values/IndexOfName, whose name comparison follows CaseSensitive (off by default).
class TStringList {
public:
    using TStringListSortCompare = std::function<int(TStringList &list, Integer index1, Integer index2)>;

    virtual ~TStringList() = default;

    Integer Count() const { return static_cast<Integer>(FItems.size()); }
    const AnsiString &Strings(Integer index) const;
    void SetStrings(Integer index, const AnsiString &s); // refused on a sorted list
    const AnsiString &operator[](Integer index) const { return Strings(index); }
    TObject *Objects(Integer index) const;
    void SetObjects(Integer index, TObject *object);

    Integer Add(const AnsiString &s);
    Integer AddObject(const AnsiString &s, TObject *object);
    void Insert(Integer index, const AnsiString &s); // refused on a sorted list (EStringListError)
    void InsertObject(Integer index, const AnsiString &s, TObject *object);
    void Delete(Integer index);
    void Clear();
    void Exchange(Integer index1, Integer index2);
    void Move(Integer curIndex, Integer newIndex);
    Integer IndexOf(std::string_view s) const;
    Integer IndexOfObject(const TObject *object) const;
    // On a sorted list: binary search; true when found; Index is the position or insertion point.
    bool Find(std::string_view s, Integer &index) const;
    void Sort();
    void CustomSort(const TStringListSortCompare &compare);
    void Assign(const TStringList &source);
    void AddStrings(const TStringList &source);

    bool Sorted() const { return FSorted; }
    void SetSorted(bool value);
    TDuplicates Duplicates() const { return FDuplicates; }
    void SetDuplicates(TDuplicates value) { FDuplicates = value; }
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool value);

    // Name=value access. A line without the separator has no name: Names gives "" and IndexOfName
    // never finds it.
    char NameValueSeparator() const { return FNameValueSeparator; }
    void SetNameValueSeparator(char c) { FNameValueSeparator = c; }
    AnsiString Names(Integer index) const;
    AnsiString ValueFromIndex(Integer index) const;
    AnsiString Values(std::string_view name) const; // "" when absent
    // Sets name=value, adds it when absent, deletes the entry when Value is "".
    void SetValue(std::string_view name, std::string_view value);
    Integer IndexOfName(std::string_view name) const;

    // Lines joined by CR LF (each line ends with it); SetText splits at CR LF, LF or CR.
    AnsiString Text() const;
    void SetText(std::string_view text);

    // Called after a change (tests, windows). Empty by default.
    std::function<void()> OnChange;

protected:
    int CompareStrings(std::string_view a, std::string_view b) const;

private:
    struct TItem {
        AnsiString String;
        TObject *Object = nullptr;
    };
    void CheckIndex(Integer index) const;
    void InsertItem(Integer index, const AnsiString &s, TObject *object);
    void Changed();

    std::vector<TItem> FItems;
    bool FSorted = false;
    bool FCaseSensitive = false;
    TDuplicates FDuplicates = dupIgnore;
    char FNameValueSeparator = '=';
};

// A pointer list with its own (recursive) lock. LockList enters the lock and hands out the list;
// UnlockList leaves it. Add ignores or refuses duplicates according to Duplicates (dupIgnore default).
class TThreadList {
public:
    TList *LockList();
    void UnlockList();
    void Add(void *item);
    void Remove(void *item);
    void Clear();
    TDuplicates Duplicates() const { return FDuplicates; }
    void SetDuplicates(TDuplicates value) { FDuplicates = value; }

private:
    std::recursive_mutex FLock;
    TList FList;
    TDuplicates FDuplicates = dupIgnore;
};

// A growable set of bits. Reading a bit beyond Size answers false; writing one grows the set; a
// negative index raises EBitsError "Bits index out of range".
class TBits {
public:
    Integer Size() const { return static_cast<Integer>(FBits.size()); }
    void SetSize(Integer value);
    bool Bits(Integer index) const;
    void SetBits(Integer index, bool value);
    bool operator[](Integer index) const { return Bits(index); }
    // The lowest clear bit, or Size when every bit is set.
    Integer OpenBit() const;

private:
    std::vector<bool> FBits;
};
