// How much of a paste or a drop a box took, and what a drop then tells the program it was dragged
// from: a source deletes its text after a reported move, so it learns of a move only when the whole
// text went in, and of nothing at all when the box refused the drop.
#pragma once

class QDropEvent;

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

// Reports the drop to its source: ignored when the box took nothing; a copy when it took a part, so
// the source keeps its text (ignored when the source offers no copy); else the drop's own action.
void ReportDrop(QDropEvent *event, TPasteTaken taken);
