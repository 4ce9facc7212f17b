// Rows deleted from the table's own pages: their freeblocks and gaps, and the old
// leaf cells an interior page keeps below its own.
#include "engine/records/sources/carve_run.h"
#include "engine/records/sources/sources.h"

namespace engine {
namespace {

class OwnFreeSpaceSource : public RowSource {
 public:
  std::string_view Name() const override { return "freeblocks and gaps"; }
  int SummaryRank() const override { return 0; }
  uint64_t PlannedSteps(const SourceContext& context) const override {
    return context.run.OwnLeaves().size() + context.run.Interiors().size();
  }
  void Read(SourceContext& context, RowSink& sink) const override {
    CarveRun& run = context.run;
    std::vector<uint8_t>& page = run.Page();
    std::vector<CarvedRecord> carved;
    for (const std::vector<uint64_t>* pages : {&run.OwnLeaves(), &run.Interiors()}) {
      for (uint64_t pageNumber : *pages) {
        if (run.Progress().Stopped()) break;
        run.Db().pages.ReadPage(pageNumber, page);
        carved.clear();
        run.CarvePage(pageNumber, ParseBtreeHeader(page.data(), run.Db().usableSize, pageNumber), carved);
        run.Emit(carved, *this, sink);
      }
    }
  }
};

}  // namespace

const RowSource& OwnFreeSpace() {
  static const OwnFreeSpaceSource source;
  return source;
}

}  // namespace engine
