// Every way text comes into a one-line box besides typing keys: the clipboard (Ctrl+V, Shift+Insert,
// the context menu), the primary selection (a middle-click), a drop, an input method's committed
// text and the box's own undo and redo. Qt's line edit would run such text through the validator
// and drop it whole when it does not fit; here it goes through FitPastedText instead, so what does not
// fit is cut and characters the code page lacks are dropped, with the refusal mark. A drop tells its
// source how much went in, and a drag hovering over the box how much a drop would take (Droptaking.h).
#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <algorithm>
#include <memory>

#include "Ansivalidator.h"
#include "Controls.h"
#include "Droptaking.h"
#include "Pastesource.h"

namespace {

// An action of a line edit's standard context menu: named by its icon ("edit-paste") by newer
// toolkits, else known by its (translated) text, which carries the short-cut after a tab.
bool IsStandardAction(const QAction *action, const char *iconName, const QString &text) {
    return action->objectName() == QLatin1String(iconName) ||
           action->text().section(QLatin1Char('\t'), 0, 0) == text;
}

class TLineInputFilter : public QObject {
public:
    TLineInputFilter(QLineEdit *edit, std::function<Integer()> maxLength)
        : QObject(edit), FEdit(edit), FMaxLength(std::move(maxLength)) {}

    bool eventFilter(QObject *watched, QEvent *event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
            return Key(static_cast<QKeyEvent *>(event));
        case QEvent::ContextMenu:
            ContextMenu(static_cast<QContextMenuEvent *>(event)->globalPos());
            return true;
        case QEvent::MouseButtonRelease:
            return watched == FEdit && MiddleClick(static_cast<QMouseEvent *>(event));
        case QEvent::DragEnter:
        case QEvent::DragMove:
            return watched == FEdit && Hover(static_cast<QDropEvent *>(event));
        case QEvent::Drop:
            return watched == FEdit && Drop(static_cast<QDropEvent *>(event));
        case QEvent::InputMethod:
            return Commit(static_cast<QInputMethodEvent *>(event));
        default:
            return false;
        }
    }

private:
    bool Key(QKeyEvent *event) {
        if (event->matches(QKeySequence::Paste)) {
            Insert(ClipboardText());
            return true;
        }
        if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) {
            Restore(event->matches(QKeySequence::Redo));
            return true;
        }
        return false;
    }

    void ContextMenu(const QPoint &at) {
        std::unique_ptr<QMenu> menu(FEdit->createStandardContextMenu());
        auto reroute = [](QAction *action, std::function<void()> handler) {
            action->disconnect();
            QObject::connect(action, &QAction::triggered, action, std::move(handler));
        };
        for (QAction *action : menu->actions()) {
            if (IsStandardAction(action, "edit-paste", QLineEdit::tr("&Paste")))
                reroute(action, [this] { Insert(ClipboardText()); });
            else if (IsStandardAction(action, "edit-undo", QLineEdit::tr("&Undo")))
                reroute(action, [this] { Restore(false); });
            else if (IsStandardAction(action, "edit-redo", QLineEdit::tr("&Redo")))
                reroute(action, [this] { Restore(true); });
        }
        menu->exec(at);
    }

    // The line edit pastes the primary selection where the middle button was pressed (the press
    // put the caret there), leaving any selection of the box as it was.
    bool MiddleClick(QMouseEvent *event) {
        if (event->button() != Qt::MiddleButton)
            return false;
        const QString text = PrimarySelectionText();
        if (text.isNull())
            return false; // the desktop keeps no selection: the line edit does nothing either
        if (!FEdit->isReadOnly()) {
            FEdit->deselect();
            Insert(text);
        }
        return true;
    }

    // Text from elsewhere hovering over the box is answered with what a drop would take; the line
    // edit's own drag keeps Qt's handling.
    bool Hover(QDropEvent *event) {
        const QMimeData *data = event->mimeData();
        if (FHovering || !data || !data->hasText() || FEdit->isReadOnly() || event->source() == FEdit)
            return false;
        const QString text = data->text();
        AnswerDragOver(event, text, Fitted(text, 0), FEdit, FHovering);
        return true;
    }

    // Dropped text goes in where it was dropped, as the line edit's own drop puts it; the source
    // learns how much went in (Droptaking.h).
    bool Drop(QDropEvent *event) {
        const QMimeData *data = event->mimeData();
        if (!data || !data->hasText() || FEdit->isReadOnly())
            return false;
        const bool fromHere = event->source() == FEdit;
        if (fromHere && event->dropAction() == Qt::CopyAction)
            FEdit->deselect();
        FEdit->setCursorPosition(FEdit->cursorPositionAt(event->position().toPoint()));
        const int start = FEdit->cursorPosition();
        const QString text = data->text();
        ReportDrop(event, text, Insert(text));
        if (fromHere)
            FEdit->setSelection(start, FEdit->cursorPosition() - start);
        return true;
    }

    // An input method's committed text replaces its replacement range, or else the selection.
    bool Commit(QInputMethodEvent *event) {
        if (event->commitString().isEmpty() || FEdit->isReadOnly())
            return false; // a pre-edit text is only shown, never part of the text
        const qsizetype freed =
            event->replacementLength() > 0 ? event->replacementLength() : FEdit->selectedText().size();
        bool changed = false;
        const QString text = FitPastedText(event->commitString(), RoomLeft(freed), true, changed);
        if (!changed)
            return false;
        QInputMethodEvent fitted(event->preeditString(), event->attributes());
        fitted.setCommitString(text, event->replacementStart(), event->replacementLength());
        QCoreApplication::sendEvent(FEdit, &fitted); // it fits now, so it passes this filter
        SignalRefusedInput(FEdit);
        return true;
    }

    // Undo and redo bring back the box's own earlier texts; one may be longer than the limit (a text
    // the program set). The validator takes it, so it still refuses the next key past the limit.
    void Restore(bool redo) {
        if (FEdit->isReadOnly())
            return;
        auto *validator = dynamic_cast<TAnsiValidator *>(const_cast<QValidator *>(FEdit->validator()));
        if (validator)
            validator->SetRestoring(true);
        redo ? FEdit->redo() : FEdit->undo();
        if (validator)
            validator->SetRestoring(false);
    }

    qsizetype RoomLeft(qsizetype freed) const {
        const Integer max = FMaxLength();
        return max > 0 ? std::max<qsizetype>(0, max - (FEdit->text().size() - freed)) : -1;
    }

    // How much of the text would go in place of `freed` characters.
    TPasteTaken Fitted(const QString &incoming, qsizetype freed) const {
        bool changed = false;
        const QString text = FitPastedText(incoming, RoomLeft(freed), true, changed);
        return TakenOfFitted(changed, !text.isEmpty());
    }

    // Puts the text in place of the selection, fitted to the box; the caret ends behind what went in.
    TPasteTaken Insert(const QString &incoming) {
        if (FEdit->isReadOnly())
            return TPasteTaken::Nothing;
        bool changed = false;
        const QString text = FitPastedText(incoming, RoomLeft(FEdit->selectedText().size()), true, changed);
        if (!text.isEmpty() || FEdit->hasSelectedText())
            FEdit->insert(text);
        if (changed)
            SignalRefusedInput(FEdit);
        return TakenOfFitted(changed, !text.isEmpty());
    }

    QLineEdit *FEdit;
    std::function<Integer()> FMaxLength;
    bool FHovering = false; // a hovering drag passed on to the line edit
};

} // namespace

void InstallLinePaste(QLineEdit *edit, std::function<Integer()> maxLength, QWidget *keyHolder) {
    auto *filter = new TLineInputFilter(edit, std::move(maxLength)); // owned by the edit
    edit->installEventFilter(filter);
    if (keyHolder)
        keyHolder->installEventFilter(filter);
}
