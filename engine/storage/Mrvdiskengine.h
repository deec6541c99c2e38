// The disk engine's file layer in one include: database file, page manager, free-space maps,
// internal files, catalogue, session slots, table locks and the multi-user page validation.
#pragma once

#include "Mrvdiskengine_catalog.h"
#include "Mrvdiskengine_file.h"
#include "Mrvdiskengine_freespace.h"
#include "Mrvdiskengine_internalfiles.h"
#include "Mrvdiskengine_locks.h"
#include "Mrvdiskengine_pagemanager.h"
#include "Mrvdiskengine_pagescache.h"
#include "Mrvdiskengine_pagetypes.h"
#include "Mrvdiskengine_sessions.h"
