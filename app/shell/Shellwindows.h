// The document windows that are part of this build. A window counts once its unit's source is in
// the program's library (the build defines IVELDA_HAVE_FORM<n>) and its header is found; every
// other window stays null, and the launcher's button for it is disabled. Include only from .cpp files.
#pragma once

#if defined(IVELDA_HAVE_FORM1) && __has_include("Unit1.h")
#include "Unit1.h"
#define IVELDA_WINDOW1 1
#else
#define IVELDA_WINDOW1 0
#endif
#if defined(IVELDA_HAVE_FORM2) && __has_include("Unit2.h")
#include "Unit2.h"
#define IVELDA_WINDOW2 1
#else
#define IVELDA_WINDOW2 0
#endif
#if defined(IVELDA_HAVE_FORM4) && __has_include("Unit4.h")
#include "Unit4.h"
#define IVELDA_WINDOW4 1
#else
#define IVELDA_WINDOW4 0
#endif
#if defined(IVELDA_HAVE_FORM5) && __has_include("Unit5.h")
#include "Unit5.h"
#define IVELDA_WINDOW5 1
#else
#define IVELDA_WINDOW5 0
#endif
#if defined(IVELDA_HAVE_FORM6) && __has_include("Unit6.h")
#include "Unit6.h"
#define IVELDA_WINDOW6 1
#else
#define IVELDA_WINDOW6 0
#endif
#if defined(IVELDA_HAVE_FORM7) && __has_include("Unit7.h")
#include "Unit7.h"
#define IVELDA_WINDOW7 1
#else
#define IVELDA_WINDOW7 0
#endif
#if defined(IVELDA_HAVE_FORM8) && __has_include("Unit8.h")
#include "Unit8.h"
#define IVELDA_WINDOW8 1
#else
#define IVELDA_WINDOW8 0
#endif
#if defined(IVELDA_HAVE_FORM9) && __has_include("Unit9.h")
#include "Unit9.h"
#define IVELDA_WINDOW9 1
#else
#define IVELDA_WINDOW9 0
#endif
#if defined(IVELDA_HAVE_FORM11) && __has_include("Unit11.h")
#include "Unit11.h"
#define IVELDA_WINDOW11 1
#else
#define IVELDA_WINDOW11 0
#endif
#if defined(IVELDA_HAVE_FORM12) && __has_include("Unit12.h")
#include "Unit12.h"
#define IVELDA_WINDOW12 1
#else
#define IVELDA_WINDOW12 0
#endif
