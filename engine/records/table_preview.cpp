#include "engine/records/table_preview.h"

#include <algorithm>

#include "engine/records/grid_row_sink.h"
#include "engine/records/object_rows.h"

namespace engine {
namespace {

constexpr int64_t kPreviewProgressRange = 100000;
constexpr int64_t kCarveProgressRange = 10000;

std::vector<std::string> ColumnNames(const TableEntry& entry) {
  std::vector<std::string> names;
  for (const columndata& c : entry.columns) names.push_back(c.name);
  return names;
}

}  // namespace

void PreviewTable(const Database& db, const Schema& schema, const TableEntry& entry,
                  const PreviewRequest& request, Work& work) {
  job::FrontEndPort& port = work.Port();
  port.ShowRecordCount(0);
  const TableRowShape shape(entry);
  GridRowSink grid(port, shape);
  if (request.objectJob) {
    port.GridColumns(ColumnNames(entry));
    port.ClearGridRows();
  }
  // A companion stands for the table's deleted records, which are carved out of
  // freed space rather than read from cells.
  const bool carved = schema.ObjectOf(entry).origin == RowOrigin::Carved;
  work.StartBar(carved ? kCarveProgressRange : kPreviewProgressRange);
  if (!request.schemaShown) {
    work.FinishBar();
    return;
  }
  // Leaf pages in the order they lie in the file, not in key order.
  const RowPlan plan = PlanObjectRows(db, schema, entry, RowOrder::ByPage, work);
  if (plan.Empty()) {
    work.FinishBar();
    return;
  }
  LiveBar bar{true, true};
  ReadObjectRows(db, schema, entry, plan, RowRead{}, work, bar, grid);
  if (carved || bar.running) work.FinishBar();
}

}  // namespace engine
