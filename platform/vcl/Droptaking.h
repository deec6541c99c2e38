// How much of a paste or a drop a box took, and what a drop then tells the program it was dragged
// from: a source deletes its text after a reported move, so it learns of a move only when the whole
// text went in, and of nothing at all when the box refused the drop. A program the text is dragged
// from may act on the box's answer while the drag hovers (an X11 source takes the last one as the
// drop's outcome), and the button may be let go over another box before that program learns the
// answer there: a box answers a hovering drag from another program with a copy at most, and with a
// refusal where a drop would take nothing. A move is told only by the drop, judged where it landed.
#pragma once

#include "Vcltypes.h"

class QDropEvent;
class QString;
class QWidget;

enum class TPasteTaken {
    Nothing, // refused whole, or the box's rule left nothing of it
    Part,    // some characters were left out or cut
    Whole,   // the text went in (in the box's own form: an amount with its point, say)
};

// What a paste fitted to a box took: `changed` when something was cut or left out, `anyIn` when at
// least one character went in.
inline TPasteTaken TakenOfFitted(bool changed, bool anyIn) {
    return !changed ? TPasteTaken::Whole : anyIn ? TPasteTaken::Part : TPasteTaken::Nothing;
}

// Reports the drop of `text` to its source: ignored when the box took nothing (or the text could not
// be read); a copy when it took a part, so the source keeps its text (ignored when the source offers
// no copy); else the drop's own action.
void ReportDrop(QDropEvent *event, const QString &text, TPasteTaken taken);

// Answers a drag hovering over a box (entering or moving): a drop that would take nothing is refused
// at once; otherwise the event goes on to `widget` (past the box's own filter, which `passing` tells
// to stand aside), so it shows where the text would go in, and the answer then says what the drop
// would take, a whole text from another program as a copy (ignored when that program offers no copy).
// A text from another program that cannot be read while it hovers is offered a copy: the drop judges.
void AnswerDragOver(QDropEvent *event, const QString &text, TPasteTaken taken, QWidget *widget,
                    bool &passing);

// Offers the text a box would hold to its paste handler; true when it is taken (`text` then as the
// handler left it). Without `apply` the handler only judges and nothing is shown (an exception counts
// as a refusal); with it, an exception is shown as a user event's is, and a refusal marks `box` (and
// runs `refused`, to say why, unless the handler raised).
bool OfferPaste(const TPasteEvent &judge, const TNotifyEvent &refused, TObject *sender, QWidget *box,
                AnsiString &text, bool apply);
