#include "engine/records/sources/page_versions.h"

#include "engine/records/sources/carve_run.h"

namespace engine {

uint64_t CountOldVersions(const SourceContext& context, bool journal) {
  uint64_t count = 0;
  for (const PageImage& image : context.run.Images()) count += (image.journal != nullptr) == journal;
  return count;
}

void CarveOldVersions(SourceContext& context, RowSink& sink, const RowSource& source, bool journal) {
  CarveRun& run = context.run;
  const Database& db = run.Db();
  std::vector<uint8_t>& page = run.Page();
  for (const PageImage& image : run.Images()) {
    if ((image.journal != nullptr) != journal) continue;
    if (run.Progress().Stopped()) break;
    db.pages.ReadImage(image, page);
    const BtreePageHeader h = ParseBtreeHeader(page.data(), db.usableSize, image.page);
    const bool tableLeaf = h.type == format::kTableLeafPage;
    const bool indexPage = h.type == format::kIndexLeafPage || h.type == format::kIndexInteriorPage;
    // An old version of one of the table's own pages is the table's; another old
    // page is judged as a freed one is (only table leaves: freed index pages are
    // not searched, see CarveRun).
    const bool ours = run.OwnsPage(image.page) && (run.IndexTree() ? indexPage : tableLeaf);
    if (ours || (!run.IndexTree() && tableLeaf)) run.CarveOldPage(image.page, h, ours, source, sink);
    else run.Progress().Step();
  }
}

}  // namespace engine
