// Registries of cipher and hash classes (name=description entries searched by name) and the default
// cipher and hash classes. At start-up the cipher registry holds Rijndael alone and no hash is
// registered.
#include <algorithm>
#include <cctype>

#include "Mrvcipher.h"

namespace {

// Keeps one list of cipher classes and one of hash classes, each entry pairing a class record with
// a name=description text, and searches them by name or by class. The public functions are thin
// typed wrappers around shared helpers that work on plain TClassInfo pointers. Their casts back to
// cipher or hash classes hold because each list is filled only with classes of its own kind. The
// lists are function-local statics built on first use, so registering during static initialisation
// works in whatever order that runs.
AnsiString TrimBlanks(const AnsiString &s) {
    std::size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return s.substr(b, e - b);
}

bool SameTextAscii(const AnsiString &a, const AnsiString &b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

AnsiString AfterFirstUnderscore(const AnsiString &s) {
    // TCipher_3DES becomes 3DES; text without an underscore is returned whole.
    std::size_t at = s.find('_');
    return at == AnsiString::npos ? s : s.substr(at + 1);
}

AnsiString NamePart(const AnsiString &text) {
    // Without an equals sign find returns npos, and substr then yields the whole text.
    return text.substr(0, text.find('='));
}

bool Register(std::vector<TRegistryEntry> &list, const TClassInfo *cls, const AnsiString &name,
              const AnsiString &description) {
    if (!cls)
        return false;
    AnsiString n = TrimBlanks(name);
    // A blank name is replaced by one made from the class name: TCipher_Blowfish loses its T, then
    // everything up to the underscore, and Blowfish is left.
    if (n.empty()) {
        n = cls->ClassName;
        if (!n.empty() && n[0] == 'T')
            n.erase(0, 1);
        n = AfterFirstUnderscore(n);
    }
    AnsiString text = n + "=" + description;
    // A class has at most one entry: registering it again replaces the text and keeps its place in
    // the list.
    for (TRegistryEntry &e : list)
        if (e.Class == cls) {
            e.Text = text;
            return true;
        }
    list.push_back({text, cls});
    return true;
}

bool Unregister(std::vector<TRegistryEntry> &list, const TClassInfo *cls) {
    auto end =
        std::remove_if(list.begin(), list.end(), [cls](const TRegistryEntry &e) { return e.Class == cls; });
    bool removed = end != list.end();
    list.erase(end, list.end());
    return removed;
}

const TClassInfo *FindClass(const std::vector<TRegistryEntry> &list, const AnsiString &name) {
    AnsiString rest = AfterFirstUnderscore(name);
    // Class names are tried over the whole list before registered names, so a class's own short
    // name wins over an equal name given to another. Letter case is ignored in both passes.
    for (const TRegistryEntry &e : list)
        if (SameTextAscii(GetShortClassName(e.Class), rest))
            return e.Class;
    for (const TRegistryEntry &e : list)
        if (SameTextAscii(NamePart(e.Text), rest))
            return e.Class;
    return nullptr;
}

AnsiString FindName(const std::vector<TRegistryEntry> &list, const TClassInfo *cls) {
    for (const TRegistryEntry &e : list)
        if (e.Class == cls)
            return NamePart(e.Text);
    // A class that is not registered still gets a name, its short class name.
    return GetShortClassName(cls);
}

std::vector<TRegistryEntry> &Ciphers() {
    // Rijndael is added while the list is being built, so it is in place before the first caller
    // can search or extend it.
    static std::vector<TRegistryEntry> list = [] {
        std::vector<TRegistryEntry> l;
        Register(l, &TCipher_Rijndael::ClassInfo, AnsiString(), AnsiString());
        return l;
    }();
    return list;
}

std::vector<TRegistryEntry> &Hashes() {
    static std::vector<TRegistryEntry> list;
    return list;
}

// The short names of a registry's classes with the classes.
template <class TClass>
std::vector<std::pair<AnsiString, TClass>> NamesOf(const std::vector<TRegistryEntry> &list) {
    std::vector<std::pair<AnsiString, TClass>> names;
    for (const TRegistryEntry &e : list)
        names.emplace_back(NamePart(e.Text), static_cast<TClass>(e.Class));
    return names;
}

// The defaults are independent of the lists: unregistering a class does not stop it from being the
// default, and RIPEMD-256 serves as one without being registered.
TCipherClass DefaultCipher = &TCipher_Rijndael::ClassInfo;
THashClass DefaultHash = &THash_RipeMD256::ClassInfo;

} // namespace

bool RegisterCipher(TCipherClass cls, const AnsiString &name, const AnsiString &description) {
    return Register(Ciphers(), cls, name, description);
}

bool UnregisterCipher(TCipherClass cls) {
    return Unregister(Ciphers(), cls);
}

const std::vector<TRegistryEntry> &CipherList() {
    // This is the live list, not a copy, so registering or unregistering can invalidate iterators
    // and references into it. CipherNames returns a separate snapshot.
    return Ciphers();
}

std::vector<std::pair<AnsiString, TCipherClass>> CipherNames() {
    return NamesOf<TCipherClass>(Ciphers());
}

TCipherClass GetCipherClass(const AnsiString &name) {
    // A name that is not found gives null, which the cast passes on.
    return static_cast<TCipherClass>(FindClass(Ciphers(), name));
}

AnsiString GetCipherName(TCipherClass cls) {
    return FindName(Ciphers(), cls);
}

TCipherClass DefaultCipherClass() {
    return DefaultCipher;
}

void SetDefaultCipherClass(TCipherClass cls) {
    // Null brings back the built-in default, so DefaultCipherClass never returns null.
    DefaultCipher = cls ? cls : &TCipher_Rijndael::ClassInfo;
}

bool RegisterHash(THashClass cls, const AnsiString &name, const AnsiString &description) {
    return Register(Hashes(), cls, name, description);
}

bool UnregisterHash(THashClass cls) {
    return Unregister(Hashes(), cls);
}

const std::vector<TRegistryEntry> &HashList() {
    return Hashes();
}

std::vector<std::pair<AnsiString, THashClass>> HashNames() {
    return NamesOf<THashClass>(Hashes());
}

THashClass GetHashClass(const AnsiString &name) {
    // Gives null for every name until a hash has been registered.
    return static_cast<THashClass>(FindClass(Hashes(), name));
}

AnsiString GetHashName(THashClass cls) {
    return FindName(Hashes(), cls);
}

THashClass DefaultHashClass() {
    return DefaultHash;
}

void SetDefaultHashClass(THashClass cls) {
    // As with ciphers, null selects the built-in class, which keeps DefaultHash non-null.
    DefaultHash = cls ? cls : &THash_RipeMD256::ClassInfo;
}
