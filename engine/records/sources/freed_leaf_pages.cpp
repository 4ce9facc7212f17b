// Rows of leaf pages SQLite freed when the table shrank: the pages still hold their
// old cells whole. A page is the table's when its cells fit it better than any
// other table; a page without cells, when each record carved from it does.
#include "engine/records/sources/carve_run.h"
#include "engine/records/sources/freed_pages.h"
#include "engine/records/sources/sources.h"

namespace engine {
namespace {

class FreedLeafPagesSource : public RowSource {
 public:
  std::string_view Name() const override { return kFreedPagesName; }
  int SummaryRank() const override { return kFreedPagesRank; }
  uint64_t PlannedSteps(const SourceContext& context) const override { return context.run.FreedLeaves().size(); }
  void Read(SourceContext& context, RowSink& sink) const override {
    CarveRun& run = context.run;
    std::vector<uint8_t>& page = run.Page();
    for (uint64_t pageNumber : run.FreedLeaves()) {
      if (run.Progress().Stopped()) break;
      run.Db().pages.ReadPage(pageNumber, page);
      run.CarveOldPage(pageNumber, ParseBtreeHeader(page.data(), run.Db().usableSize, pageNumber), false, *this,
                       sink);
    }
  }
};

}  // namespace

const RowSource& FreedLeafPages() {
  static const FreedLeafPagesSource source;
  return source;
}

}  // namespace engine
