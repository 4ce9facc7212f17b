// What the sources of freed pages share: their name in the summary.
#pragma once

#include <string_view>

namespace engine {

// Pages a table freed (its leaves on the freelist, a dropped table's tree, a leaf
// made a freelist trunk) are counted together in the save's summary.
inline constexpr std::string_view kFreedPagesName = "freed pages";
inline constexpr int kFreedPagesRank = 1;

}  // namespace engine
