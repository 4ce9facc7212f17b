// The grid's side of a read: each record becomes one row of grid cells, sent to the
// front end.
#pragma once

#include <vector>

#include "engine/records/row_sink.h"
#include "engine/records/table_row.h"
#include "job/contract/front_end_port.h"

namespace engine {

// Sends each record to the grid as one row: one GridData per declared column, the
// values a record holds past them left out. Thread: the worker's, as any sink.
class GridRowSink : public RowSink {
 public:
  GridRowSink(job::FrontEndPort& port, const TableRowShape& shape) : port_(port), shape_(shape) {}
  void Row(std::vector<RecordValue>& values, bool rowidKnown, int64_t rowid) override;

 private:
  job::FrontEndPort& port_;
  const TableRowShape& shape_;
  job::GridCell cell_;
};

}  // namespace engine
