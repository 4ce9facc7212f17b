// The shared state of one carving run over one table: the pages to read, the live
// rows' fingerprints, what was handed on already, the rival tables a freed page may
// belong to. The sources of deleted records read through it.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/reader/btree_page.h"
#include "engine/reader/database.h"
#include "engine/reader/leaf_cell.h"
#include "engine/reader/overflow_claims.h"
#include "engine/reader/work.h"
#include "engine/records/record_carver.h"
#include "engine/records/row_hash.h"
#include "engine/records/row_sink.h"
#include "engine/records/sources/carve_counts.h"
#include "engine/records/table_row.h"
#include "engine/schema/schema_entries.h"

namespace engine {

// Lifetime: one call of CarveDeletedRecords; `db`, `schema`, `entry` and `work`
// outlive it. Thread: the worker's.
class CarveRun {
 public:
  // Lists the pages the run reads (no record is read yet).
  CarveRun(const Database& db, const Schema& schema, const TableEntry& entry, Work& work, CarveCounts* counts);
  // False when the table has no stored columns or no file is open: nothing to carve.
  bool Carvable() const { return columns_ != 0 && db_.IsOpen(); }
  // Reads the live rows' fingerprints and sets the carver up from them. Once,
  // after the bar was started.
  void Prepare();

  const Database& Db() const { return db_; }
  Work& Progress() const { return work_; }
  bool IndexTree() const { return indexTree_; }
  const TableRowShape& Shape() const { return shape_; }
  size_t Columns() const { return columns_; }
  // The table's own leaf pages in tree order (or all its index pages), and its
  // interior pages.
  const std::vector<uint64_t>& OwnLeaves() const { return ownLeavesInOrder_; }
  const std::vector<uint64_t>& Interiors() const { return interiors_; }
  // Freed table leaves that may be the table's (freelist leaves and stray pages it
  // freed, the dropped table's own pages left out), and the freelist's trunks.
  const std::vector<uint64_t>& FreedLeaves() const { return freedLeaves_; }
  const std::vector<uint64_t>& Trunks() const { return trunks_; }
  // Versions of pages a newer one replaced, in the log's, then the journal's order.
  const std::vector<PageImage>& Images() const { return images_; }
  const std::vector<uint64_t>& DroppedPages() const { return schema_.ObjectOf(entry_).pages.droppedPages; }
  bool OwnsPage(uint64_t pageNumber) const;

  // A scratch page for the sources; its contents last until the next read.
  std::vector<uint8_t>& Page() { return page_; }
  const RecordCarver& Carver() const { return *carver_; }

  // Carves the free space of the page in Page().
  void CarvePage(uint64_t pageNumber, const BtreePageHeader& h, std::vector<CarvedRecord>& found);
  // The rows of the page in Page() that is not part of the table's tree now (a
  // freed page, an old version): its cells, and what its freed space holds. A page
  // of another table is left alone, unless `ours` says whose it is.
  void CarveOldPage(uint64_t pageNumber, const BtreePageHeader& h, bool ours, const RowSource& source,
                    RowSink& sink);
  // Whether `records`, found on page `pageNumber`, fit this table better than any
  // rival; `holdsCopy`: the page holds a copy of one of the table's rows.
  bool FitsBest(const std::vector<std::vector<RecordValue>>& records, bool holdsCopy, uint64_t pageNumber);
  // Reads a cell for a page that is not the table's own tree; past the run's
  // allowance each overflow page serves one chain.
  bool ReadTableCell(const uint8_t* page, uint32_t at, LeafCell* cell);

  // Hands each record on once, and never when it is a live row's old copy; an older
  // version cut by a newer cell waits in CutRecords() unless `source` is where such
  // records are handed on (`givesCut`).
  void Emit(std::vector<CarvedRecord>& records, const RowSource& source, RowSink& sink, bool givesCut = false);
  // The older versions cut by a newer cell, kept back so far.
  std::vector<CarvedRecord>& CutRecords() { return cut_; }
  // An older version whose known values are too few to tell it.
  bool TooFewToTell(const CarvedRecord& record) const;

 private:
  RowHash Key(std::vector<Value>& values, bool rowidKnown, int64_t rowid) const;
  RowHash Lead(const std::vector<Value>& values, size_t count);
  size_t KnownCount(const std::vector<Value>& values) const;
  bool Beats(const std::vector<std::vector<RecordValue>>& records, bool aliasBonus) const;
  const std::vector<uint64_t>& LeavesOf(const TableEntry& other);
  bool ReadCell(const BtreePageHeader& h, uint32_t at, OverflowClaims* claims);

  const Database& db_;
  const Schema& schema_;
  const TableEntry& entry_;
  Work& work_;
  CarveCounts* counts_;
  const TableRowShape shape_;
  const size_t columns_;
  // A table without rowid keeps rows in every page of its index tree.
  const bool indexTree_;
  const int alias_;
  std::vector<uint64_t> ownLeavesInOrder_, interiors_, ownSorted_, freedLeaves_, trunks_;
  std::vector<PageImage> images_;

  // The live rows, so that an old copy of a moved cell is not taken for a deleted
  // row: a fingerprint each, not the rows' bytes.
  SortedRowHashes live_;
  // The first one and the first two values known of each carved row (see Lead).
  RowHashSet leads_;
  // What was handed on.
  RowHashSet emitted_;
  std::vector<CarvedRecord> cut_;
  std::unique_ptr<RecordCarver> carver_;
  // Every other table a freed page could have belonged to, with its record shape,
  // and their leaves (sorted) once asked for.
  std::vector<std::pair<const TableEntry*, TableRowShape>> rivals_;
  std::unordered_map<int64_t, std::vector<uint64_t>> othersLeaves_;

  uint64_t overflowAllowance_ = 0;
  uint64_t overflowReads_ = 0;
  OverflowClaims lateClaims_;

  // Scratch buffers reused record after record.
  std::vector<uint8_t> page_;
  std::vector<Value> lead_, plain_;
  std::vector<RecordValue> out_, values_;
  std::vector<RecordField> fields_;
  std::vector<std::vector<RecordValue>> cellRecords_;
  std::vector<int64_t> cellRowids_;
  std::vector<CarvedRecord> carved_;
  LeafCell cell_;
};

}  // namespace engine
