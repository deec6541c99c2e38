// What a drop reports to its source (Droptaking.h).
#include "Droptaking.h"

#include <QDropEvent>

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
