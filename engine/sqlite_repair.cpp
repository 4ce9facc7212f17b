/*
 * Carries each job's request from the shared RepairState into the engine and writes its results
 * back into that state. OpenDatabaseFile must run first: it resets the schema and lists the
 * master's leaf pages, and each scan does nothing while no database is open. The scans fill
 * schema_. FindStrayPages then adds dropped tables, page evidence, companions and lost_and_found
 * tables to it. PreviewTable and SaveRepairedDatabase read that schema. Each operation builds its
 * own Work over the port and the shared stop flag, so a stop request ends whichever step is
 * running.
 */
#include "engine/sqlite_repair.h"

#include "engine/reader/open_database.h"
#include "engine/reader/work.h"
#include <algorithm>
#include <map>
#include <set>

#include "engine/records/dropped_tables.h"
#include "engine/recovery/object_list.h"
#include "engine/records/live_records.h"
#include "engine/records/page_attribution.h"
#include "engine/schema/create_table_parser.h"
#include "engine/records/table_preview.h"
#include "engine/schema/schema_scan.h"
#include "engine/writer/save_database.h"

CSqliteRepair::CSqliteRepair(job::RepairState& state, job::FrontEndPort& port)
    : state_(state), port_(port) {}

void CSqliteRepair::ClearObjectLists() { schema_ = engine::Schema(); }

void CSqliteRepair::ClearPropertyLists() {}

bool CSqliteRepair::OpenDatabaseFile(std::string* reason) {
  // The shown count and the schema are reset before the open, so a failed open leaves nothing of
  // the previous file behind.
  port_.ShowRecordCount(0);
  schema_ = engine::Schema();
  std::string why;
  if (!engine::OpenDatabase(state_.databasePath, db_, &why)) {
    state_.openFailed = 1;
    if (reason) *reason = why;
    return false;
  }
  engine::Work work(port_, state_.stopRequested);
  // The list of master leaf pages is the only input the three scans read, so it must be filled
  // before any of them runs.
  db_.masterLeafPages = engine::WalkMasterTable(db_, work);
  return true;
}

void CSqliteRepair::ScanTables() {
  if (!db_.IsOpen()) return;
  engine::Work work(port_, state_.stopRequested);
  engine::ScanTables(db_, work, schema_);
}

void CSqliteRepair::ScanViews() {
  if (!db_.IsOpen()) return;
  engine::Work work(port_, state_.stopRequested);
  engine::ScanViews(db_, work, schema_);
}

void CSqliteRepair::ScanTriggers() {
  if (!db_.IsOpen()) return;
  engine::Work work(port_, state_.stopRequested);
  engine::ScanTriggers(db_, work, schema_);
}

void CSqliteRepair::FindStrayPages() {
  if (!db_.IsOpen()) return;
  engine::Work work(port_, state_.stopRequested);
  // Dropped tables first: freed pages may be theirs.
  const std::vector<engine::DroppedTable> dropped = engine::CarveDroppedTables(db_, work);
  engine::AddDroppedTables(dropped, schema_);
  engine::PageAttribution attribution(db_, schema_);
  attribution.Run(work);
  // A stopped attribution leaves the tables without page evidence, and no companion or
  // lost_and_found table is added.
  if (work.Stopped()) return;
  std::vector<engine::TableEntry>& list = schema_.tableList;
  for (size_t i = 0; i < list.size(); ++i) {
    engine::PageEvidence& pages = schema_.ObjectOf(list[i]).pages;
    // A dropped table keeps its freed pages even when attribution left it undecided.
    if (schema_.ObjectOf(list[i]).kind == engine::ObjectKind::DroppedTable) pages.strayFreedPages = attribution.Freed(i);
    if (!attribution.Decided(i)) continue;
    pages.attributed = true;
    pages.leafPages = attribution.Leaves(i);
    pages.outsidePages = attribution.Outside(i);
    pages.strayFreedPages = attribution.Freed(i);
  }
  // A table whose own tree held no freed space has no companion yet; pages it freed
  // that nothing links any more hold its deleted rows all the same.
  for (size_t i = 0; i < list.size(); ++i) {
    const engine::RecoveredObject& object = schema_.ObjectOf(list[i]);
    // Companions are passed over, and so is a table that already has one, so each table gets at
    // most one companion.
    if (object.IsCompanion() || object.pages.strayFreedPages.empty()) continue;
    if (engine::HasCompanion(schema_, i)) continue;
    engine::InsertCompanion(schema_, i);
  }
  engine::GiveDroppedTreesTheirPages(db_, dropped, attribution, work, schema_);
  // This runs last, on the pages the attribution gave to no table.
  AddLostAndFound(attribution.Lost());
}

