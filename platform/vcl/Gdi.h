// The GDI calls the print code makes on a canvas handle: mapping mode, window origin, graphics mode,
// world transform and device capabilities.
#pragma once

#include "Canvas.h"

using HDC = TCanvas *;
using BOOL = int;
using DWORD = Cardinal;

inline constexpr int MM_TEXT = 1;
inline constexpr int MM_LOMETRIC = 2;
inline constexpr int MM_HIMETRIC = 3;
inline constexpr int MM_LOENGLISH = 4;
inline constexpr int MM_HIENGLISH = 5;
inline constexpr int MM_TWIPS = 6;

inline constexpr int GM_COMPATIBLE = 1;
inline constexpr int GM_ADVANCED = 2;

inline constexpr DWORD MWT_IDENTITY = 1;
inline constexpr DWORD MWT_LEFTMULTIPLY = 2;
inline constexpr DWORD MWT_RIGHTMULTIPLY = 3;

inline constexpr int HORZSIZE = 4;
inline constexpr int VERTSIZE = 6;
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;
inline constexpr int PHYSICALWIDTH = 110;
inline constexpr int PHYSICALHEIGHT = 111;
inline constexpr int PHYSICALOFFSETX = 112;
inline constexpr int PHYSICALOFFSETY = 113;

struct XFORM {
    float eM11 = 1, eM12 = 0, eM21 = 0, eM22 = 1, eDx = 0, eDy = 0;
};

// Returns the previous mode, 0 for a mode not supported (isotropic and anisotropic).
int SetMapMode(HDC dc, int mode);
int GetMapMode(HDC dc);
BOOL GetWindowOrgEx(HDC dc, TPoint *origin);
BOOL SetWindowOrgEx(HDC dc, int x, int y, TPoint *old);
// GM_COMPATIBLE is refused (0) while the world transform is not the identity.
int SetGraphicsMode(HDC dc, int mode);
int GetGraphicsMode(HDC dc);
// Refused (0) outside GM_ADVANCED.
BOOL SetWorldTransform(HDC dc, const XFORM *xform);
BOOL GetWorldTransform(HDC dc, XFORM *xform);
BOOL ModifyWorldTransform(HDC dc, const XFORM *xform, DWORD mode);
int GetDeviceCaps(HDC dc, int index);
