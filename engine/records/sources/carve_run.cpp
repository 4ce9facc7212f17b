#include "engine/records/sources/carve_run.h"

#include <algorithm>
#include <unordered_set>

#include "engine/reader/btree_walks.h"
#include "engine/reader/cell_scan.h"
#include "engine/reader/coding.h"
#include "engine/records/free_space.h"
#include "engine/records/live_records.h"
#include "engine/records/record_fit.h"
#include "engine/records/type_class.h"

namespace engine {
namespace {

// The bytes `v` takes in a record of a database in `encoding`: what its serial type
// states, the integers 0 and 1 taking none.
uint64_t StoredSize(const Value& v, format::TextEncoding encoding) {
  switch (v.kind) {
    case Value::Kind::Null: return 0;
    case Value::Kind::Real: return 8;
    case Value::Kind::Blob: return v.bytes.size();
    case Value::Kind::Text: {
      if (encoding == format::TextEncoding::Utf8) return v.bytes.size();
      uint64_t units = 0;  // UTF-16 code units: one per character, two past U+FFFF
      for (unsigned char c : v.bytes) units += (c & 0xC0) != 0x80 ? (c >= 0xF0 ? 2 : 1) : 0;
      return 2 * units;
    }
    case Value::Kind::Integer: {
      const int64_t i = v.integer;
      if (i == 0 || i == 1) return 0;
      for (uint64_t width : {1, 2, 3, 4, 6}) {
        const int64_t bound = int64_t{1} << (8 * width - 1);
        if (i >= -bound && i < bound) return width;
      }
      return 8;
    }
  }
  return 0;
}

uint64_t MostCommon(const std::unordered_map<uint64_t, uint64_t>& counts) {
  uint64_t size = UINT64_MAX, most = 0;
  for (const auto& [s, n] : counts) {
    if (n > most || (n == most && s < size)) {
      size = s;
      most = n;
    }
  }
  return size;
}

std::vector<uint64_t> Sorted(std::vector<uint64_t> numbers) {
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

uint64_t Distance(const std::vector<uint64_t>& sorted, uint64_t number) {
  uint64_t best = UINT64_MAX;
  auto it = std::lower_bound(sorted.begin(), sorted.end(), number);
  if (it != sorted.end()) best = *it - number;
  if (it != sorted.begin()) best = std::min(best, number - *std::prev(it));
  return best;
}

// The first bytes of a value an older version keeps when a newer cell was written
// over its end.
constexpr size_t kLeadBytes = 8;

}  // namespace

CarveRun::CarveRun(const Database& db, const Schema& schema, const TableEntry& entry, Work& work,
                   CarveCounts* counts)
    : db_(db),
      schema_(schema),
      entry_(entry),
      work_(work),
      counts_(counts),
      shape_(entry),
      columns_(shape_.StoredCount()),
      indexTree_(entry.withoutRowid),
      alias_(shape_.AliasRecordIndex()),
      lateClaims_(db.pages) {
  if (!Carvable()) return;
  // Freed index pages are not searched for a table without rowid: the indexes of
  // other tables, which are not recovered, leave pages of records alike on the
  // freelist.
  const uint64_t root = entry.rootPage > 0 ? static_cast<uint64_t>(entry.rootPage) : 0;
  ownLeavesInOrder_ = indexTree_ ? CollectIndexPages(db, root, nullptr) : CollectTableLeaves(db, root, nullptr, &interiors_);
  const PageEvidence& evidence = schema.ObjectOf(entry).pages;
  if (!indexTree_ && evidence.attributed) ownLeavesInOrder_ = evidence.leafPages;
  if (!indexTree_) freedLeaves_ = FreedTableLeaves(db, &work, &trunks_);
  // Stray pages found to be pages the table freed hold its deleted rows too. The
  // freed pages of a dropped table's own tree are its pages, read first, apart.
  std::unordered_set<uint64_t> listed(freedLeaves_.begin(), freedLeaves_.end());
  for (uint64_t stray : evidence.strayFreedPages) {
    if (listed.insert(stray).second) freedLeaves_.push_back(stray);
  }
  const std::unordered_set<uint64_t> dropped(evidence.droppedPages.begin(), evidence.droppedPages.end());
  if (!dropped.empty()) {
    freedLeaves_.erase(std::remove_if(freedLeaves_.begin(), freedLeaves_.end(),
                                      [&](uint64_t p) { return dropped.count(p) != 0; }),
                       freedLeaves_.end());
  }
  // Versions of pages the write-ahead log replaced hold rows changed or deleted since.
  images_ = db.pages.SupersededImages();
  ownSorted_ = Sorted(ownLeavesInOrder_);
}

bool CarveRun::OwnsPage(uint64_t pageNumber) const {
  return std::binary_search(ownSorted_.begin(), ownSorted_.end(), pageNumber);
}

void CarveRun::Prepare() {
  size_t fewestValues = columns_;
  // How long the first two values of the live rows are: an index cell freed whole
  // lost the serial types of both.
  std::unordered_map<uint64_t, uint64_t> leadSizes[2];
  std::vector<uint8_t> liveKinds(columns_, 0);  // a bit per value kind, by column
  {
    LiveBar noBar{false, false};
    CallbackSink liveSink([&](std::vector<RecordValue>& values, bool rowidKnown, int64_t rowid) {
      fewestValues = std::min(fewestValues, values.size());
      for (size_t i = 0; i < values.size() && i < columns_; ++i) {
        liveKinds[i] |= static_cast<uint8_t>(1u << static_cast<unsigned>(values[i].value.kind));
      }
      if (indexTree_) {
        for (size_t i = 0; i < 2 && i < values.size(); ++i) {
          ++leadSizes[i][StoredSize(values[i].value, db_.textEncoding)];
        }
      }
      plain_.resize(values.size());
      for (size_t i = 0; i < values.size(); ++i) plain_[i] = values[i].value;
      live_.Add(Key(plain_, rowidKnown, rowid));
    });
    const uint64_t root = entry_.rootPage > 0 ? static_cast<uint64_t>(entry_.rootPage) : 0;
    if (indexTree_) ReadIndexRecords(db_, root, work_, noBar, liveSink);
    else ReadLiveRecords(db_, ownLeavesInOrder_, work_, noBar, liveSink);
    live_.Seal();
  }
  carver_ = std::make_unique<RecordCarver>(shape_.StoredColumns(entry_.columns), fewestValues, db_.textEncoding,
                                           db_.usableSize, db_.pages, alias_, indexTree_);
  carver_->SetTypicalLeadSizes(MostCommon(leadSizes[0]), MostCommon(leadSizes[1]));
  carver_->SetLiveKinds(std::move(liveKinds));
  {
    std::vector<uint8_t> first;
    carver_->SetSmallIntegerTypes(db_.pages.ReadPage(1, first) &&
                                  ReadBigEndian32(first.data() + format::kSchemaFormatOffset,
                                                  first.data() + first.size()) == 4);
  }
  const bool dropped = schema_.ObjectOf(entry_).kind == ObjectKind::DroppedTable;
  for (const TableEntry& other : schema_.tableList) {
    // A lost-and-found table takes any record of its size: it is no rival.
    // A dropped table is a rival too: its freed pages are its own.
    const ObjectKind kind = schema_.ObjectOf(other).kind;
    const bool table = kind == ObjectKind::Table || kind == ObjectKind::DroppedTable;
    const bool sameTree = kind != ObjectKind::DroppedTable && !dropped && other.rootPage == entry_.rootPage;
    if (&other != &entry_ && table && !sameTree) {
      rivals_.emplace_back(&other, TableRowShape(other));
    }
  }
  overflowAllowance_ = 2 * db_.pages.PageCount() + 1024;
}

// The fingerprint of a record as SQLite would read it; `values` is normalised in
// place (the callers hand scratch copies or records about to be handed on).
RowHash CarveRun::Key(std::vector<Value>& values, bool rowidKnown, int64_t rowid) const {
  values.resize(columns_);
  shape_.Normalize(values, rowidKnown, rowid);
  return HashRow(values, alias_);
}

// The first `count` values known of a row, the last of them cut to its first bytes:
// an older version whose end a newer cell was written over keeps no more than a
// row's first values, and is not told when a carved row known whole begins so.
// (The newer version of a live row is the cell over it: the carver tells that one.)
RowHash CarveRun::Lead(const std::vector<Value>& values, size_t count) {
  lead_.assign(values.size(), Value::Null());
  for (size_t i = 0, taken = 0; i < values.size() && taken < count; ++i) {
    if (static_cast<int>(i) == alias_ || values[i].kind == Value::Kind::Null) continue;
    lead_[i] = values[i];
    if (++taken == count && lead_[i].bytes.size() > kLeadBytes) lead_[i].bytes.resize(kLeadBytes);
  }
  return HashRow(lead_, alias_);
}

size_t CarveRun::KnownCount(const std::vector<Value>& values) const {
  size_t known = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    known += static_cast<int>(i) != alias_ && values[i].kind != Value::Kind::Null;
  }
  return known;
}

bool CarveRun::TooFewToTell(const CarvedRecord& record) const {
  // One number, or the first few bytes of one text or blob, tells no row.
  const size_t known = KnownCount(record.values);
  if (known != 1) return known == 0;
  return !std::any_of(record.values.begin(), record.values.end(), [](const Value& v) {
    return (v.kind == Value::Kind::Text || v.kind == Value::Kind::Blob) && v.bytes.size() >= kLeadBytes;
  });
}

void CarveRun::Emit(std::vector<CarvedRecord>& records, const RowSource& source, RowSink& sink, bool givesCut) {
  for (CarvedRecord& record : records) {
    if (record.overwritten && !givesCut) {
      cut_.push_back(std::move(record));
      continue;
    }
    const RowHash key = Key(record.values, record.rowidKnown, record.rowid);
    if (live_.Contains(key) || !emitted_.Insert(key)) continue;
    if (record.overwritten) {
      if (leads_.Contains(Lead(record.values, std::min<size_t>(2, KnownCount(record.values))))) continue;
    } else {
      leads_.Insert(Lead(record.values, 1));
      leads_.Insert(Lead(record.values, 2));
    }
    if (counts_) {
      counts_->Add(source);
      counts_->cutValues += record.cutValues;
    }
    out_.resize(record.values.size());
    for (size_t i = 0; i < out_.size(); ++i) {
      std::swap(out_[i].value, record.values[i]);
      out_[i].storedInCell = false;
      out_[i].cutShort = false;  // counted with the record
    }
    sink.Row(out_, record.rowidKnown, record.rowid);
  }
}

void CarveRun::CarvePage(uint64_t pageNumber, const BtreePageHeader& h, std::vector<CarvedRecord>& found) {
  CarveFreeSpace(db_, *carver_, page_.data(), pageNumber, h, work_, found);
}

bool CarveRun::Beats(const std::vector<std::vector<RecordValue>>& records, bool aliasBonus) const {
  const int fit = PageFit(records, shape_, aliasBonus);
  if (fit <= 0) return false;
  for (const auto& [other, otherShape] : rivals_) {
    if (PageFit(records, otherShape, aliasBonus) >= fit) return false;
  }
  return true;
}

const std::vector<uint64_t>& CarveRun::LeavesOf(const TableEntry& other) {
  auto found = othersLeaves_.find(other.rootPage);
  if (found != othersLeaves_.end()) return found->second;
  std::vector<uint64_t> numbers = Sorted(CollectTableLeaves(db_, other.rootPage, nullptr));
  return othersLeaves_.emplace(other.rootPage, std::move(numbers)).first->second;
}

// Two tables alike but for the rowid's column: the rows of either can have NULL
// there. The page is the table's with that column when it also holds a copy of one
// of the table's rows, live or carved from its own pages (SQLite copied the cells to
// a sibling before it freed the page), or else when it lies nearer the table's pages
// than the other table's (a table's pages are mostly allocated together).
bool CarveRun::FitsBest(const std::vector<std::vector<RecordValue>>& records, bool holdsCopy, uint64_t pageNumber) {
  if (Beats(records, false)) return true;
  if (!Beats(records, true)) return false;
  if (holdsCopy) return true;
  const int fit = PageFit(records, shape_, false);
  const uint64_t own = Distance(ownSorted_, pageNumber);
  for (const auto& [other, otherShape] : rivals_) {
    if (PageFit(records, otherShape, false) >= fit && Distance(LeavesOf(*other), pageNumber) <= own) {
      return false;
    }
  }
  return true;
}

bool CarveRun::ReadCell(const BtreePageHeader& h, uint32_t at, OverflowClaims* claims) {
  const uint32_t usable = db_.usableSize;
  return indexTree_ ? ReadIndexCell(db_.pages, page_.data(), usable, at, h.type == format::kIndexInteriorPage,
                                    &cell_, claims)
                    : ReadTableLeafCell(db_.pages, page_.data(), usable, at, &cell_, claims);
}

bool CarveRun::ReadTableCell(const uint8_t* page, uint32_t at, LeafCell* cell) {
  return ReadTableLeafCell(db_.pages, page, db_.usableSize, at, cell, &lateClaims_);
}

void CarveRun::CarveOldPage(uint64_t pageNumber, const BtreePageHeader& h, bool ours, const RowSource& source,
                            RowSink& sink) {
  const uint32_t usable = db_.usableSize;
  cellRecords_.clear();
  cellRowids_.clear();
  bool holdsLiveCopy = false;
  // Each cell once, however many pointers name it.
  const std::vector<uint32_t> offsets = h.type == format::kTableLeafPage ? LeafCellOffsets(page_.data(), usable, h)
                                                                         : IndexCellOffsets(page_.data(), usable, h);
  for (uint32_t at : offsets) {
    // Two freed pages may hold copies of one moved cell, whose chain both must read
    // whole to be recognised as that cell: chains are read again freely, up to
    // twice the file's pages in all; past that allowance each page serves one chain,
    // so crafted cells sharing a chain cannot cost cells x chain.
    const bool allowance = overflowReads_ < overflowAllowance_;
    const bool read = at != 0 && ReadCell(h, at, allowance ? nullptr : &lateClaims_);
    if (read && cell_.payload.size() > cell_.localSize) {
      overflowReads_ += (cell_.payload.size() - cell_.localSize) / (usable - format::kOverflowPointerSize) + 1;
    }
    if (!read || !DecodeRecordValues(cell_, db_.textEncoding, fields_, values_)) continue;
    cellRecords_.push_back(values_);
    cellRowids_.push_back(cell_.rowid);
    plain_.resize(values_.size());
    for (size_t k = 0; k < values_.size(); ++k) plain_[k] = values_[k].value;
    const RowHash key = Key(plain_, !indexTree_, cell_.rowid);
    holdsLiveCopy = holdsLiveCopy || live_.Contains(key) || emitted_.Contains(key);
  }
  // A page number of the table's tree may have served another table before: an old
  // version of it is the table's when it holds a copy of a live row, else when its
  // cells fit the table best (for a table without rowid, when each is a whole row
  // of it: another table's index pages are not told apart otherwise).
  bool pageIsOurs = ours;
  if (!cellRecords_.empty() && !(ours && holdsLiveCopy)) {
    if (indexTree_) {
      pageIsOurs = ours && std::all_of(cellRecords_.begin(), cellRecords_.end(), [&](const auto& record) {
                     return record.size() == columns_ && Fit(record, shape_) >= 0;
                   });
    } else {
      pageIsOurs = FitsBest(cellRecords_, holdsLiveCopy, pageNumber);
    }
  }
  if (!cellRecords_.empty() && !pageIsOurs) {
    work_.Step();
    return;
  }
  carved_.clear();
  for (size_t r = 0; r < cellRecords_.size(); ++r) {
    if (Fit(cellRecords_[r], shape_) < 0) continue;
    CarvedRecord record;
    record.rowidKnown = !indexTree_;
    record.rowid = cellRowids_[r];
    record.cutValues = CountCutValues(cellRecords_[r]);
    record.values.resize(columns_);
    for (size_t k = 0; k < cellRecords_[r].size() && k < columns_; ++k) record.values[k] = cellRecords_[r][k].value;
    carved_.push_back(std::move(record));
  }
  // A page emptied row by row keeps its rows in freeblocks and in its gap.
  std::vector<CarvedRecord> pieces;
  CarvePage(pageNumber, h, pieces);
  std::vector<std::vector<RecordValue>> one(1);
  for (CarvedRecord& record : pieces) {
    one[0].resize(record.values.size());
    for (size_t k = 0; k < record.values.size(); ++k) one[0][k].value = record.values[k];
    if (pageIsOurs ? Fit(one[0], shape_) >= 0 : FitsBest(one, false, pageNumber)) {
      carved_.push_back(std::move(record));
    }
  }
  Emit(carved_, source, sink);
}

}  // namespace engine