void CSqliteRepair::AddLostAndFound(const std::vector<uint64_t>& pages) {
  if (pages.empty()) return;
  // The records of the pages, grouped by their number of values: a table each,
  // "lost_and_found_N" with columns c1 ... cN and no types, so every value keeps
  // its storage class.
  engine::Work work(port_, state_.stopRequested);
  std::map<size_t, std::vector<uint64_t>> byCount;
  engine::LiveBar noBar{false, false};
  for (uint64_t page : pages) {
    // The counts are distinct, so a page holding records of 2 and 3 values is listed once under
    // each of those two counts.
    std::set<size_t> counts;
    engine::CallbackSink sink([&](std::vector<engine::RecordValue>& values, bool, int64_t) { counts.insert(values.size()); });
    engine::ReadLiveRecords(db_, {page}, work, noBar, sink);
    for (size_t count : counts) byCount[count].push_back(page);
  }
  // The map is ordered by count, so these tables are appended in ascending N.
  for (const auto& [count, leaves] : byCount) {
    // Records with no values cannot give a table of columns, so they are dropped.
    if (count == 0) continue;
    engine::TableEntry entry;
    entry.name = "lost_and_found_" + std::to_string(count);
    if (std::any_of(schema_.tableList.begin(), schema_.tableList.end(),
                    [&](const engine::TableEntry& t) { return engine::EqualIgnoringCase(t.name, entry.name); })) {
      continue;  // the database has a table of that name: its own rows are not mixed in
    }
    entry.sql = "CREATE TABLE " + entry.name + "(";
    // For a count of 3, this builds "CREATE TABLE lost_and_found_3(c1, c2, c3)".
    for (size_t c = 1; c <= count; ++c) entry.sql += (c > 1 ? ", c" : "c") + std::to_string(c);
    entry.sql += ")";
    entry.columns = engine::ParseCreateTable(entry.sql);
    engine::RecoveredObject& object = schema_.AddObject(entry, engine::ObjectKind::LostAndFound, engine::RowOrigin::Live);
    object.pages.attributed = true;
    object.pages.leafPages = leaves;
    object.pages.outsidePages = leaves;
    object.valueCount = count;
    schema_.tableList.push_back(std::move(entry));
    // The table is counted like any recovered table, unlike a companion.
    ++schema_.tableCount;
  }
}

void CSqliteRepair::PreviewTable(const engine::TableEntry& entry) {
  engine::Work work(port_, state_.stopRequested);
  engine::PreviewRequest request;
  // A pending save request takes precedence, so a preview is treated as an object job only when no
  // save is requested.
  request.objectJob = !state_.saveRequested && state_.showObjectRequested;
  request.schemaShown = state_.schemaMarker == job::kSchemaMarkerFilled;
  engine::PreviewTable(db_, schema_, entry, request, work);
}

engine::writer::SaveReport CSqliteRepair::SaveRepairedDatabase() {
  engine::writer::SaveProgress quiet;
  // Runs the same save with a local progress object whose events are read by no one.
  return SaveRepairedDatabase(quiet);
}

engine::writer::SaveReport CSqliteRepair::SaveRepairedDatabase(engine::writer::SaveProgress& progress) {
  engine::Work work(port_, state_.stopRequested);
  engine::writer::SaveRequest request;
  request.destinationFolder = state_.destinationFolder;
  request.databaseFileName = state_.databaseFileName;
  request.checkedTables = state_.checkedTables;
  request.checkedViews = state_.checkedViews;
  request.checkedTriggers = state_.checkedTriggers;
  request.schemaShown = state_.schemaMarker == job::kSchemaMarkerFilled;
  // Only saveFinished is cleared before the save. outputOpened is set here and never cleared, so
  // it keeps an earlier save's value when this save opens nothing.
  state_.saveFinished = 0;
  engine::writer::SaveReport report = engine::writer::SaveRepairedDatabase(db_, schema_, request, work, progress);
  state_.outputPath = report.outputPath;
  if (report.opened) state_.outputOpened = 1;
  return report;
}
