// Drags on the virtual X screen (Virtualscreen.h) with real pointer events (the XTest extension), as
// a user's hand makes them: Qt's X11 drag runs as it does on a desktop, so what a program the text
// is dragged from is told can be seen. Every wait is bounded; a drag that does not come about in
// time fails the test.
#pragma once

#include <QPoint>
#include <QString>
#include <Qt>

class QWidget;

// Drags `text` from a second program (the test helper that drags as a text editor does: copy or
// move offered, move proposed) onto the point `at` of `target` and drops it there. Returns what
// that program was told (Qt::IgnoreAction also when the drag failed, which fails the test).
Qt::DropAction DragFromOtherProgram(const QString &text, QWidget *target, const QPoint &at);

// Drags `text` from that program over `hovered` until that program has been given an answer other
// than a refusal there, then onto the point `at` of `target`, and lets go at once (as a quick hand
// does): that program has no time to learn this program's answer to the place it was let go.
// Returns what that program was told.
Qt::DropAction DragFromOtherProgramLettingGoAtOnce(const QString &text, QWidget *hovered, QWidget *target,
                                                   const QPoint &at);

// What a second program with two windows, one taking a drop as a move and one refusing every drag
// (the test helper vcl_drop_target), made of a drag of this program's text.
struct TDragOut {
    bool Done = false; // the drag came about in time (a failure fails the test)
    QString Taken;     // what the window that takes received; empty when nothing
};

// Presses the left button at `from` of `source`, on a selected text, and drags it out of this program
// over that program's window that takes a move until that window has answered, then onto its window
// that refuses, and lets go there: at once (`atOnce`, before its refusal can reach this program) or
// once it has answered.
TDragOut DragOutOverATakerOntoARefuser(QWidget *source, const QPoint &from, bool atOnce);
// The same onto that program's window that takes a move, let go once it has answered.
TDragOut DragOutOntoATaker(QWidget *source, const QPoint &from);

// Presses the left button at `from` of `widget`, drags to `to` and releases it there (a drag of the
// widget's own selected text); false, failing the test, when the drop did not come about in time.
bool DragWithin(QWidget *widget, const QPoint &from, const QPoint &to);
