// TControl and TWinControl: binding to the widget, placement by the parent's layout, and the event
// rules of the original platform (key down, key press, key up; exit on focus loss to a click).
#include "Controls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>

#include "Application.h"
#include "Forms.h"
#include "Vcltext.h"

namespace {

// How long a refused entry keeps its mark: long enough to be seen, short enough not to disturb.
constexpr int RefusalMarkMilliseconds = 400;

// Hands every event of the watched widgets to the control; owned by the control, so a control that
// is gone can receive nothing.
class TEventBridge : public QObject {
public:
    // The control passes itself while it is still being constructed, so the pointer is only stored
    // here and nothing is called on it.
    explicit TEventBridge(TControl *control) : FControl(control) {}
    bool eventFilter(QObject *watched, QEvent *event) override {
        return FControl->FilterEvent(watched, event);
    }

private:
    TControl *FControl;
};

} // namespace

TControl::TControl(TWinControl *parent)
    : FForm(parent ? parent->Form() : nullptr), FParent(parent),
      FBridge(std::make_unique<TEventBridge>(this)) {
    // Qt demands an application object before the first QWidget, and this base constructor runs
    // before a subclass creates its widget.
    Application->Initialize();
    // ApplyFont is virtual, so a subclass decides how a changed font reaches its inner widgets.
    FFont.OnChange = [this] { ApplyFont(); };
}

// Destroying FBridge takes the event filter off the watched widgets and cuts the signal
// connections that use it as their context. The widget itself is not deleted here.
TControl::~TControl() = default;

// FWidget must be set before PlaceChild, which reads it through Widget(). Bounds and alignment
// still have their defaults at this point unless the subclass constructor set them earlier; later
// changes arrive through ApplyGeometry and ReplaceChild.
void TControl::Attach(QWidget *widget) {
    FWidget = widget;
    widget->installEventFilter(FBridge.get());
    if (FParent)
        FParent->PlaceChild(this);
}

// FilterEvent receives the inner object as its watched argument, which is how an override tells
// the inner widgets apart.
void TControl::Watch(QObject *inner) {
    inner->installEventFilter(FBridge.get());
}

void TControl::SetEnabled(bool value) {
    FEnabled = value;
    if (FWidget)
        FWidget->setEnabled(value);
}

void TControl::SetVisible(bool value) {
    FVisible = value;
    if (FWidget)
        FWidget->setVisible(value);
}

// A width above 0 that was set wins over the real one: with FWidth 80 in a widget stretched to 200
// the result is 80. With FWidth 0 the widget's current 200 is returned, and without a widget the
// stored value.
Integer TControl::Width() const {
    return FWidth > 0 || !FWidget ? FWidth : FWidget->width();
}
Integer TControl::Height() const {
    return FHeight > 0 || !FWidget ? FHeight : FWidget->height();
}

// The values are stored as given, and SetLeft, SetTop and the like pass the raw fields back in, so
// a size of 0 stays "not set" instead of being frozen at the widget's current size.
void TControl::SetBounds(Integer left, Integer top, Integer width, Integer height) {
    FLeft = left;
    FTop = top;
    FWidth = width;
    FHeight = height;
    ApplyGeometry();
}

void TControl::ApplyGeometry() {
    if (!FWidget)
        return;
    // Under an absolute parent the bounds apply directly, and a width or height of 0 or less falls
    // back to the widget's size hint.
    if (FParent && FParent->LayoutKind() == lkAbsolute) {
        FWidget->setGeometry(FLeft, FTop, FWidth > 0 ? FWidth : FWidget->sizeHint().width(),
                             FHeight > 0 ? FHeight : FWidget->sizeHint().height());
        return;
    }
    // In a layout the width is a wish for the least width; a height is kept (a one-line memo stays
    // one line high) unless the control fills its parent.
    if (FWidth > 0)
        FWidget->setMinimumWidth(FWidth);
    // The alignment is read when the bounds are applied, and SetAlign does not run this again, so
    // alClient has to be set before the height to get a minimum instead of a fixed height.
    if (FHeight > 0) {
        if (FAlign == alClient)
            FWidget->setMinimumHeight(FHeight);
        else
            FWidget->setFixedHeight(FHeight);
    }
}

