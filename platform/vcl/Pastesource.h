// Where a paste takes its text: the clipboard (Ctrl+V, Shift+Insert, the context menu's "Paste") or
// the primary selection (a middle-click, on desktops that keep one, as X11 does). Every box reads
// them here, so a middle-click goes through the box's paste rule as Ctrl+V does.
#pragma once

#include <QString>
#include <functional>

QString ClipboardText();
// A null string where the desktop keeps no primary selection: a middle-click then pastes nothing.
QString PrimarySelectionText();

using TSelectionSource = std::function<QString()>;
// Replaces where PrimarySelectionText reads (a test's selection: the offscreen platform keeps none);
// an empty function reads the desktop's again. Returns the source it replaced.
TSelectionSource SetPrimarySelectionSource(TSelectionSource source);
