#include "engine/records/grid_row_sink.h"

namespace engine {

void GridRowSink::Row(std::vector<RecordValue>& values, bool rowidKnown, int64_t rowid) {
  // One record is one grid row: a cell for each declared column. Values past them
  // (a CREATE text cut short) stay out of the grid; the save logs them.
  for (size_t c = 0; c < shape_.ColumnCount(); ++c) {
    bool storedInCell = false;
    shape_.ColumnValue(c, values, rowidKnown, rowid, cell_.value, &storedInCell);
    WriteGridText(cell_.value, shape_.TypeClass(c), storedInCell, cell_.text);
    cell_.column = static_cast<int32_t>(c);
    port_.GridData(cell_);
  }
}

}  // namespace engine
