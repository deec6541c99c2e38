// The B-tree indexes of the storage engine (unit Mrvbtree): keys and key paths, pages and their
// controllers with splits and merges, the per-table page indexes and the record index.
#pragma once

#include "Mrvbtree_keys.h"
#include "Mrvbtree_pageindex.h"
#include "Mrvbtree_pages.h"
#include "Mrvbtree_recordindex.h"
#include "Mrvbtree_tree.h"
