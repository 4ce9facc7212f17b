// Rows changed or deleted since the rollback journal's copies of their pages.
#include "engine/records/sources/page_versions.h"
#include "engine/records/sources/sources.h"

namespace engine {
namespace {

class JournalVersionsSource : public RowSource {
 public:
  std::string_view Name() const override { return "the rollback journal"; }
  int SummaryRank() const override { return 3; }
  uint64_t PlannedSteps(const SourceContext& context) const override { return CountOldVersions(context, true); }
  void Read(SourceContext& context, RowSink& sink) const override { CarveOldVersions(context, sink, *this, true); }
};

}  // namespace

const RowSource& JournalVersions() {
  static const JournalVersionsSource source;
  return source;
}

}  // namespace engine
