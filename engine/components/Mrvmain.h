// The engine's dataset components (unit Mrvmain): sessions, database components, the dataset and
// table components, advanced definitions and the component-layer errors, in one include.
#pragma once

#include "Mrvmain_advdefs.h"
#include "Mrvmain_dataset.h"
#include "Mrvmain_errors.h"
#include "Mrvmain_sessions.h"
#include "Mrvmain_table.h"
