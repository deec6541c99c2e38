// TItemStrings: a plain vector with change notification; indexes are checked (EListError).
#include "Strings.h"

#include "Classes.h"
#include "Rtlexcept.h"

// With Source set, FItems is only a cache: reads and the edits that build on the present lines
// call Load first, and the vector is mutable so that const readers can refresh it. Edits change
// the vector, then hand the whole list to OnChange through Changed. Clear and Assign skip the pull
// because they replace everything.
void TItemStrings::Load() const {
    if (Source)
        FItems = Source();
}

void TItemStrings::Changed() {
    if (OnChange)
        OnChange(FItems);
}

Integer TItemStrings::Count() const {
    Load();
    return static_cast<Integer>(FItems.size());
}

AnsiString TItemStrings::Strings(Integer index) const {
    Load();
    if (index < 0 || index >= static_cast<Integer>(FItems.size()))
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return FItems[static_cast<size_t>(index)];
}

Integer TItemStrings::IndexOf(const AnsiString &text) const {
    Load();
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i] == text)
            return static_cast<Integer>(i);
    return -1;
}

void TItemStrings::Clear() {
    FItems.clear();
    Changed();
}

Integer TItemStrings::Add(const AnsiString &text) {
    Load();
    FItems.push_back(text);
    Changed();
    return static_cast<Integer>(FItems.size()) - 1;
}

void TItemStrings::Insert(Integer index, const AnsiString &text) {
    Load();
    // An index equal to the count is allowed here and appends; Delete refuses it, as there is no
    // item to erase.
    if (index < 0 || index > static_cast<Integer>(FItems.size()))
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    FItems.insert(FItems.begin() + index, text);
    Changed();
}

void TItemStrings::Delete(Integer index) {
    Load();
    if (index < 0 || index >= static_cast<Integer>(FItems.size()))
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    FItems.erase(FItems.begin() + index);
    Changed();
}

void TItemStrings::Assign(const std::vector<AnsiString> &items) {
    FItems = items;
    Changed();
}

// Collects the texts first and passes them on in one go, so OnChange runs once, not per line.
void TItemStrings::Assign(const TStringList &list) {
    std::vector<AnsiString> items;
    for (Integer i = 0; i < list.Count(); ++i)
        items.push_back(list.Strings(i));
    Assign(items);
}

std::vector<AnsiString> TItemStrings::Items() const {
    Load();
    return FItems;
}

AnsiString TItemStrings::Text() const {
    Load();
    AnsiString text;
    for (const auto &line : FItems)
        text += line + "\r\n";
    return text;
}

// A closing line break adds no empty line, but one in the middle does: "a\n\nb\n" gives "a", ""
// and "b". Empty text gives an empty list.
void TItemStrings::SetText(const AnsiString &text) {
    std::vector<AnsiString> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == AnsiString::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        // CR LF counts as one break: in "a\r\nb" end is 1 and start becomes 3. The length test
        // keeps a CR at the very end from reading past the text.
        start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    Assign(lines);
}
