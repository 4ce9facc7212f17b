// Rows of a leaf page SQLite made a freelist trunk: the page keeps the cells past
// its list of leaf numbers, and whole cells found there that fit the table best are
// its rows.
#include <algorithm>

#include "engine/reader/cell_scan.h"
#include "engine/reader/coding.h"
#include "engine/reader/text_codec.h"
#include "engine/records/record_fit.h"
#include "engine/records/sources/carve_run.h"
#include "engine/records/sources/freed_pages.h"
#include "engine/records/sources/sources.h"

namespace engine {
namespace {

class FreelistTrunksSource : public RowSource {
 public:
  std::string_view Name() const override { return kFreedPagesName; }
  int SummaryRank() const override { return kFreedPagesRank; }
  void Read(SourceContext& context, RowSink& sink) const override {
    CarveRun& run = context.run;
    const uint32_t usable = run.Db().usableSize;
    std::vector<uint8_t>& page = run.Page();
    std::vector<CarvedRecord> carved;
    std::vector<std::vector<RecordValue>> one(1);
    std::vector<RecordValue> values;
    std::vector<RecordField> fields;
    LeafCell cell;
    for (uint64_t trunk : run.Trunks()) {
      if (run.Progress().Stopped()) break;
      run.Db().pages.ReadPage(trunk, page);
      const uint32_t count = ReadBigEndian32(page.data() + format::kTrunkLeafCountOffset, page.data() + usable);
      const uint32_t fits = (usable - format::kTrunkLeavesOffset) / format::kTrunkLeafSize;
      const uint32_t from = format::kTrunkLeavesOffset + format::kTrunkLeafSize * std::min(count, fits);
      carved.clear();
      for (uint32_t at : ScanTableLeafCells(page.data(), usable, from, usable)) {
        if (!run.ReadTableCell(page.data(), at, &cell) ||
            !DecodeRecordValues(cell, run.Db().textEncoding, fields, values)) {
          continue;
        }
        // Stale bytes can pass for a cell: texts with zero characters or broken
        // UTF-8 are not a row's.
        const bool clean = std::all_of(values.begin(), values.end(), [&](const RecordValue& v) {
          return v.value.kind != Value::Kind::Text ||
                 (v.value.bytes.find('\0') == std::string::npos && IsValidUtf8(v.value.bytes));
        });
        one[0] = values;
        if (!clean || Fit(values, run.Shape()) < 0 || !run.FitsBest(one, false, trunk)) continue;
        CarvedRecord record;
        record.rowidKnown = true;
        record.rowid = cell.rowid;
        record.cutValues = CountCutValues(values);
        record.values.resize(run.Columns());
        for (size_t k = 0; k < values.size() && k < run.Columns(); ++k) record.values[k] = values[k].value;
        carved.push_back(std::move(record));
      }
      run.Emit(carved, *this, sink);
      run.Progress().Step();
    }
  }
};

}  // namespace

const RowSource& FreelistTrunks() {
  static const FreelistTrunksSource source;
  return source;
}

}  // namespace engine
