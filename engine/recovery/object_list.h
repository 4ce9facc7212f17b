// Building the run's recovered objects: each table entry gets its object, and a
// table's companion of deleted records follows it in the table list.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/schema/schema_entries.h"

namespace engine {

// How the rows of a table named `name` are read: every name ending in "(deleted)"
// but "CalendarCache(deleted)" stands for carved records.
RowOrigin OriginOfName(std::string_view name);

// Gives a view or trigger named `name` its object.
ObjectId AddNamedObject(Schema& schema, const std::string& name, ObjectKind kind);

// Inserts the "(deleted)" companion of table `table` of the schema's list right
// after it.
void InsertCompanion(Schema& schema, size_t table);

// Whether the entry right after `table` in the list is a companion.
bool HasCompanion(const Schema& schema, size_t table);

}  // namespace engine
