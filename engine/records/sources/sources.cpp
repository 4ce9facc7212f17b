/*
 * Gathers every deleted-record source into one list, built once, in the order source_list.h gives.
 */
#include "engine/records/sources/sources.h"

namespace engine {

const std::vector<const RowSource*>& DeletedRecordSources() {
// Each listed name becomes the address of its source.
#define KESTRUN_DELETED_SOURCE(name) &name(),
  static const std::vector<const RowSource*> sources = {
#include "engine/records/sources/source_list.h"
  };
#undef KESTRUN_DELETED_SOURCE
  return sources;
}

}  // namespace engine
