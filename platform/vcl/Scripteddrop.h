// For tests: text dragged from another program and dropped on a window, delivered as the window
// delivers a drag (the offscreen platform has no drag and drop of its own): to the widget under the
// mouse that takes drops, else to its nearest parent that does; the drop follows only when that
// widget accepted the drag on entering and moving.
#pragma once

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

// What a drop came to: whether a widget took the drag, what its hovering was answered (another
// program may act on that answer alone) and what the drop told the program the text was dragged from
// (Qt::IgnoreAction when the drop was refused; a move lets that program delete it).
struct TDropReport {
    bool DragTaken = false;
    Qt::DropAction Hovered = Qt::IgnoreAction;
    Qt::DropAction Reported = Qt::IgnoreAction;
};

// Drops `text` at the point `at` of `widget`, dragged as a copy or, with Qt::MoveAction, as a move
// (Shift held over a source that offers both, as a text editor's selection does).
inline TDropReport DropTextReporting(QWidget *widget, const QPoint &at, const QString &text,
                                     Qt::DropAction drag = Qt::CopyAction) {
    QWidget *window = widget->window();
    const QPoint inWindow = widget->mapTo(window, at);
    QWidget *target = window->childAt(inWindow);
    if (!target)
        target = window;
    while (!target->isWindow() && !target->acceptDrops())
        target = target->parentWidget();
    if (!target->acceptDrops())
        return {};
    const QPoint local = target->mapFrom(window, inWindow);
    const bool move = drag == Qt::MoveAction;
    const Qt::DropActions offered = move ? Qt::CopyAction | Qt::MoveAction : Qt::CopyAction;
    const Qt::KeyboardModifiers keys = move ? Qt::ShiftModifier : Qt::NoModifier;
    QMimeData data;
    data.setText(text);
    QDragEnterEvent enter(local, offered, &data, Qt::LeftButton, keys);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return {};
    QDragMoveEvent over(local, offered, &data, Qt::LeftButton, keys);
    over.setAccepted(true); // as the window passes on the entering's answer
    QApplication::sendEvent(target, &over);
    if (!over.isAccepted()) {
        QDragLeaveEvent leave;
        QApplication::sendEvent(target, &leave);
        return {};
    }
    QDropEvent drop(local, offered, &data, Qt::LeftButton, keys);
    QApplication::sendEvent(target, &drop);
    return {true, over.dropAction(), drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction};
}

// What a box answers a drag from another program hovering over it when a drop there reports
// `reported`: never a move, since that program may take the answer as the drop's outcome although
// the button is let go elsewhere (Droptaking.h); the drags here offer a copy.
inline Qt::DropAction HoveringAnswerTo(Qt::DropAction reported) {
    return reported == Qt::MoveAction ? Qt::CopyAction : reported;
}

// Drops `text` as a copy; false when no widget there took the drag.
inline bool DropText(QWidget *widget, const QPoint &at, const QString &text) {
    return DropTextReporting(widget, at, text).DragTaken;
}
