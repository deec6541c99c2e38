// What a drop reports to its source (Droptaking.h).
#include "Droptaking.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QWidget>

#include "Application.h"
#include "Controls.h"

namespace {

// Tells the drag's source what the box takes: ignored for nothing, a copy for a part (ignored when
// the source offers no copy), else the drag's own action.
void Answer(QDropEvent *event, TPasteTaken taken) {
    if (taken == TPasteTaken::Whole) {
        event->acceptProposedAction();
    } else if (taken == TPasteTaken::Part && (event->possibleActions() & Qt::CopyAction)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
    }
}

} // namespace

void ReportDrop(QDropEvent *event, const QString &text, TPasteTaken taken) {
    // A text that could not be read brought nothing, whatever the box made of no text.
    Answer(event, text.isEmpty() ? TPasteTaken::Nothing : taken);
}

void AnswerDragOver(QDropEvent *event, const QString &text, TPasteTaken taken, QWidget *widget,
                    bool &passing) {
    // Another program's drag may take this answer as the drop's outcome although the button is let go
    // elsewhere, before the answer to that place reaches it: a hovering text is offered a copy at most.
    // That program may also have let go already and no longer give the text to the hovering: the
    // drop, which reads it again, judges it.
    const bool fromOtherProgram = event->source() == nullptr;
    if (fromOtherProgram && (taken == TPasteTaken::Whole || text.isEmpty()))
        taken = TPasteTaken::Part;
    if (taken != TPasteTaken::Nothing) {
        struct TStandAside {
            bool &Passing;
            ~TStandAside() { Passing = false; }
        } standAside{passing};
        passing = true;
        QCoreApplication::sendEvent(widget, event);
    }
    Answer(event, taken);
}

bool OfferPaste(const TPasteEvent &judge, const TNotifyEvent &refused, TObject *sender, QWidget *box,
                AnsiString &text, bool apply) {
    bool accept = true;
    if (!apply) {
        try {
            judge(sender, text, accept);
        } catch (...) {
            return false; // asked while a drag hovers: a drop there shows the error
        }
        return accept;
    }
    const bool judged = Application->RunUserEvent([&] { judge(sender, text, accept); });
    if (judged && accept)
        return true;
    SignalRefusedInput(box);
    if (judged && refused)
        Application->RunUserEvent([&] { refused(sender); });
    return false;
}
