// Filling a record tree from an index: the days that hold records, with their records.
#pragma once

#include "common/record_db.h"
#include "common/record_tree_sink.h"

// Clears the tree, then adds every day that holds records ("%04d-%02d-%02d", in date order) and
// under it each record's local start time "%H:%M:%S" with its event flag, in start order.
void FillTree(const CRecordDB& index, IRecordTreeSink& sink);
