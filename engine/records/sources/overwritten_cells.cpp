// Older versions of rows a newer cell was written over in part: handed on last,
// once every row known whole is out, and only when their known values tell them.
#include <algorithm>

#include "engine/records/sources/carve_run.h"
#include "engine/records/sources/sources.h"

namespace engine {
namespace {

class OverwrittenCellsSource : public RowSource {
 public:
  std::string_view Name() const override { return "overwritten cells"; }
  int SummaryRank() const override { return 2; }
  void Read(SourceContext& context, RowSink& sink) const override {
    CarveRun& run = context.run;
    std::vector<CarvedRecord>& cut = run.CutRecords();
    cut.erase(std::remove_if(cut.begin(), cut.end(), [&](const CarvedRecord& r) { return run.TooFewToTell(r); }),
              cut.end());
    run.Emit(cut, *this, sink, true);
  }
};

}  // namespace

const RowSource& OverwrittenCells() {
  static const OverwrittenCellsSource source;
  return source;
}

}  // namespace engine
