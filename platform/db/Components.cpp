// TPersistent and TComponent: assignment, names, component state, the owner's list and free
// notifications; and the replaceable handler that shows an exception raised inside an event.
#include "Components.h"

#include <algorithm>
#include <cxxabi.h>
#include <iostream>
#include <memory>
#include <typeinfo>

#include "Ansistrings.h"
#include "Collation.h"

namespace {

// A function-local static is built on first use, so a handler can be installed even while other
// static objects are still being initialised.
TApplicationExceptionHandler &ExceptionHandler() {
    static TApplicationExceptionHandler handler;
    return handler;
}

// ASCII letters and underscore first, then digits too, whatever the locale: "Query1" passes,
// "1Query" does not. An empty name fails here, so SetNameChecked tests for it beforehand.
bool IsValidIdent(const AnsiString &name) {
    if (name.empty())
        return false;
    auto isAlpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (!isAlpha(name[0]))
        return false;
    return std::all_of(name.begin(), name.end(),
                       [&](char c) { return isAlpha(c) || (c >= '0' && c <= '9'); });
}

} // namespace

AnsiString ClassNameOf(const TObject *object) {
    if (object == nullptr)
        return "nil";
    // typeid on the dereferenced pointer gives the run-time class; inside a constructor or
    // destructor that is the class currently being built or torn down.
    const char *mangled = typeid(*object).name();
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence std::free as the deleter.
    std::unique_ptr<char, void (*)(void *)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                      std::free);
    AnsiString name = (status == 0 && demangled) ? AnsiString(demangled.get()) : AnsiString(mangled);
    // Drops the namespace or enclosing class: "Db::TField" becomes "TField".
    auto colon = name.rfind("::");
    return colon == AnsiString::npos ? name : name.substr(colon + 2);
}

void SetApplicationExceptionHandler(TApplicationExceptionHandler handler) {
    ExceptionHandler() = std::move(handler);
}

// With no exception being handled, error is null: an installed handler receives the null pointer,
// and the default prints nothing. The default rethrows because an exception_ptr can be inspected
// only by catching it again.
void HandleApplicationException(TObject *sender) {
    std::exception_ptr error = std::current_exception();
    if (ExceptionHandler()) {
        ExceptionHandler()(sender, error);
        return;
    }
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        std::cerr << e.what() << '\n';
    } catch (...) {
        std::cerr << "Unknown exception\n";
    }
}

void TPersistent::Assign(const TPersistent *source) {
    if (source != nullptr) {
        // The source gets to do the copying, since it knows its own data; a class that can write
        // itself into this one overrides AssignTo.
        source->AssignTo(this);
        return;
    }
    AssignTo(this); // raises: nothing to copy from
}

void TPersistent::AssignTo(TPersistent *dest) const {
    AnsiString sourceName = "nil";
    // Assign passes the object to its own AssignTo when the source is null, so equal pointers are
    // reported as "nil".
    if (this != dest)
        sourceName = ClassNameOf(this);
    throw EConvertError(Format(DbTexts::SAssignError, {sourceName, ClassNameOf(dest)}));
}

// The owner's and siblings' Notification run from here, before the constructor of a derived class
// has started, so a handler for opInsert sees only the TComponent part.
TComponent::TComponent(TComponent *owner) {
    if (owner != nullptr)
        owner->InsertComponent(this);
}

TComponent::~TComponent() {
    Destroying();
    // Tell every component that asked about this one; they drop their references.
    std::vector<TComponent *> notifies;
    // The list is taken over first, so handlers that call RemoveFreeNotification on this component
    // do not disturb the loop.
    notifies.swap(FFreeNotifies);
    for (TComponent *other : notifies) {
        auto &theirs = other->FFreeNotifies;
        theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
        other->Notification(this, opRemove);
    }
    // Owned components outlive their owner's list: they simply lose their owner.
    for (TComponent *child : FComponents)
        child->FOwner = nullptr;
    FComponents.clear();
    if (FOwner != nullptr)
        FOwner->RemoveComponent(this);
}

// Stores the name itself; SetName calls this, not the reverse. The first comparison is exact, so a
// change of case alone is still stored. An empty name is allowed. Without an owner the name is
// checked against this component's own children.
void TComponent::SetNameChecked(const AnsiString &name) {
    if (FName == name)
        return;
    if (!name.empty() && !IsValidIdent(name))
        throw EDatabaseError(Format(DbTexts::SInvalidName, {name}));
    if (FOwner != nullptr)
        FOwner->ValidateRename(this, FName, name);
    else
        ValidateRename(nullptr, FName, name);
    FName = name;
}

void TComponent::SetName(const AnsiString &name) {
    SetNameChecked(name);
}

