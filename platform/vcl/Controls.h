// Controls: the wrapper objects the windows program against, each bound to one Qt widget. The form
// owns every wrapper; Qt's widget tree owns the widgets. TWinControl adds focus, keyboard events and
// room for children, which are laid out by a Qt layout in the order they are added.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <utility>
#include <vector>

#include "Graphics.h"
#include "Vcltypes.h"

class QEvent;
class QGridLayout;
class QObject;
class QWidget;
class TForm;
class TWinControl;

enum TAlign : Byte { alNone, alTop, alBottom, alLeft, alRight, alClient };

class TControl : public TObject {
public:
    explicit TControl(TWinControl *parent);
    ~TControl() override;
    TControl(const TControl &) = delete;
    TControl &operator=(const TControl &) = delete;

    QWidget *Widget() const { return FWidget; }
    TWinControl *Parent() const { return FParent; }
    // The form this control lies on (a form returns itself).
    TForm *Form() const { return FForm; }

    AnsiString Name;
    Integer Tag = 0;

    // Its own Enabled flag; a disabled parent (panel, group box) also keeps the control from
    // delivering events, while this flag stays as set.
    bool Enabled() const { return FEnabled; }
    virtual void SetEnabled(bool value);
    bool Visible() const { return FVisible; }
    virtual void SetVisible(bool value);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }

    // Bounds in pixels: used by parents laid out absolutely, and as preferred sizes elsewhere.
    Integer Left() const { return FLeft; }
    Integer Top() const { return FTop; }
    Integer Width() const;
    Integer Height() const;
    void SetBounds(Integer left, Integer top, Integer width, Integer height);
    void SetLeft(Integer left) { SetBounds(left, FTop, FWidth, FHeight); }
    void SetTop(Integer top) { SetBounds(FLeft, top, FWidth, FHeight); }
    void SetWidth(Integer width) { SetBounds(FLeft, FTop, width, FHeight); }
    void SetHeight(Integer height) { SetBounds(FLeft, FTop, FWidth, height); }
    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign align);
    // Whether the control takes the room its row or column has to spare (alClient does; a grid does
    // unless aligned otherwise, so a larger window shows more rows).
    virtual bool TakesExtraRoom() const { return FAlign == alClient; }

    TFont &Font() { return FFont; }
    TColor Color() const { return FColor; }
    void SetColor(TColor color);
    AnsiString Hint() const { return FHint; }
    void SetHint(const AnsiString &hint);

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;

    // Runs the user's click as the toolkit would: nothing while the control cannot take input.
    bool CanReceiveInput() const;

    // Called by the event bridge for every event of the widget; true swallows the event.
    virtual bool FilterEvent(QObject *watched, QEvent *event);

protected:
    // Binds the widget (created by the subclass, unparented or parented) and places it in the
    // parent's layout. Must be called exactly once from the subclass constructor.
    void Attach(QWidget *widget);
    // Fires a handler for a user action under the application's catch-all.
    void UserEvent(const TNotifyEvent &handler);
    virtual void ApplyFont();
    TForm *FForm = nullptr;

private:
    void ApplyGeometry();
    TWinControl *FParent = nullptr;
    QPointer<QWidget> FWidget;
    std::unique_ptr<QObject> FBridge; // event filter and signal context; dies with the wrapper
    bool FEnabled = true;
    bool FVisible = true;
    Integer FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
    TAlign FAlign = alNone;
    TFont FFont;
    TColor FColor = clWindow;
    AnsiString FHint;

protected:
    QObject *Bridge() const { return FBridge.get(); }
    // Also routes the events of an inner widget (the grid's table and its viewport) through FilterEvent.
    void Watch(QObject *inner);
    void StoreVisible(bool value) { FVisible = value; }
};

// How a container places its children: in a column, in a row, in a grid of Columns cells per row
// (filled row by row), or at their own bounds.
enum TLayoutKind : Byte { lkVertical, lkHorizontal, lkGrid, lkAbsolute };

class TWinControl : public TControl {
public:
    explicit TWinControl(TWinControl *parent);

    TNotifyEvent OnEnter;
    // Also fires when focus moves to a clicked button, before the button's OnClick.
    TNotifyEvent OnExit;
    TKeyEvent OnKeyDown;
    TKeyPressEvent OnKeyPress;
    TKeyEvent OnKeyUp;

    // Raises when the control itself is disabled or hidden; on a hidden form the control becomes
    // the form's ActiveControl and gets the focus when the form is shown.
    void SetFocus();
    bool Focused() const;
    bool TabStop() const { return FTabStop; }
    void SetTabStop(bool value);

    // Children: created through Add, owned by the form, laid out in the order added.
    template <class T, class... A> T *Add(A &&...args) {
        auto control = std::make_unique<T>(this, std::forward<A>(args)...);
        T *raw = control.get();
        Adopt(std::move(control));
        return raw;
    }
    void SetLayout(TLayoutKind kind, int columns = 2);
    TLayoutKind LayoutKind() const { return FLayoutKind; }
    // Adds stretchable empty room at this point of a row or column layout.
    void AddStretch();
    // In a grid layout: the child added last also takes the next cells of its row, up to `columns`
    // cells in all; the next child starts after them.
    void SpanColumns(TControl *child, int columns);
    // The widget children are placed into (the client area).
    virtual QWidget *ClientWidget() const { return Widget(); }
    // Places a child's widget by the layout; called once per child.
    void PlaceChild(TControl *child);
    void ReplaceChild(TControl *child);
    const std::vector<TControl *> &Controls() const { return FControls; }

    bool FilterEvent(QObject *watched, QEvent *event) override;

protected:
    void Adopt(std::unique_ptr<TControl> control);
    // The room around and between the children of a laid-out container, in pixels: tight, as on the
    // platform, so a window fits the size it was designed for.
    virtual int LayoutPadding() const { return 4; }
    // The character the key press finally inserts (upper-case char case, for instance).
    virtual char AdjustKeyChar(char key) { return key; }
    // Whether a typed word break the code page lacks (a thin space, IsWordBreakTheCodePageLacks) is
    // typed as a blank, as a paste brings it in: so in a text box; other controls refuse it as the
    // code page lacks it (a masked box, whose paste refuses it too).
    virtual bool TypesLackingWordBreakAsBlank() const { return false; }

private:
    bool HandleKeyPress(QObject *watched, QEvent *event);
    std::vector<TControl *> FControls;
    TLayoutKind FLayoutKind = lkVertical;
    int FColumns = 2;
    int FPlaced = 0;
    bool FTabStop = true;
    bool FInjecting = false;
};

// Key helpers shared by the controls: virtual key code and shift state of a Qt key event, and the
// Windows-1250 character it types (-1 for none or one the code page lacks, -2 for no character).
class QKeyEvent;
Word VirtualKeyOf(const QKeyEvent &event);
TShiftState ShiftStateOf(const QKeyEvent &event);
int TypedCharOf(const QKeyEvent &event);

// The desktop's signal for a refused keystroke or entry (a character a mask does not take, a date
// that does not exist): a beep, which many desktops keep silent, and a brief mark on the box, so the
// refusal is never unnoticed. While the mark shows, the widget's property "refusedInput" is true.
void SignalRefusedInput(QWidget *box);
