// The table engine core (unit Mrvbaseengine): table metadata streams, the cursor and session
// interface, the base managers and index base, table data with record bitmaps and database data.
// Engine variants (disk, in-memory, temporary) and the B-tree indexes build on these classes.
#pragma once

#include "Mrvbaseengine_cursor.h"
#include "Mrvbaseengine_database.h"
#include "Mrvbaseengine_managers.h"
#include "Mrvbaseengine_metastream.h"
#include "Mrvbaseengine_tabledata.h"
#include "Mrvbaseengine_types.h"
