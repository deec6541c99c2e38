// The masked edit: an edit whose content follows an edit mask (Editmask.h). Text is always the
// mask's full width; typing overwrites place by place; setting Text lays the value through the mask.
// OnChange runs on every change of the content, typed or set by the program.
#pragma once

#include "Droptaking.h"
#include "Editmask.h"
#include "Stdctrls.h"

#include <utility>

class QInputMethodEvent;

class TMaskEdit : public TWinControl {
public:
    explicit TMaskEdit(TWinControl *parent, const AnsiString &editMask = "");

    AnsiString EditMask() const { return FEditMask; }
    // Re-lays the current text through the new mask.
    void SetEditMask(const AnsiString &mask);
    AnsiString Text() const;
    void SetText(const AnsiString &text);
    void Clear() { SetText(""); }
    // What the control shows, unfilled places as the mask's blank character.
    AnsiString EditText() const;
    TEditCharCase CharCase() const { return FCharCase; }
    void SetCharCase(TEditCharCase charCase) { FCharCase = charCase; }
    Integer MaxLength() const { return FMaxLength; }
    // Also the width the box wishes for: as many characters.
    void SetMaxLength(Integer length);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value) { FReadOnly = value; }
    // A character that a digit place also takes when typed (an amount's decimal point); 0 for none.
    void SetDecimalPoint(char point) { FDecimalPoint = point; }
    // A paste (or a drop) of a number written in groups of three ("1 234 567,89") comes in with the
    // spaces between its groups dropped (Digitgroups.h); typing is not changed.
    void SetJoinPastedDigitGroups(bool value) { FJoinDigitGroups = value; }

    TNotifyEvent OnChange;
    // A typed character the mask took is offered as the Text it would leave; a refusal takes it
    // back with the refusal mark.
    TTypedTextEvent OnTypedText;
    // With this set, a paste is not typed place by place: it is offered as the filled places'
    // characters before the selection, the pasted text and those after it; what the handler accepts
    // is laid through the mask as SetText lays a value. Without it, a paste holding a character the
    // code page lacks is refused whole with the refusal mark: no character is left out of a number,
    // an account or a code. The handler only judges (a drag hovering over the box asks it too).
    TPasteEvent OnPaste;
    // Runs when OnPaste refused a paste the user made (to say why).
    TNotifyEvent OnPasteRefused;

    bool FilterEvent(QObject *watched, QEvent *event) override;
    QLineEdit *LineEdit() const { return FEdit; }

private:
    bool Masked() const { return !FContent.Mask().Empty(); }
    // Handles an editing key of the user; true when the key was consumed.
    bool EditKey(QKeyEvent *event);
    // A middle-click pastes the primary selection; true when the click was taken.
    bool PasteSelection();
    // Dragged text is pasted where it is dropped; a read-only box refuses the drag. The hovering drag
    // is told how much a drop would take, the drop how much went in (Droptaking.h).
    bool Drag(QEvent *event);
    // Where text that comes in at cell `at` goes: the first place of a box with nothing filled in.
    int InsertionPoint(int at) const;
    // An input method's committed text is pasted; its pre-edit text is left to the line edit to show.
    bool Commit(QInputMethodEvent *event);
    // The selected cells, or the caret as an empty range.
    std::pair<int, int> Selection() const;
    // A paste over cells [start, end): offered whole to OnPaste, else typed place by place. Without
    // `apply` it only says how much it would take, changing and showing nothing.
    TPasteTaken Paste(const QString &text, int start, int end, bool apply = true);
    TPasteTaken TypeText(TMaskContent &content, int cursor, const QString &text, bool apply);
    TPasteTaken PasteText(const QString &text, size_t start, size_t end, bool apply);
    // Typing c into `content` before place `cursor`: the new cursor, or -1 when the mask refuses it.
    int TypeChar(TMaskContent &content, size_t cursor, char c) const;
    void Display(int cursor, bool userChange, const AnsiString &before);
    QLineEdit *FEdit;
    AnsiString FEditMask;
    TMaskContent FContent;
    TEditCharCase FCharCase = ecNormal;
    Integer FMaxLength = 0;
    bool FReadOnly = false;
    char FDecimalPoint = 0;
    bool FJoinDigitGroups = false;
    bool FHovering = false; // a hovering drag passed on to the line edit
};
