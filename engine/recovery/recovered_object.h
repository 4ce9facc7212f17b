// What recovery found, kept apart from what the master table says: one recovered
// object per leaf of the object tree, with an identity, a kind, its names and the
// pages its rows rest on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

// An object's identity: its index in the run's object list, stable for the run.
using ObjectId = uint32_t;
inline constexpr ObjectId kNoObject = UINT32_MAX;

enum class ObjectKind : uint8_t {
  Table,           // a table the master table names
  DeletedRecords,  // the deleted records of a table ("NAME(deleted)")
  DroppedTable,    // a table dropped from the database, found by its master row in free space
  LostAndFound,    // records no table took ("lost_and_found_N")
  View,
  Trigger,
};

// How a table's rows are read: from live cells, or carved out of freed space.
enum class RowOrigin : uint8_t { Live, Carved };

// Where a table's rows lie, once the file's pages were attributed (tables with
// rowid): the leaf pages whose rows are the table's, ascending; those of them
// outside its own tree; stray pages it freed, whose rows are deleted ones; for a
// dropped table (or the companion of a live table of its name and columns) the
// freed pages of the dropped tree.
struct PageEvidence {
  bool attributed = false;
  std::vector<uint64_t> leafPages;
  std::vector<uint64_t> outsidePages;
  std::vector<uint64_t> strayFreedPages;
  std::vector<uint64_t> droppedPages;
};

struct RecoveredObject {
  ObjectId id = kNoObject;
  ObjectKind kind = ObjectKind::Table;
  RowOrigin origin = RowOrigin::Live;
  std::string displayName;  // the tree's text: "t", "t(deleted)", "lost_and_found_3"
  // The output table its rows go into, when it has one of its own (a companion
  // read as a live table has none).
  std::string outputName;
  bool hasOutputTable = true;
  // A lost-and-found table's rows are the records of this many values on its pages.
  size_t valueCount = 0;
  PageEvidence pages;

  bool IsTable() const { return kind != ObjectKind::View && kind != ObjectKind::Trigger; }
  // A companion of deleted records, a dropped table's included: listed after tables
  // and saved when deleted records are.
  bool IsCompanion() const { return kind == ObjectKind::DeletedRecords || kind == ObjectKind::DroppedTable; }
};

}  // namespace engine
