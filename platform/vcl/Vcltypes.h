// Shared vocabulary of the window layer: points and rectangles, colours, shift states, key codes,
// short-cuts, modal results and the event signatures the windows assign their handlers to.
#pragma once

#include <functional>

#include "Dbcommon.h"
#include "Rtltypes.h"

struct TPoint {
    Integer x = 0;
    Integer y = 0;
    friend bool operator==(const TPoint &, const TPoint &) = default;
};

// Left, Top, Right, Bottom as given: in y-up mappings Bottom may be below Top, and reversed corners
// carry meaning (a mirrored StretchDraw), so nothing here normalises a rectangle.
struct TRect {
    Integer Left = 0;
    Integer Top = 0;
    Integer Right = 0;
    Integer Bottom = 0;
    Integer Width() const { return Right - Left; }
    Integer Height() const { return Bottom - Top; }
    friend bool operator==(const TRect &, const TRect &) = default;
};

inline TRect Rect(Integer left, Integer top, Integer right, Integer bottom) {
    return TRect{left, top, right, bottom};
}

// 0x00BBGGRR as the platform stores colours.
using TColor = Integer;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clBtnFace = static_cast<TColor>(0x80000000 | 15); // system colour
inline constexpr TColor clWindow = static_cast<TColor>(0x80000000 | 5);

enum TShiftStateItem : Byte { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using TShiftState = TEnumSet<TShiftStateItem>;

enum TFontStyle : Byte { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TEnumSet<TFontStyle>;

// Virtual key codes as the key-down and key-up handlers see them.
inline constexpr Word VK_BACK = 0x08;
inline constexpr Word VK_TAB = 0x09;
inline constexpr Word VK_RETURN = 0x0D;
inline constexpr Word VK_SHIFT = 0x10;
inline constexpr Word VK_CONTROL = 0x11;
inline constexpr Word VK_MENU = 0x12;
inline constexpr Word VK_ESCAPE = 0x1B;
inline constexpr Word VK_SPACE = 0x20;
inline constexpr Word VK_PRIOR = 0x21;
inline constexpr Word VK_NEXT = 0x22;
inline constexpr Word VK_END = 0x23;
inline constexpr Word VK_HOME = 0x24;
inline constexpr Word VK_LEFT = 0x25;
inline constexpr Word VK_UP = 0x26;
inline constexpr Word VK_RIGHT = 0x27;
inline constexpr Word VK_DOWN = 0x28;
inline constexpr Word VK_INSERT = 0x2D;
inline constexpr Word VK_DELETE = 0x2E;
inline constexpr Word VK_F1 = 0x70;

// A short-cut is a key code with the platform's modifier bits.
using TShortCut = Word;
inline constexpr TShortCut scShift = 0x2000;
inline constexpr TShortCut scCtrl = 0x4000;
inline constexpr TShortCut scAlt = 0x8000;
inline constexpr TShortCut scNone = 0;
TShortCut ShortCut(Word key, TShiftState shift);

using TModalResult = Integer;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = 1;
inline constexpr TModalResult mrCancel = 2;
inline constexpr TModalResult mrAbort = 3;
inline constexpr TModalResult mrRetry = 4;
inline constexpr TModalResult mrIgnore = 5;
inline constexpr TModalResult mrYes = 6;
inline constexpr TModalResult mrNo = 7;

enum TCloseAction : Byte { caNone, caHide, caFree, caMinimize };
enum TWindowState : Byte { wsNormal, wsMinimized, wsMaximized };
enum TFormStyle : Byte { fsNormal, fsStayOnTop };
enum TFormBorderStyle : Byte { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TBorderIcon : Byte { biSystemMenu, biMinimize, biMaximize, biHelp };
using TBorderIcons = TEnumSet<TBorderIcon>;
enum TEditCharCase : Byte { ecNormal, ecUpperCase, ecLowerCase };
enum TCheckBoxState : Byte { cbUnchecked, cbChecked, cbGrayed };

// Same type as the dataset layer's alias, so both headers may be included together.
using TNotifyEvent = std::function<void(TObject *sender)>;
// A method of an object as an event handler (forms bind their own methods to their controls).
template <class T> TNotifyEvent MethodEvent(T *object, void (T::*method)(TObject *)) {
    return [object, method](TObject *sender) { (object->*method)(sender); };
}
// Key is a Windows-1250 character; setting it to 0 rejects the key.
using TKeyPressEvent = std::function<void(TObject *sender, char &key)>;
// Key is a virtual key code; setting it to 0 swallows the key.
using TKeyEvent = std::function<void(TObject *sender, Word &key, TShiftState shift)>;
using TCloseEvent = std::function<void(TObject *sender, TCloseAction &action)>;
// A paste offered as the whole text the box would hold after it: the handler may rewrite the text, or
// refuse the paste by clearing accept; the box then changes nothing. The handler only judges, showing
// nothing (a drag hovering over the box asks it what a drop would take); the box's OnPasteRefused
// tells the user why a paste was refused. The
// pasted text comes as it came: a character the code page lacks stands as '?', so a handler that
// reads numbers refuses it, never reads the number that would be left without it.
using TPasteEvent = std::function<void(TObject *sender, AnsiString &text, bool &accept)>;
// A typed key offered as the text the box would hold after it; clearing accept refuses the key.
using TTypedTextEvent = std::function<void(TObject *sender, const AnsiString &text, bool &accept)>;
