// The carving of one page's free space: its gap, its freeblocks and what lies
// between live cells.
#include "engine/records/free_space.h"

#include <algorithm>

#include "engine/reader/cell_scan.h"
#include "engine/reader/btree_walks.h"
#include "engine/reader/coding.h"

namespace engine {

void CarveFreeSpace(const Database& db, const RecordCarver& carver, const uint8_t* page, uint64_t pageNumber,
                    const BtreePageHeader& h, Work& work, std::vector<CarvedRecord>& found) {
  const uint32_t usable = db.usableSize;
  const std::vector<std::pair<uint32_t, uint32_t>> cells = LiveCellSpans(page, usable, h);
  carver.StartPage(page, h, cells);
  const uint32_t pointersEnd = h.cellPointerStart + format::kCellPointerSize * h.cellCount;
  const uint32_t firstCell = cells.empty() ? usable : cells.front().first;
  const uint32_t contentStart =
      h.contentStart >= pointersEnd && h.contentStart <= firstCell ? h.contentStart : std::max(pointersEnd, firstCell);
  // An interior page was a leaf before its tree grew a level, and SQLite leaves the
  // leaf's old cells below the interior cells it writes from the page's end: only
  // whole cells are read there, nothing is taken for a freed leaf cell.
  if (h.type == format::kTableInteriorPage) {
    uint32_t at = pointersEnd;
    for (const auto& [start, end] : cells) {
      if (start > at) carver.CarveGap(page, at, start, found);
      at = std::max(at, end);
    }
    if (at < usable) carver.CarveGap(page, at, usable, found);
    work.Step();
    return;
  }
  if (pointersEnd < contentStart) carver.CarveGap(page, pointersEnd, contentStart, found);
  // The chain's freeblocks are believed where each lies in free space; what free
  // space they leave is carved as freeblocks of its own.
  std::vector<std::pair<uint32_t, uint32_t>> chained;
  if (h.firstFreeblock != 0) {
    for (uint32_t at : CollectFreeblocks(db, page, pageNumber, h.firstFreeblock)) {
      const uint32_t size = ReadBigEndian16(page + at + format::kFreeblockSizeOffset, page + usable);
      if (size >= format::kFreeblockHeaderSize && at >= contentStart && at + size <= usable) {
        chained.emplace_back(at, at + size);
      }
    }
    std::sort(chained.begin(), chained.end());
  }
  auto carve = [&](uint32_t from, uint32_t to) {
    if (to >= from + format::kFreeblockHeaderSize) carver.CarveFreeblock(page, from, to, found);
    work.Step();
  };
  auto region = [&](uint32_t from, uint32_t to) {
    uint32_t x = from;
    for (const auto& [start, end] : chained) {
      if (start < x || end > to) continue;  // outside the stretch, or overlapping another
      carve(x, start);
      carve(start, end);
      x = end;
    }
    carve(x, to);
  };
  uint32_t at = contentStart;
  for (const auto& [start, end] : cells) {
    if (start > at) region(at, start);
    at = std::max(at, end);
  }
  if (at < usable) region(at, usable);
}

}  // namespace engine
