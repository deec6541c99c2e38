// The standard controls: label, edit, memo, push button, check box, radio button, combo box and
// group box, with the event rules the windows rely on (see each class).
#pragma once

#include <QPoint>

#include "Controls.h"
#include "Droptaking.h"
#include "Strings.h"

class QCheckBox;
class QString;
class QTextCursor;
class QComboBox;
class QDropEvent;
class QGroupBox;
class QInputMethodEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

class TLabel : public TControl {
public:
    explicit TLabel(TWinControl *parent, const AnsiString &caption = "");
    AnsiString Caption() const { return FCaption; }
    void SetCaption(const AnsiString &caption);
    void SetAlignment(TAlignment alignment);
    void SetWordWrap(bool value);

private:
    QLabel *FLabel;
    AnsiString FCaption;
};

// One-line edit. MaxLength limits what the user types or pastes, never a text the program sets; a
// paste longer than the room left is cut to it, and characters the code page lacks are dropped, both
// with the refusal mark.
// OnChange runs on every change of the text, typed or set by the program.
class TEdit : public TWinControl {
public:
    explicit TEdit(TWinControl *parent);
    AnsiString Text() const;
    void SetText(const AnsiString &text);
    void Clear() { SetText(""); }
    Integer MaxLength() const { return FMaxLength; }
    // Also the width the box wishes for: as many characters.
    void SetMaxLength(Integer length);
    TEditCharCase CharCase() const { return FCharCase; }
    void SetCharCase(TEditCharCase charCase);
    bool ReadOnly() const;
    void SetReadOnly(bool value);
    void SetBorderless(bool value);
    void SelectAll();
    // Puts the caret at a character position, bringing it into view (0 shows a long text's start).
    void SetSelStart(Integer position);

    TNotifyEvent OnChange;

    QLineEdit *LineEdit() const { return FEdit; }

protected:
    char AdjustKeyChar(char key) override;
    bool TypesLackingWordBreakAsBlank() const override { return true; }
    QLineEdit *FEdit;

private:
    Integer FMaxLength = 0;
    TEditCharCase FCharCase = ecNormal;
};

// Multi-line edit. Lines reads the current text; MaxLength limits typing and pasting (a paste is cut
// to the room left, with the refusal mark); OnChange on every change. With OnPaste set, a paste is
// offered to it as the whole text it would leave instead (so is a drag of the memo's own text, moved
// or copied), and OnPasteRefused runs when it refuses one. A middle-click (the primary selection) and
// a drop are pastes; a hovering drag is told how much a drop would take, the drop how much went in
// (Droptaking.h).
class TMemo : public TWinControl {
public:
    explicit TMemo(TWinControl *parent);
    TItemStrings &Lines() { return FLines; }
    // The lines joined by CR LF (no line break after the last one, as typed).
    AnsiString Text() const;
    void SetText(const AnsiString &text);
    void Clear() { SetText(""); }
    Integer MaxLength() const { return FMaxLength; }
    void SetMaxLength(Integer length) { FMaxLength = length; }
    bool ReadOnly() const;
    void SetReadOnly(bool value);
    void SetAlignment(TAlignment alignment);
    void SetWordWrap(bool value);
    // A paste (or a drop) of a number written in groups of three ("1 234 567,89") comes in with the
    // spaces between its groups dropped (Digitgroups.h); typing is not changed.
    void SetJoinPastedDigitGroups(bool value) { FJoinDigitGroups = value; }

    TNotifyEvent OnChange;
    TPasteEvent OnPaste;
    TNotifyEvent OnPasteRefused;

