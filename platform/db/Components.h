// The component model the database classes stand on: TPersistent (Assign) and TComponent (Owner,
// Name, component state, the owner's component list, free notifications, Loaded). An owner does not
// own its components' memory: it lists them so that they can be found and told about each other.
#pragma once

#include <exception>
#include <functional>
#include <vector>

#include "Dbcommon.h"
#include "Rtltypes.h"

using TNotifyEvent = std::function<void(TObject *sender)>;

// The class name of an object for messages ("TStringField").
AnsiString ClassNameOf(const TObject *object);

// The standard error box for an exception raised inside an event handler, where it must be shown
// and not passed on. The window layer installs the box; the default writes the message to standard
// error. HandleApplicationException is called from inside a catch block and shows that exception.
using TApplicationExceptionHandler = std::function<void(TObject *sender, std::exception_ptr error)>;
// A null handler restores the default.
void SetApplicationExceptionHandler(TApplicationExceptionHandler handler);
void HandleApplicationException(TObject *sender);

class TPersistent : public TObject {
public:
    // Copies Source into this object. The default asks Source to AssignTo this, which raises
    // EConvertError "Cannot assign a X to a Y" when neither side knows the other.
    virtual void Assign(const TPersistent *source);

protected:
    virtual void AssignTo(TPersistent *dest) const;
};

enum TComponentStateItem : Byte {
    csLoading,
    csReading,
    csWriting,
    csDestroying,
    csDesigning,
    csAncestor,
    csUpdating,
    csFixups,
    csFreeNotification,
    csInline,
    csDesignInstance,
};
using TComponentState = TEnumSet<TComponentStateItem>;

enum TOperation : Byte { opInsert, opRemove };

class TComponent : public TPersistent {
public:
    explicit TComponent(TComponent *owner = nullptr);
    ~TComponent() override;
    TComponent(const TComponent &) = delete;
    TComponent &operator=(const TComponent &) = delete;

    TComponent *Owner() const { return FOwner; }
    const AnsiString &Name() const { return FName; }
    // Checks the name (identifier characters, unique among the owner's components, ignoring case),
    // then SetName.
    void SetNameChecked(const AnsiString &name);
    // Stores the name; descendants override to react (the default checks as SetNameChecked does).
    virtual void SetName(const AnsiString &name);

    TComponentState ComponentState() const { return FComponentState; }
    // csLoading: setters only store; cleared again by Loaded. csDesigning: design-time behaviour.
    void SetLoading(bool value);
    void SetDesigning(bool value);
    // Marks this component and the components it owns as being destroyed.
    void Destroying();
    // Called when construction "from the form" is complete; clears csLoading.
    virtual void Loaded();

    Integer ComponentCount() const { return static_cast<Integer>(FComponents.size()); }
    TComponent *Components(Integer index) const;
    Integer ComponentIndex() const;
    TComponent *FindComponent(const AnsiString &name) const;
    void InsertComponent(TComponent *component);
    void RemoveComponent(TComponent *component);

    // Asks Component to send this one opRemove when it is destroyed (and the other way round).
    void FreeNotification(TComponent *component);
    void RemoveFreeNotification(TComponent *component);

    Integer Tag = 0;

protected:
    // Another component is inserted into or removed from the owner, or one this component asked
    // for free notification is going away.
    virtual void Notification(TComponent *component, TOperation operation);
    void ValidateRename(TComponent *component, const AnsiString &curName, const AnsiString &newName) const;

private:
    void NotifyAllOwned(TComponent *component, TOperation operation);

    TComponent *FOwner = nullptr;
    AnsiString FName;
    TComponentState FComponentState;
    std::vector<TComponent *> FComponents;   // listed, not owned
    std::vector<TComponent *> FFreeNotifies; // components to tell when this one goes
};
