// A box's own selected text dragged out of it, as a text editor drags its selection: a copy or a move
// offered, a move proposed (a copy only from a read-only box). The box deletes the dragged text only
// after a move that a drop in this program answered, which is that drop's own answer. Another
// program's answer cannot be told from a stale one: an X11 drag takes the last answer it heard while
// hovering as the drop's outcome, and the button may be let go over another window before that
// window has answered. So to another program the drag is a copy: the box keeps its text whatever it
// was told.
#pragma once

#include <QString>
#include <functional>

class QObject;
class QWidget;

// Drags `text` from `source` until the button is let go. True when the box must take the dragged
// text out: a drop in this program answered a move, on a widget for which `ownDrop` is false (a box's
// drop on itself moves the text there itself).
bool DragOwnText(QWidget *source, const QString &text, bool offerMove,
                 const std::function<bool(const QObject *)> &ownDrop);
