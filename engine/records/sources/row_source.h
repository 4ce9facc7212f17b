// One place the rows of a recovered object come from. Each source is one file in
// this folder and one line in source_list.h; the reader that makes an object's rows
// runs the sources of its kind in the order listed there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/records/row_sink.h"

namespace engine {

class CarveRun;

// What a source reads with: the state of one run over one object. Lifetime: the run.
struct SourceContext {
  CarveRun& run;
};

// Thread: the worker of the current job. Sources hold no state of their own; what
// a run shares between them lives in its CarveRun.
class RowSource {
 public:
  virtual ~RowSource() = default;
  // Where the rows come from, as the save's summary names it ("freed pages").
  // Sources that share a name are counted together.
  virtual std::string_view Name() const = 0;
  // The summary lists its counts by this rank, ascending; sources of one name
  // share a rank.
  virtual int SummaryRank() const = 0;
  // The progress steps the source plans to take, for the bar's range.
  virtual uint64_t PlannedSteps(const SourceContext&) const { return 0; }
  // Hands each row the source finds to `sink`, polling the stop flag.
  virtual void Read(SourceContext& context, RowSink& sink) const = 0;

  // The summary's line for the rows this source gave.
  std::string CountLine(uint64_t rows) const {
    return "Deleted record(s) from " + std::string(Name()) + " : " + std::to_string(rows);
  }
};

}  // namespace engine