void TControl::SetAlign(TAlign align) {
    FAlign = align;
    if (FParent)
        FParent->ReplaceChild(this);
}

// A TColor holds red in its lowest byte, then green, then blue: 0x0000FF gives QColor(255, 0, 0).
// The two system colours are looked up in the application's palette instead of being split into
// bytes.
void TControl::SetColor(TColor color) {
    FColor = color;
    if (!FWidget)
        return;
    QPalette palette = FWidget->palette();
    QColor qc;
    if (color == clBtnFace)
        qc = QApplication::palette().color(QPalette::Button);
    else if (color == clWindow)
        qc = QApplication::palette().color(QPalette::Base);
    else
        qc = QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
    // Entry widgets paint their background with Base and plain ones with Window, so both roles are
    // set; the remaining roles keep the widget's own values.
    palette.setColor(QPalette::Base, qc);
    palette.setColor(QPalette::Window, qc);
    FWidget->setPalette(palette);
}

void TControl::SetHint(const AnsiString &hint) {
    FHint = hint;
    if (FWidget)
        FWidget->setToolTip(ToQString(hint));
}

void TControl::ApplyFont() {
    if (FWidget)
        FWidget->setFont(QtFontOf(FFont, 0));
}

// Qt reports a widget as disabled when one of its ancestors is, so this can be false while
// Enabled() is true. FWidget turns null when Qt deletes the widget, which also gives false.
bool TControl::CanReceiveInput() const {
    return FWidget && FWidget->isEnabled();
}

// Focus and other events can still arrive while a form is being torn down; the Destroying test
// keeps handlers from running against a half-destroyed window.
void TControl::UserEvent(const TNotifyEvent &handler) {
    if (!handler || (FForm && FForm->Destroying()))
        return;
    Application->RunUserEvent([&] { handler(this); });
}

// The result stays false after the handler has run, so the widget still gets the double click for
// its own use.
bool TControl::FilterEvent(QObject *, QEvent *event) {
    if (event->type() == QEvent::MouseButtonDblClick && OnDblClick && CanReceiveInput())
        UserEvent(OnDblClick);
    return false;
}

// ---- TWinControl ----

namespace {

void Tighten(QLayout *layout, int padding) {
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(4);
}

} // namespace

TWinControl::TWinControl(TWinControl *parent) : TControl(parent) {}

// Ownership goes to the form, not to this container; FControls keeps plain pointers.
void TWinControl::Adopt(std::unique_ptr<TControl> control) {
    if (!Form())
        throw Exception("Control has no parent window");
    Form()->AdoptObject(std::move(control));
}

// PlaceChild creates the Qt layout from FLayoutKind with the first child, so a later change of
// kind would no longer match the layout in place. The column count is kept at 1 or more because
// PlaceChild divides by it.
void TWinControl::SetLayout(TLayoutKind kind, int columns) {
    if (!FControls.empty())
        throw Exception("The layout of a control is chosen before its children are added");
    FLayoutKind = kind;
    FColumns = columns > 0 ? columns : 1;
}

// Needs a row or column layout on the client widget, which PlaceChild makes with the first child;
// without one the call does nothing.
void TWinControl::AddStretch() {
    if (auto *box = qobject_cast<QBoxLayout *>(ClientWidget()->layout()))
        box->addStretch(1);
}

