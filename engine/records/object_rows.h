// Which rows make a recovered table and in which order: the one reader behind the
// preview, the save and every other consumer of rows, each with its own sink.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/reader/database.h"
#include "engine/reader/work.h"
#include "engine/records/live_records.h"
#include "engine/records/row_sink.h"
#include "engine/records/sources/carve_counts.h"
#include "engine/schema/schema_entries.h"

namespace engine {

enum class RowOrder {
  // The leaf pages in the order they lie in the file, those found outside the
  // table's tree among them (the grid's order).
  ByPage,
  // The pages of the table's own tree first, then those found outside it, each in
  // file order (the save's order, which counts the outside ones apart).
  OwnTreeFirst,
};

struct RowRead {
  // For carved rows: start the bar with the number of pages to carve (else the
  // caller's bar runs).
  bool startCarveBar = false;
  // For carved rows: counts by source (may be null).
  CarveCounts* carved = nullptr;
};

// The pages an object's live rows are read from, in reading order.
struct RowPlan {
  bool carved = false;       // the rows are carved (a companion): no pages listed
  bool indexTree = false;    // a table without rowid: `own` is its root, read as a tree
  std::vector<uint64_t> own;      // its tree's pages (ByPage: every page)
  std::vector<uint64_t> outside;  // pages outside its tree (OwnTreeFirst, or an index tree)
  bool Empty() const { return !carved && own.empty() && outside.empty(); }
};

struct RowsRead {
  uint64_t rows = 0;     // live records read (cells; a lost-and-found table's own records)
  uint64_t outside = 0;  // of them, those from pages outside the table's tree
};

// Which pages make `entry`'s rows, in the order `order` reads them. A tree that was
// not attributed is walked here (the walk drives the bar).
RowPlan PlanObjectRows(const Database& db, const Schema& schema, const TableEntry& entry, RowOrder order,
                       Work& work);

// Hands every row of `entry`'s object to `sink` as `plan` says: its live records, or
// for a companion its carved deleted records. Thread: the worker's; ends early on a
// stop.
RowsRead ReadObjectRows(const Database& db, const Schema& schema, const TableEntry& entry, const RowPlan& plan,
                        const RowRead& how, Work& work, LiveBar& bar, RowSink& sink);

}  // namespace engine
