// Rows changed or deleted since the write-ahead log's older versions of their pages.
#include "engine/records/sources/page_versions.h"
#include "engine/records/sources/sources.h"

namespace engine {
namespace {

class WalVersionsSource : public RowSource {
 public:
  std::string_view Name() const override { return "the write-ahead log"; }
  int SummaryRank() const override { return 4; }
  uint64_t PlannedSteps(const SourceContext& context) const override { return CountOldVersions(context, false); }
  void Read(SourceContext& context, RowSink& sink) const override { CarveOldVersions(context, sink, *this, false); }
};

}  // namespace

const RowSource& WalVersions() {
  static const WalVersionsSource source;
  return source;
}

}  // namespace engine
