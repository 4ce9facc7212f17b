// The table of the repaired database that receives a table's deleted records.
#pragma once

#include <string>

#include "engine/schema/schema_entries.h"

namespace engine {

// "<name>_deleted" for the companion "<name>(deleted)".
std::string DeletedTableName(const std::string& companionName);

// The CREATE TABLE statement of table `tableName` for the records of companion
// `entry`: its columns by name, each with its declared type when that is plain
// words or one quoted name. Empty for an entry without columns, which gets no such
// table. Without a name, the table is DeletedTableName of the entry's.
std::string BuildDeletedTableDdl(const TableEntry& entry, const std::string& tableName);
std::string BuildDeletedTableDdl(const TableEntry& entry);

}  // namespace engine