// Runs from Attach, inside the child's constructor. FPlaced counts grid cells used, not children,
// since SpanColumns can add more than one cell for a child.
void TWinControl::PlaceChild(TControl *child) {
    FControls.push_back(child);
    QWidget *client = ClientWidget();
    QWidget *w = child->Widget();
    switch (FLayoutKind) {
    case lkAbsolute:
        w->setParent(client);
        w->setGeometry(child->Left(), child->Top(),
                       child->Width() > 0 ? child->Width() : w->sizeHint().width(),
                       child->Height() > 0 ? child->Height() : w->sizeHint().height());
        // Qt hides a widget when its parent changes, so a visible child has to be shown again.
        if (child->Visible())
            w->show();
        break;
    case lkGrid: {
        auto *grid = qobject_cast<QGridLayout *>(client->layout());
        if (!grid) {
            grid = new QGridLayout(client); // owned by the client widget
            Tighten(grid, LayoutPadding());
            // Must follow Tighten, whose setSpacing sets the horizontal and the vertical spacing
            // together.
            grid->setVerticalSpacing(2); // rows of label and box, as close as the platform set them
        }
        // Cells fill row by row: with 3 columns and FPlaced 4 the child goes to row 1, column 1,
        // both counted from 0.
        grid->addWidget(w, FPlaced / FColumns, FPlaced % FColumns);
        // Room to spare goes to the columns of boxes, not to the columns that hold only captions,
        // buttons and check marks.
        if (!qobject_cast<QLabel *>(w) && !qobject_cast<QAbstractButton *>(w))
            grid->setColumnStretch(FPlaced % FColumns, 1);
        break;
    }
    case lkVertical:
    case lkHorizontal: {
        auto *box = qobject_cast<QBoxLayout *>(client->layout());
        if (!box) {
            box = FLayoutKind == lkVertical ? static_cast<QBoxLayout *>(new QVBoxLayout(client))
                                            : static_cast<QBoxLayout *>(new QHBoxLayout(client));
            Tighten(box, LayoutPadding());
        }
        // In a row of a box and its small buttons the box takes the room to spare, not the buttons.
        const bool boxInRow =
            FLayoutKind == lkHorizontal && (qobject_cast<QComboBox *>(w) || qobject_cast<QLineEdit *>(w));
        box->addWidget(w, child->TakesExtraRoom() || boxInRow ? 1 : 0);
        break;
    }
    }
    ++FPlaced;
}

void TWinControl::SpanColumns(TControl *child, int columns) {
    auto *grid = qobject_cast<QGridLayout *>(ClientWidget()->layout());
    if (FLayoutKind != lkGrid || !grid || FControls.empty() || FControls.back() != child)
        throw Exception("Only the child added last to a grid spans columns");
    // PlaceChild has already moved FPlaced on, so the child's own cell is one before it.
    const int index = FPlaced - 1;
    // The span stops at the end of the row. With 4 columns, a child in cell 5 (row 1, column 1)
    // that asks for 5 columns gets 3; FPlaced then goes from 6 to 8, and the next child starts row
    // 2.
    const int span = std::min(columns, FColumns - index % FColumns);
    grid->removeWidget(child->Widget());
    grid->addWidget(child->Widget(), index / FColumns, index % FColumns, 1, span);
    FPlaced += span - 1;
}

// The child keeps its place; just its stretch factor is set again after a change of alignment.
// Grid and absolute layouts are not affected.
void TWinControl::ReplaceChild(TControl *child) {
    if (auto *box = qobject_cast<QBoxLayout *>(ClientWidget()->layout()))
        box->setStretchFactor(child->Widget(), child->TakesExtraRoom() ? 1 : 0);
}

void TWinControl::SetTabStop(bool value) {
    FTabStop = value;
    if (!Widget())
        return;
    // A composite control takes the focus in its inner widget (the grid's table).
    QWidget *target = Widget()->focusProxy() ? Widget()->focusProxy() : Widget();
    // StrongFocus takes the focus by Tab and by click, ClickFocus by click alone, so a control
    // that is no tab stop can still be clicked into.
    target->setFocusPolicy(value ? Qt::StrongFocus : Qt::ClickFocus);
}

