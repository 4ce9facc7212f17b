// Each source of deleted records, run over one companion: which source gives which
// rows, and the summary the save logs of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/reader/work.h"
#include "engine/records/deleted_records.h"
#include "engine/records/sources/sources.h"
#include "tests/fixture/fixture_db.h"
#include "tests/fixture/save_harness.h"

namespace {

using fixture::EngineHarness;
using fixture::TempDir;

// Carves the companion `companion` of the database built by `sql`, counting by source.
engine::CarveCounts CountBySource(const std::string& sql, const std::string& companion, uint64_t* rows) {
  // Builds the database from sql with 1024-byte pages, repairs it, and carves every list entry
  // named companion into a sink that only counts rows. *rows ends up as the number of rows handed
  // on, and the returned counts say which source each row came from.
  TempDir dir;
  const std::string path = dir.File("t.db");
  fixture::DbOptions options;
  options.pageSize = 1024;
  fixture::BuildDatabase(path, options, sql);
  EngineHarness h;
  h.Repair(path);
  engine::CarveCounts counts;
  *rows = 0;
  // Every entry with that name is carved into the same counts, so the totals add up across all of
  // them.
  for (const engine::TableEntry& entry : h.Schema().tableList) {
    if (entry.name != companion) continue;
    engine::Work work(h.port, h.state.stopRequested);
    // The sink ignores the values and the flags; it only counts each row passed to it.
    engine::CallbackSink sink([&](std::vector<engine::RecordValue>&, bool, int64_t) { ++*rows; });
    engine::CarveDeletedRecords(h.Db(), h.Schema(), entry, work, true, sink, &counts);
  }
  return counts;
}

// Four hundred rows, each with about thirty bytes of text, fill many 1024-byte leaves. Deleting a
// run of ids therefore frees whole leaf pages, while deleting one id leaves a freeblock on a page
// that stays in the tree.
const char* const kRows =
    "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, n INT);"
    "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 400)"
    " INSERT INTO t SELECT i, printf('row number %d with some text', i), i * 3 FROM k;";

// Each case names the sources that must give at least a given number of rows and the sources that
// must give none. In every case, the rows credited across sources must equal the rows the sink
// received.
TEST(RowSourcesTest, EachSourceIsCreditedWithTheRowsItGave) {
  struct Case {
    const char* name;
    std::string sql;
    const char* companion;
    // Rows expected from each source name (at least), and names that give none.
    std::vector<std::pair<const char*, uint64_t>> atLeast;
    std::vector<const char*> none;
  } cases[] = {
      {"one row deleted: its own page's free space", std::string(kRows) + "DELETE FROM t WHERE id = 7;",
       "t(deleted)", {{"freeblocks and gaps", 1}}, {"freed pages", "overwritten cells"}},
      {"a run of rows deleted: leaf pages SQLite freed",
       std::string(kRows) + "DELETE FROM t WHERE id BETWEEN 100 AND 300;", "t(deleted)",
       {{"freed pages", 100}}, {"the write-ahead log", "the rollback journal"}},
      {"a table dropped: the pages of its own tree",
       std::string(kRows) + "CREATE TABLE keep(a TEXT); INSERT INTO keep VALUES('kept');DROP TABLE t;",
       "t(deleted)", {{"freed pages", 100}}, {"freeblocks and gaps"}},
      {"a row updated with a shorter text: the older version over which it was written",
       "CREATE TABLE t(id INTEGER PRIMARY KEY, n INT, note TEXT, tail TEXT);"
       "INSERT INTO t VALUES(100, 500, 'a note of the first row', 'tail one'),"
       " (300, 700, 'a note of the third row, a long one that the update cuts', 'tail three');"
       "UPDATE t SET note = 'short' WHERE id = 300;",
       "t(deleted)", {{"overwritten cells", 1}}, {"freed pages"}},
  };
  // Each case builds its own database in a fresh temporary directory.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t rows = 0;
    const engine::CarveCounts counts = CountBySource(c.sql, c.companion, &rows);
    uint64_t counted = 0;
    for (const auto& e : counts.bySource) counted += e.rows;
    EXPECT_EQ(counted, rows) << "every row handed on is counted under one source";
    for (const auto& [name, least] : c.atLeast) EXPECT_GE(counts.RowsFrom(name), least) << name;
    for (const char* name : c.none) EXPECT_EQ(counts.RowsFrom(name), 0u) << name;
  }
}

TEST(RowSourcesTest, TheSummaryListsEachNameOnceInItsRankWhateverTheReadingOrder) {
  // The sources are read log versions first, yet summarised from the table's own
  // pages on; the three sources of freed pages share one line.
  engine::CarveCounts counts;
  // Every source is credited with 2 rows; the three sources of freed pages share one line, so that
  // line shows 6.
  for (const engine::RowSource* source : engine::DeletedRecordSources()) counts.Add(*source, 2);
  EXPECT_EQ(counts.Lines(), (std::vector<std::string>{
                                "Deleted record(s) from freeblocks and gaps : 2",
                                "Deleted record(s) from freed pages : 6",
                                "Deleted record(s) from overwritten cells : 2",
                                "Deleted record(s) from the rollback journal : 2",
                                "Deleted record(s) from the write-ahead log : 2",
                            }));
  // With no rows, no lines are printed.
  EXPECT_EQ(engine::CarveCounts{}.Lines(), std::vector<std::string>{});
}

}  // namespace
