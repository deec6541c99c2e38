// What a drop reports to its source (Droptaking.h).
#include "Droptaking.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QWidget>

#include "Application.h"
#include "Controls.h"

void ReportDrop(QDropEvent *event, TPasteTaken taken) {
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

void AnswerDragOver(QDropEvent *event, TPasteTaken taken, QWidget *widget, bool &passing) {
    if (taken != TPasteTaken::Nothing) {
        struct TStandAside {
            bool &Passing;
            ~TStandAside() { Passing = false; }
        } standAside{passing};
        passing = true;
        QCoreApplication::sendEvent(widget, event);
    }
    ReportDrop(event, taken);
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
