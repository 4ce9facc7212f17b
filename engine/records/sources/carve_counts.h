// How many deleted records a carving run handed on, by the source that gave them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/records/sources/row_source.h"

namespace engine {

struct CarveCounts {
  // Sources with their rows, in summary order (by rank; one entry per name).
  // The sources are the program's own static objects.
  struct Entry {
    const RowSource* source = nullptr;
    uint64_t rows = 0;
  };
  std::vector<Entry> bySource;
  uint64_t cutValues = 0;  // texts and blobs cut short where their overflow chain broke

  void Add(const RowSource& source, uint64_t rows = 1);
  // Rows counted under the source name `name` (0 when none).
  uint64_t RowsFrom(std::string_view name) const;
  // The summary's lines, one per name that gave rows.
  std::vector<std::string> Lines() const;
};

}  // namespace engine
