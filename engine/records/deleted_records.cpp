/*
 * Carves a companion table's deleted records by running each deleted-record source, in the list's
 * order, against one shared CarveRun.
 */
#include "engine/records/deleted_records.h"

#include "engine/records/sources/carve_run.h"
#include "engine/records/sources/sources.h"

namespace engine {

void CarveDeletedRecords(const Database& db, const Schema& schema, const TableEntry& entry,
                         Work& work, bool startBar, RowSink& sink, CarveCounts* counts) {
  CarveRun run(db, schema, entry, work, counts);
  SourceContext context{run};
  if (startBar) {
    uint64_t steps = 0;
    if (run.Carvable()) {
      for (const RowSource* source : DeletedRecordSources()) steps += source->PlannedSteps(context);
    }
    // The bar starts even for an uncarvable table, with zero steps, before the early return below.
    work.StartBar(static_cast<int64_t>(steps));
  }
  if (!run.Carvable()) return;
  run.Prepare();
  for (const RowSource* source : DeletedRecordSources()) source->Read(context, sink);
}

}  // namespace engine
