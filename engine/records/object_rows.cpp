#include "engine/records/object_rows.h"

#include <algorithm>
#include <iterator>

#include "engine/reader/btree_walks.h"
#include "engine/records/deleted_records.h"

namespace engine {
namespace {

std::vector<uint64_t> Sorted(std::vector<uint64_t> pages) {
  std::sort(pages.begin(), pages.end());
  return pages;
}

}  // namespace

RowPlan PlanObjectRows(const Database& db, const Schema& schema, const TableEntry& entry, RowOrder order,
                       Work& work) {
  const RecoveredObject& object = schema.ObjectOf(entry);
  RowPlan plan;
  if (object.origin == RowOrigin::Carved) {
    plan.carved = true;
    return plan;
  }
  if (!db.IsOpen()) return plan;
  // A table without rowid: the rows of its index tree in key order, then the leaves
  // found outside it in file order.
  if (entry.withoutRowid) {
    plan.indexTree = true;
    if (entry.rootPage > 1 && db.pages.IsValidPage(static_cast<uint64_t>(entry.rootPage))) {
      plan.own.push_back(static_cast<uint64_t>(entry.rootPage));
    }
    plan.outside = Sorted(object.pages.outsidePages);
    return plan;
  }
  // The tree's leaves as attributed, else as its walk finds them. The grid's bar
  // advances by the walk of the tree, also where the pages were attributed.
  std::vector<uint64_t> leaves;
  if (entry.rootPage > 0 && (order == RowOrder::ByPage || !object.pages.attributed)) {
    leaves = CollectTableLeaves(db, static_cast<uint64_t>(entry.rootPage), &work);
  }
  if (object.pages.attributed) leaves = object.pages.leafPages;
  plan.own = Sorted(std::move(leaves));
  if (order == RowOrder::OwnTreeFirst) {
    plan.outside = Sorted(object.pages.outsidePages);
    std::vector<uint64_t> own;
    std::set_difference(plan.own.begin(), plan.own.end(), plan.outside.begin(), plan.outside.end(),
                        std::back_inserter(own));
    plan.own.swap(own);
  }
  return plan;
}

RowsRead ReadObjectRows(const Database& db, const Schema& schema, const TableEntry& entry, const RowPlan& plan,
                        const RowRead& how, Work& work, LiveBar& bar, RowSink& sink) {
  RowsRead read;
  if (plan.carved) {
    CarveDeletedRecords(db, schema, entry, work, how.startCarveBar, sink, how.carved);
    return read;
  }
  if (plan.indexTree) {
    if (!plan.own.empty()) read.rows = ReadIndexRecords(db, plan.own.front(), work, bar, sink);
    read.outside = ReadIndexLeafRecords(db, plan.outside, work, bar, sink);
    read.rows += read.outside;
    return read;
  }
  // A lost-and-found table's rows are its own records among the others of its
  // pages, all from outside any tree.
  const size_t valueCount = schema.ObjectOf(entry).valueCount;
  ValueCountFilter rows(sink, valueCount);
  read.rows = ReadLiveRecords(db, plan.own, work, bar, rows);
  if (!plan.outside.empty()) {
    read.outside = ReadLiveRecords(db, plan.outside, work, bar, rows);
    read.rows += read.outside;
  }
  if (valueCount != 0) read.rows = read.outside = rows.Passed();
  return read;
}

}  // namespace engine
