// The carving of one page's free space, for the sources of deleted records and for
// the search of dropped tables' master rows.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/reader/btree_page.h"
#include "engine/reader/database.h"
#include "engine/reader/work.h"
#include "engine/records/record_carver.h"

namespace engine {

// Carves the free space of `page` (page `pageNumber`, header `h`): all it holds
// that no live cell takes, whatever its freeblock chain says (a next offset or a
// size altered by damage or by a tool wiping traces hides nothing). Between the
// cell pointers and the cell content lies the gap, where a freed cell that
// bordered the content was given back whole; each stretch of the content area
// between live cells is a freeblock, a freed cell at its start, the chain's blocks
// believed where they lie in free space. One progress step per stretch.
void CarveFreeSpace(const Database& db, const RecordCarver& carver, const uint8_t* page, uint64_t pageNumber,
                    const BtreePageHeader& h, Work& work, std::vector<CarvedRecord>& found);

}  // namespace engine
