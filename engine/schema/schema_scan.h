// The scans of the master table's leaf pages for tables, views and triggers. Each
// returns what it found, in page and cell order, and ends early on a stop request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/reader/database.h"
#include "engine/reader/work.h"
#include "engine/schema/schema_entries.h"

namespace engine {

// Appends to `schema` the records of type "table" whose CREATE text gives at least
// one column, each name once, each with its recovered object; a table whose tree
// holds freed space is followed by its "(deleted)" companion. `tableCount` counts
// the tables, not the companions. Drives a bar of 20 steps per master leaf page. A
// table whose CREATE text no table SQLite creates could have is left out and named
// in `refusedTableList` with the reason.
void ScanTables(const Database& db, Work& work, Schema& schema);

// Records of type "view", each name once.
void ScanViews(const Database& db, Work& work, Schema& schema);

// Records of type "trigger", each name once, with the table each belongs to.
void ScanTriggers(const Database& db, Work& work, Schema& schema);

// An index of the master table: its tree's root and the number of values an entry
// of it holds (its columns and the rowid); 0 when the CREATE text is missing (an
// index SQLite made for a UNIQUE or PRIMARY KEY constraint).
struct IndexRoot {
  uint64_t root = 0;
  size_t values = 0;
};

// Records of type "index" with a root page.
std::vector<IndexRoot> ScanIndexRoots(const Database& db, Work& work);

// The number of indexed columns a CREATE INDEX text lists in its parentheses
// after ON, or 0 when it lists none.
size_t IndexColumnCount(std::string_view createSql);

}  // namespace engine
