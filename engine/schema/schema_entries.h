// Recovered schema objects: the tables, views and triggers found in the master table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/schema/column_data.h"
#include "engine/schema/names.h"
#include "engine/recovery/recovered_object.h"

namespace engine {

// A table of the recovered schema; what recovery found of it lives in its object.
struct TableEntry {
  std::string name;
  int64_t rootPage = 0;
  std::string sql;
  std::vector<columndata> columns;
  bool withoutRowid = false;  // its rows live in an index b-tree keyed by the primary key
  ObjectId object = kNoObject;  // its recovered object in Schema::objects
};

struct ViewEntry {
  std::string name;
  std::string sql;
  ObjectId object = kNoObject;
};

struct TriggerEntry {
  std::string name;
  std::string tableName;  // the table the trigger belongs to
  std::string sql;
  ObjectId object = kNoObject;
};

// A master-table record of type "table" left out because no table SQLite creates
// could have its CREATE text; `reason` says why ("its CREATE text lists more than
// 32767 columns"), for the log.
struct RefusedTable {
  std::string name;
  std::string reason;
};

// What the scans of the master table recovered, in the order found. The counts
// leave the "(deleted)" companions out.
struct Schema {
  std::vector<TableEntry> tableList;
  std::vector<ViewEntry> viewList;
  std::vector<TriggerEntry> triggerList;
  std::vector<RefusedTable> refusedTableList;
  int32_t tableCount = 0;
  int32_t viewCount = 0;
  int32_t triggerCount = 0;
  // Every recovered object, by identity (each entry above names its own).
  std::vector<RecoveredObject> objects;

  const RecoveredObject& ObjectOf(const TableEntry& e) const { return objects[e.object]; }
  RecoveredObject& ObjectOf(const TableEntry& e) { return objects[e.object]; }
  // Gives `entry` a new object of `kind`, named as the entry.
  RecoveredObject& AddObject(TableEntry& entry, ObjectKind kind, RowOrigin origin);
};

}  // namespace engine
