/*
 * Tallies carved rows by source. Add merges rows into the entry with the same source name, or else
 * inserts one, keeping entries in rank order. RowsFrom and Lines then read those tallies.
 */
#include "engine/records/sources/carve_counts.h"

#include <algorithm>

namespace engine {

void CarveCounts::Add(const RowSource& source, uint64_t rows) {
  for (Entry& e : bySource) {
    if (e.source->Name() == source.Name()) {
      e.rows += rows;
      return;
    }
  }
  // A new entry goes before the first one of higher rank, so it lands after any entries of equal
  // rank.
  auto at = std::find_if(bySource.begin(), bySource.end(),
                         [&](const Entry& e) { return e.source->SummaryRank() > source.SummaryRank(); });
  bySource.insert(at, Entry{&source, rows});
}

uint64_t CarveCounts::RowsFrom(std::string_view name) const {
  for (const Entry& e : bySource) {
    if (e.source->Name() == name) return e.rows;
  }
  return 0;
}

std::vector<std::string> CarveCounts::Lines() const {
  std::vector<std::string> lines;
  for (const Entry& e : bySource) {
    // Entries added with zero rows stay listed but give no line.
    if (e.rows != 0) lines.push_back(e.source->CountLine(e.rows));
  }
  return lines;
}

}  // namespace engine