// Looks for a clash among the components listed here. Names differing only in case count as the
// same, and a match with the component being renamed is no clash.
void TComponent::ValidateRename(TComponent *component, const AnsiString &curName,
                                const AnsiString &newName) const {
    if (newName.empty() || AnsiSameText(curName, newName))
        return;
    TComponent *other = FindComponent(newName);
    if (other != nullptr && other != component)
        throw EDatabaseError(Format(DbTexts::SDuplicateName, {newName}));
}

void TComponent::SetLoading(bool value) {
    if (value)
        FComponentState.Include(csLoading);
    else
        FComponentState.Exclude(csLoading);
}

void TComponent::SetDesigning(bool value) {
    if (value)
        FComponentState.Include(csDesigning);
    else
        FComponentState.Exclude(csDesigning);
}

// The flag is set before descending and tested on entry, so a repeated call, such as the one from
// a child's own destructor, ends at once.
void TComponent::Destroying() {
    if (FComponentState.Contains(csDestroying))
        return;
    FComponentState.Include(csDestroying);
    for (TComponent *child : FComponents)
        child->Destroying();
}

void TComponent::Loaded() {
    FComponentState.Exclude(csLoading);
}

TComponent *TComponent::Components(Integer index) const {
    if (index < 0 || index >= ComponentCount())
        throw EListError(Format(RtlTexts::SListIndexError, {index}));
    return FComponents[static_cast<std::size_t>(index)];
}

// Searches the owner's list, so the cost grows with its length; -1 means there is no owner.
Integer TComponent::ComponentIndex() const {
    if (FOwner == nullptr)
        return -1;
    auto &list = FOwner->FComponents;
    auto it = std::find(list.begin(), list.end(), this);
    return it == list.end() ? -1 : static_cast<Integer>(it - list.begin());
}

// Looks at direct children, not deeper. The empty name is refused because unnamed components would
// match it.
TComponent *TComponent::FindComponent(const AnsiString &name) const {
    if (name.empty())
        return nullptr;
    for (TComponent *c : FComponents)
        if (AnsiSameText(c->FName, name))
            return c;
    return nullptr;
}

void TComponent::InsertComponent(TComponent *component) {
    if (component == nullptr || component->FOwner == this)
        return;
    // Checked before the old owner lets go, so a name clash raises with both lists unchanged. The
    // empty current name stops ValidateRename from treating the name as unchanged.
    if (!component->FName.empty())
        ValidateRename(component, AnsiString(), component->FName);
    if (component->FOwner != nullptr)
        component->FOwner->RemoveComponent(component);
    FComponents.push_back(component);
    component->FOwner = this;
    NotifyAllOwned(component, opInsert);
}

void TComponent::RemoveComponent(TComponent *component) {
    auto it = std::find(FComponents.begin(), FComponents.end(), component);
    if (it == FComponents.end())
        return;
    // Handlers run while the component is still listed and still has its owner. They may change
    // the list, which invalidates the iterator, so the position is looked up again afterwards.
    NotifyAllOwned(component, opRemove);
    it = std::find(FComponents.begin(), FComponents.end(), component);
    if (it != FComponents.end())
        FComponents.erase(it);
    component->FOwner = nullptr;
}

// The owner hears first, then the siblings; the component itself is skipped.
void TComponent::NotifyAllOwned(TComponent *component, TOperation operation) {
    Notification(component, operation);
    // A handler may add or remove components: walk a copy.
    std::vector<TComponent *> children = FComponents;
    for (TComponent *child : children)
        if (child != component)
            child->Notification(component, operation);
}

// The link is entered on both sides, so whichever of the two goes first tells the other. The
// searches keep a repeated request from adding a second entry.
void TComponent::FreeNotification(TComponent *component) {
    if (component == nullptr || component == this)
        return;
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), component) == FFreeNotifies.end())
        FFreeNotifies.push_back(component);
    auto &theirs = component->FFreeNotifies;
    if (std::find(theirs.begin(), theirs.end(), this) == theirs.end())
        theirs.push_back(this);
    FComponentState.Include(csFreeNotification);
}

void TComponent::RemoveFreeNotification(TComponent *component) {
    if (component == nullptr)
        return;
    FFreeNotifies.erase(std::remove(FFreeNotifies.begin(), FFreeNotifies.end(), component),
                        FFreeNotifies.end());
    auto &theirs = component->FFreeNotifies;
    theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
}

// opRemove also arrives when a component merely leaves its owner, and the free notification link
// is dropped then too. An override that does not call this keeps that link.
void TComponent::Notification(TComponent *component, TOperation operation) {
    if (operation == opRemove && component != nullptr)
        RemoveFreeNotification(component);
}
