// Rows of a dropped table read from the freed pages of its own tree, before any
// other freed page.
#include "engine/records/sources/carve_run.h"
#include "engine/records/sources/freed_pages.h"
#include "engine/records/sources/sources.h"

namespace engine {
namespace {

class DroppedTablePagesSource : public RowSource {
 public:
  std::string_view Name() const override { return kFreedPagesName; }
  int SummaryRank() const override { return kFreedPagesRank; }
  void Read(SourceContext& context, RowSink& sink) const override {
    CarveRun& run = context.run;
    std::vector<uint8_t>& page = run.Page();
    for (uint64_t pageNumber : run.DroppedPages()) {
      if (run.Progress().Stopped()) break;
      run.Db().pages.ReadPage(pageNumber, page);
      run.CarveOldPage(pageNumber, ParseBtreeHeader(page.data(), run.Db().usableSize, pageNumber), true, *this,
                       sink);
    }
  }
};

}  // namespace

const RowSource& DroppedTablePages() {
  static const DroppedTablePagesSource source;
  return source;
}

}  // namespace engine
