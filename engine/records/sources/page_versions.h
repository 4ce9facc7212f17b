// Older versions of pages, kept by the write-ahead log or the rollback journal:
// read as pages the table's tree no longer holds.
#pragma once

#include "engine/records/sources/row_source.h"

namespace engine {

// Carves the versions the journal (`journal`) or the log kept, in their order.
void CarveOldVersions(SourceContext& context, RowSink& sink, const RowSource& source, bool journal);
// How many such versions there are.
uint64_t CountOldVersions(const SourceContext& context, bool journal);

}  // namespace engine
