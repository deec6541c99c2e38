// Internal to the window layer: a text alignment of the program as Qt's flags (always centred
// vertically), shared by the label and the grid.
#pragma once

#include <Qt>

#include "Dbcommon.h"

inline Qt::Alignment QtAlignmentOf(TAlignment alignment) {
    switch (alignment) {
    case taRightJustify:
        return Qt::AlignRight | Qt::AlignVCenter;
    case taCenter:
        return Qt::AlignHCenter | Qt::AlignVCenter;
    default:
        return Qt::AlignLeft | Qt::AlignVCenter;
    }
}
