// The item list of a combo box and the lines of a memo: an ordered list of texts that tells its
// control about every change (push) or reads the control's current text (pull).
#pragma once

#include <functional>
#include <vector>

#include "Rtltypes.h"

class TStringList;

class TItemStrings {
public:
    Integer Count() const;
    AnsiString Strings(Integer index) const;
    AnsiString operator[](Integer index) const { return Strings(index); }
    Integer IndexOf(const AnsiString &text) const;
    void Clear();
    Integer Add(const AnsiString &text);
    void Insert(Integer index, const AnsiString &text);
    void Delete(Integer index);
    void Assign(const std::vector<AnsiString> &items);
    void Assign(const TStringList &list);
    std::vector<AnsiString> Items() const;
    // The lines joined by CR LF (each line ends with one), as the platform's list gives them.
    AnsiString Text() const;
    // Splits at CR LF, LF or CR.
    void SetText(const AnsiString &text);

    // When set, the list is read from the control each time (a memo the user types in).
    std::function<std::vector<AnsiString>()> Source;
    // Receives the new list after every change.
    std::function<void(const std::vector<AnsiString> &items)> OnChange;

private:
    void Load() const;
    void Changed();
    mutable std::vector<AnsiString> FItems;
};
