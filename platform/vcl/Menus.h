// The main menu: items with captions, short-cuts (Ctrl+P, Ctrl+F4, F1 ...), Enabled and OnClick,
// over a Qt menu bar. Several items may share one handler.
#pragma once

#include <memory>
#include <vector>

#include "Vcltypes.h"

class QAction;
class QMenu;
class QMenuBar;
class QWidget;
class TForm;

class TMenuItem : public TObject {
public:
    TMenuItem(QWidget *owner, const AnsiString &caption);
    ~TMenuItem() override;

    AnsiString Caption() const { return FCaption; }
    void SetCaption(const AnsiString &caption);
    TShortCut ShortCut() const { return FShortCut; }
    void SetShortCut(TShortCut shortCut);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    bool Visible() const { return FVisible; }
    void SetVisible(bool value);
    // Adds a sub-item (this item becomes a drop-down menu); "-" adds a separator line.
    TMenuItem *Add(const AnsiString &caption);
    // Adds a sub-item with its short-cut and click handler.
    TMenuItem *Add(const AnsiString &caption, TShortCut shortCut, TNotifyEvent onClick);
    Integer Count() const { return static_cast<Integer>(FItems.size()); }
    TMenuItem *Items(Integer index) const { return FItems.at(static_cast<size_t>(index)).get(); }
    // Runs OnClick when the item is enabled, as choosing it does.
    void Click();

    TNotifyEvent OnClick;
    QAction *Action() const { return FAction; }

private:
    QWidget *FOwner;
    QAction *FAction;       // owned by FOwner's widget tree
    QMenu *FMenu = nullptr; // created with the first sub-item
    std::vector<std::unique_ptr<TMenuItem>> FItems;
    AnsiString FCaption;
    TShortCut FShortCut = scNone;
    bool FEnabled = true;
    bool FVisible = true;
};

class TMainMenu : public TObject {
public:
    // Attaches itself to the form as its menu.
    explicit TMainMenu(TForm *form);
    ~TMainMenu() override;
    // A top-level item.
    TMenuItem *Add(const AnsiString &caption);
    Integer Count() const { return static_cast<Integer>(FItems.size()); }
    TMenuItem *Items(Integer index) const { return FItems.at(static_cast<size_t>(index)).get(); }
    QMenuBar *MenuBar() const { return FBar; }

private:
    QMenuBar *FBar; // owned by the form's widget
    std::vector<std::unique_ptr<TMenuItem>> FItems;
};

// Lets a window's enabled menu short-cuts win over the keys the focused box would take for itself
// (Ctrl+U in a line edit). Called once when the toolkit starts.
void GiveMenuShortCutsPriority();

// The Qt key sequence of a short-cut (empty for scNone).
class QKeySequence;
QKeySequence QtKeySequenceOf(TShortCut shortCut);
