// A document window whose editor can hold typed work not yet saved, so closing the program can ask
// before it is lost. The window marks its editor unchanged whenever it shows a stored document or an
// empty one (loading a row or a template, "Új", showing the window, a save that stored the editor);
// what differs from that mark is unsaved work.
#pragma once

#include <initializer_list>

#include "Rtltypes.h"

class TControl;
class TForm;

class TDocumentEditor {
public:
    virtual ~TDocumentEditor() = default;

    // Whether the editor holds changes that no save has stored.
    virtual bool HoldsUnsavedChanges() const { return FMarked && EditorContent() != FUnchanged; }
    // Saves the editor's document as "Mentés" does (its checks, question and messages included).
    virtual void SaveDocument() = 0;

protected:
    // Every value the save would write, as one text.
    virtual AnsiString EditorContent() const = 0;
    void MarkEditorUnchanged() {
        FUnchanged = EditorContent();
        FMarked = true;
    }

private:
    AnsiString FUnchanged;
    bool FMarked = false;
};

// The texts, ticks and dates of editor controls joined into one text (a control of another kind
// adds nothing).
AnsiString ControlsContent(std::initializer_list<const TControl *> controls);

// Runs the exit handler of the box of `form` that holds the focus, as leaving it does: a save or a
// print started by a short-cut, the menu or the close question leaves no box, and what its exit makes
// of the text there (an amount without its blanks, a padded code) is what is stored and printed.
void LeaveFocusedBox(TForm &form);