    bool FilterEvent(QObject *watched, QEvent *event) override;

protected:
    // As a paste: OnPaste judges a pasted one as the character it is (an amount refuses it).
    bool TypesLackingWordBreakAsBlank() const override { return !OnPaste; }

private:
    // Pastes in place of the cursor's selection; without `apply` only says how much would go in.
    TPasteTaken Paste(const QString &clip, const QTextCursor &cursor, bool apply = true);
    // Offers the text the memo would hold to OnPaste: taken whole, or refused (apply: with the mark).
    TPasteTaken OfferWhole(const QString &after, bool apply);
    // The memo's selected text dragged to `dropped`, moved or copied, as one paste.
    TPasteTaken DropOwnText(const QTextCursor &dropped, bool move);
    bool FromHere(const QDropEvent *event) const;
    bool Commit(QInputMethodEvent *event);
    // A drag of text from elsewhere over `target` (the memo or its viewport) learns what a drop takes.
    bool Hover(QDropEvent *event, QWidget *target);
    // Text dragged from elsewhere is pasted where it is dropped on `target` (the memo or its viewport).
    bool Drop(QDropEvent *event, QWidget *target);
    // A middle-click on the text pastes the primary selection where it lands.
    bool PasteSelection(const QPoint &at);
    // The left button pressed on the selection, moved and let go: the memo's own drag of its
    // selection (Dragsourcing.h), or the caret placed where a click without a drag let go.
    bool DragsSelection(QEvent *event);
    void DragSelection();
    QPlainTextEdit *FMemo;
    TItemStrings FLines;
    Integer FMaxLength = 0;
    bool FSetting = false;
    bool FJoinDigitGroups = false;
    bool FHovering = false; // a hovering drag passed on to the memo
    bool FPressedOnSelection = false;
    QPoint FPressedAt;
};

class TButton : public TWinControl {
public:
    explicit TButton(TWinControl *parent, const AnsiString &caption = "");
    AnsiString Caption() const { return FCaption; }
    void SetCaption(const AnsiString &caption);
    // A non-zero result ends the modal state of the button's form when the user clicks it.
    TModalResult ModalResult = mrNone;
    // Return (Default) or Esc (Cancel) that no control of the form takes clicks the button.
    bool Default = false;
    bool Cancel = false;
    // Runs OnClick as a user click does, also on a disabled button (the program's own call).
    void Click();

protected:
    TButton(TWinControl *parent, const AnsiString &caption, QWidget *button);
    void Clicked();

private:
    AnsiString FCaption;
};

// OnClick runs whenever the state changes: by the user's click and by the program's SetChecked.
class TCheckBox : public TWinControl {
public:
    explicit TCheckBox(TWinControl *parent, const AnsiString &caption = "");
    bool Checked() const;
    void SetChecked(bool value);
    AnsiString Caption() const { return FCaption; }
    void SetCaption(const AnsiString &caption);

private:
    QCheckBox *FBox;
    AnsiString FCaption;
};

// Radio buttons of one parent exclude one another. OnClick runs when this button becomes the
// selected one, by the user or by SetChecked(true); creating a button checked runs nothing.
class TRadioButton : public TWinControl {
public:
    explicit TRadioButton(TWinControl *parent, const AnsiString &caption = "", bool checked = false);
    bool Checked() const;
    void SetChecked(bool value);
    AnsiString Caption() const { return FCaption; }
    void SetCaption(const AnsiString &caption);

private:
    QRadioButton *FButton;
    AnsiString FCaption;
    bool FSetting = false;
};

enum TComboBoxStyle : Byte { csDropDown, csDropDownList };

// Drop-down with typing. OnChange runs only when the user types or picks an item (picking runs
// OnClick, then OnChange); setting Text, ItemIndex or Items by program runs nothing.
class TComboBox : public TWinControl {
public:
    explicit TComboBox(TWinControl *parent, TComboBoxStyle style = csDropDown);
    TItemStrings &Items() { return FItems; }
    AnsiString Text() const;
    void SetText(const AnsiString &text);
    // The picked item; -1 after typing, or when the text set by the program is no item.
    Integer ItemIndex() const { return FItemIndex; }
    void SetItemIndex(Integer index);
    // Empties both the list and the text.
    void Clear();
    Integer MaxLength() const { return FMaxLength; }
    // Also the box's width: as wide as a name of that length.
    void SetMaxLength(Integer length);

    TNotifyEvent OnChange;

    QComboBox *ComboBox() const { return FCombo; }

protected:
    bool TypesLackingWordBreakAsBlank() const override { return true; }

private:
    void ReloadItems();
    QComboBox *FCombo;
    TItemStrings FItems;
    Integer FItemIndex = -1;
    Integer FMaxLength = 0;
};

class TGroupBox : public TWinControl {
public:
    explicit TGroupBox(TWinControl *parent, const AnsiString &caption = "");
    AnsiString Caption() const { return FCaption; }
    void SetCaption(const AnsiString &caption);

private:
    QGroupBox *FBox;
    AnsiString FCaption;
};
