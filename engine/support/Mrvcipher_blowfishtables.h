// The published initial tables of Blowfish (digits of pi), copied into every key schedule.
#pragma once

#include "Rtltypes.h"

extern const Cardinal BlowfishInitialP[18];
extern const Cardinal BlowfishInitialS[4][256];