void TWinControl::SetFocus() {
    if (!Enabled() || !Visible())
        throw Exception("Cannot focus a disabled or invisible window");
    // A form that is not showing cannot give the focus yet, so the wish is stored as its active
    // control. The form itself is exempt, as it cannot be its own active control.
    if (Form() && Form() != this && !Form()->Visible()) {
        Form()->SetActiveControl(this);
        return;
    }
    if (Widget())
        Widget()->setFocus(Qt::OtherFocusReason);
}

// Focus in a descendant counts too, so a composite control is focused while its inner table or
// edit box is.
bool TWinControl::Focused() const {
    QWidget *focus = QApplication::focusWidget();
    return Widget() && focus && (focus == Widget() || Widget()->isAncestorOf(focus));
}

bool TWinControl::FilterEvent(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::KeyPress:
        return HandleKeyPress(watched, event);
    case QEvent::KeyRelease:
        if (OnKeyUp && !FInjecting) {
            // The handler works on local copies and the event goes on to the widget whatever it
            // does, so a key release cannot be swallowed here.
            Word key = VirtualKeyOf(*static_cast<QKeyEvent *>(event));
            TShiftState shift = ShiftStateOf(*static_cast<QKeyEvent *>(event));
            if (key != 0)
                Application->RunUserEvent([&] { OnKeyUp(this, key, shift); });
        }
        return false;
    case QEvent::FocusIn:
        UserEvent(OnEnter);
        return false;
    case QEvent::FocusOut: {
        // Leaving the window or opening a pop-up is not leaving the control.
        auto reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            UserEvent(OnExit);
        return false;
    }
    default:
        return TControl::FilterEvent(watched, event);
    }
}

// The order is OnKeyDown, translation to a character, OnKeyPress, then AdjustKeyChar. True
// swallows the key; false lets the widget type it as it came.
bool TWinControl::HandleKeyPress(QObject *watched, QEvent *event) {
    // The replacement event sent below passes through this filter again; letting it through
    // untouched keeps the handlers from running twice for one key.
    if (FInjecting || (Form() && Form()->Destroying()))
        return false;
    auto *ke = static_cast<QKeyEvent *>(event);
    Word vk = VirtualKeyOf(*ke);
    TShiftState shift = ShiftStateOf(*ke);
    if (OnKeyDown && vk != 0) {
        Word key = vk;
        bool ok = Application->RunUserEvent([&] { OnKeyDown(this, key, shift); });
        // A failed handler or a key set to 0 ends the key here, before OnKeyPress. Another
        // non-zero value has no effect, as key is not read again.
        if (!ok || key == 0)
            return true;
    }
    int typed = TypedCharOf(*ke);
    // TypedCharOf can give -1 only from its last line, where the text holds exactly one character,
    // so front() has something to read.
    const bool breakAsBlank =
        typed == -1 && TypesLackingWordBreakAsBlank() && IsWordBreakTheCodePageLacks(ke->text().front());
    if (breakAsBlank)
        typed = ' ';
    if (typed == -1) {
        SignalRefusedInput(qobject_cast<QWidget *>(watched)); // the code page lacks the character
        return true;
    }
    if (typed < 0)
        return false;
    char key = static_cast<char>(typed);
    if (OnKeyPress) {
        bool ok = Application->RunUserEvent([&] { OnKeyPress(this, key); });
        if (!ok || key == 0)
            return true;
    }
    char adjusted = AdjustKeyChar(key);
    // Both sides are cast to char because codes above 127 turn negative where char is signed: 225
    // becomes -31 and would never equal the int. A word break typed as a blank is always replaced,
    // since the original event still carries the break.
    if (adjusted == static_cast<char>(typed) && !breakAsBlank)
        return false;
    // The handler or the char case changed the character: type the new one instead.
    QKeyEvent replacement(QEvent::KeyPress, ke->key(), ke->modifiers(), ToQString(AnsiString(1, adjusted)),
                          ke->isAutoRepeat(), ke->count());
    FInjecting = true;
    QCoreApplication::sendEvent(watched, &replacement);
    FInjecting = false;
    // The replacement has already been delivered, so the original must not reach the widget as
    // well.
    return true;
}

