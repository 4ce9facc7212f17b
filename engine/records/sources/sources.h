// The sources of deleted records, each one object of the program.
#pragma once

#include <vector>

#include "engine/records/sources/row_source.h"

namespace engine {

#define KESTRUN_DELETED_SOURCE(name) const RowSource& name();
#include "engine/records/sources/source_list.h"
#undef KESTRUN_DELETED_SOURCE

// Every source of deleted records, in reading order.
const std::vector<const RowSource*>& DeletedRecordSources();

}  // namespace engine
