// Reading a recorded cell-grid page in the KT print tests: the characters drawn into a cell (by the
// clip rectangle the character rule gives), texts at a point, frames of a row.
#pragma once

#include <vector>

#include "Canvas.h"
#include "Cellgridprinter.h"

class TPageLog {
public:
    TPageLog(const std::vector<TCanvasOp> &page, const TCellGridLayout &layout)
        : FPage(page), FLayout(layout) {}

    Integer RowTop(Integer row) const { return FLayout.gridTop + row * FLayout.rowPitch; }
    Integer CellLeft(Integer cell) const { return FLayout.gridLeft + cell * FLayout.cellWidth; }

    // The character rule's draws whose clip rectangle is the character cell of (row, cell).
    std::vector<const TCanvasOp *> InCell(Integer row, Integer cell) const {
        std::vector<const TCanvasOp *> ops;
        for (const TCanvasOp &op : FPage)
            if (op.Kind == TCanvasOpKind::TextRect && op.Rect.Top == RowTop(row) &&
                op.Rect.Left == CellLeft(cell) + FLayout.textOffset)
                ops.push_back(&op);
        return ops;
    }
    // The characters drawn into cells first .. last of a row, a blank for an empty cell.
    AnsiString Cells(Integer row, Integer first, Integer last) const {
        AnsiString text;
        for (Integer cell = first; cell <= last; ++cell) {
            auto ops = InCell(row, cell);
            text += ops.empty() ? AnsiString(" ") : ops.back()->Text;
        }
        return text;
    }
    // TextOut calls with their top-left corner at (x, y).
    std::vector<const TCanvasOp *> TextsAt(Integer x, Integer y) const {
        std::vector<const TCanvasOp *> ops;
        for (const TCanvasOp &op : FPage)
            if (op.Kind == TCanvasOpKind::TextOut && op.From.x == x && op.From.y == y)
                ops.push_back(&op);
        return ops;
    }
    std::vector<const TCanvasOp *> Of(TCanvasOpKind kind) const {
        std::vector<const TCanvasOp *> ops;
        for (const TCanvasOp &op : FPage)
            if (op.Kind == kind)
                ops.push_back(&op);
        return ops;
    }
    bool HasRectangle(Integer left, Integer top, Integer right, Integer bottom) const {
        for (const TCanvasOp *op : Of(TCanvasOpKind::Rectangle))
            if (op->Rect.Left == left && op->Rect.Top == top && op->Rect.Right == right &&
                op->Rect.Bottom == bottom)
                return true;
        return false;
    }
    // The cells of a row that have a frame box.
    std::vector<Integer> FramedCells(Integer row) const {
        std::vector<Integer> cells;
        for (const TCanvasOp *op : Of(TCanvasOpKind::Rectangle))
            if (op->Rect.Top == RowTop(row) + FLayout.frameOffset &&
                op->Rect.Right - op->Rect.Left == FLayout.cellWidth)
                cells.push_back((op->Rect.Left - FLayout.gridLeft) / FLayout.cellWidth);
        return cells;
    }
    // Index of the first op of a kind, or -1.
    int IndexOf(TCanvasOpKind kind) const {
        for (std::size_t i = 0; i < FPage.size(); ++i)
            if (FPage[i].Kind == kind)
                return static_cast<int>(i);
        return -1;
    }

private:
    const std::vector<TCanvasOp> &FPage;
    TCellGridLayout FLayout;
};

// Cells first .. last without the listed ones.
inline std::vector<Integer> CellRange(Integer first, Integer last,
                                      std::initializer_list<Integer> except = {}) {
    std::vector<Integer> cells;
    for (Integer cell = first; cell <= last; ++cell)
        if (std::find(except.begin(), except.end(), cell) == except.end())
            cells.push_back(cell);
    return cells;
}