// ---- key helpers ----

Word VirtualKeyOf(const QKeyEvent &event) {
    // Letters and digits have their ASCII codes as virtual keys, and the function keys run on from
    // VK_F1, so Key_F3 gives VK_F1 + 2. A result of 0 means no mapping, and the callers then skip
    // OnKeyDown and OnKeyUp.
    int k = event.key();
    if (k >= Qt::Key_A && k <= Qt::Key_Z)
        return static_cast<Word>('A' + (k - Qt::Key_A));
    if (k >= Qt::Key_0 && k <= Qt::Key_9)
        return static_cast<Word>('0' + (k - Qt::Key_0));
    if (k >= Qt::Key_F1 && k <= Qt::Key_F24)
        return static_cast<Word>(VK_F1 + (k - Qt::Key_F1));
    switch (k) {
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as a key of its own; here it is plain Tab, with the Shift found in
    // ShiftStateOf.
    case Qt::Key_Backtab:
        return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Shift:
        return VK_SHIFT;
    case Qt::Key_Control:
        return VK_CONTROL;
    case Qt::Key_Alt:
        return VK_MENU;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_PageUp:
        return VK_PRIOR;
    case Qt::Key_PageDown:
        return VK_NEXT;
    case Qt::Key_End:
        return VK_END;
    case Qt::Key_Home:
        return VK_HOME;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_Insert:
        return VK_INSERT;
    case Qt::Key_Delete:
        return VK_DELETE;
    default:
        return 0;
    }
}

TShiftState ShiftStateOf(const QKeyEvent &event) {
    TShiftState s;
    if (event.modifiers() & Qt::ShiftModifier)
        s.Include(ssShift);
    if (event.modifiers() & Qt::ControlModifier)
        s.Include(ssCtrl);
    if (event.modifiers() & Qt::AltModifier)
        s.Include(ssAlt);
    return s;
}

int TypedCharOf(const QKeyEvent &event) {
    // These keys are settled before the modifier test, so Ctrl+Enter still gives 13.
    switch (event.key()) {
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Escape:
        return 27;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete:
        return -2;
    default:
        break;
    }
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier))
        return -2; // short-cuts type nothing
    QString text = event.text();
    // A character outside the basic plane comes as two UTF-16 units and therefore counts as no
    // character, like a control code.
    if (text.size() != 1 || text[0].unicode() < 0x20)
        return -2;
    return AnsiCharOf(text[0]);
}

void SignalRefusedInput(QWidget *box) {
    QApplication::beep();
    // A second refusal while the mark shows only beeps. Saving the palette again now would take
    // the marked colour for the normal one and leave the box marked for good.
    if (!box || box->property("refusedInput").toBool())
        return;
    QPalette normal = box->palette();
    QPalette marked = normal;
    marked.setColor(QPalette::Base, QColor(255, 200, 200));
    box->setPalette(marked);
    box->setProperty("refusedInput", true);
    QPointer<QWidget> guarded(box);
    // With the box as context Qt drops the timer when the box is destroyed.
    QTimer::singleShot(RefusalMarkMilliseconds, box, [guarded, normal] {
        if (!guarded)
            return;
        guarded->setPalette(normal);
        guarded->setProperty("refusedInput", false);
    });
}

TShortCut ShortCut(Word key, TShiftState shift) {
    TShortCut sc = key;
    if (shift.Contains(ssShift))
        sc |= scShift;
    if (shift.Contains(ssCtrl))
        sc |= scCtrl;
    if (shift.Contains(ssAlt))
        sc |= scAlt;
    return sc;
}
