#include "engine/recovery/object_list.h"

#include "engine/schema/deleted_table_ddl.h"

namespace engine {

RecoveredObject& Schema::AddObject(TableEntry& entry, ObjectKind kind, RowOrigin origin) {
  RecoveredObject object;
  object.id = static_cast<ObjectId>(objects.size());
  object.kind = kind;
  object.origin = origin;
  object.displayName = entry.name;
  // A companion's rows go into "NAME_deleted"; one read as a live table
  // ("CalendarCache(deleted)") gets no table of its own.
  if (origin == RowOrigin::Carved) object.outputName = DeletedTableName(entry.name);
  else object.outputName = entry.name;
  object.hasOutputTable = origin == RowOrigin::Carved || !EndsWithDeletedSuffix(entry.name);
  entry.object = object.id;
  objects.push_back(std::move(object));
  return objects.back();
}

RowOrigin OriginOfName(std::string_view name) {
  // "CalendarCache(deleted)" has always been read as a live table; every other name
  // ending in "(deleted)" stands for carved records, whoever named it so.
  return IsCarvedCompanionName(name) ? RowOrigin::Carved : RowOrigin::Live;
}

ObjectId AddNamedObject(Schema& schema, const std::string& name, ObjectKind kind) {
  RecoveredObject object;
  object.id = static_cast<ObjectId>(schema.objects.size());
  object.kind = kind;
  object.displayName = name;
  object.outputName = name;
  schema.objects.push_back(std::move(object));
  return schema.objects.back().id;
}

void InsertCompanion(Schema& schema, size_t table) {
  TableEntry companion = schema.tableList[table];
  companion.name += kDeletedSuffix;
  // The companion reads the pages found to be its table's.
  PageEvidence pages = schema.ObjectOf(companion).pages;
  schema.AddObject(companion, ObjectKind::DeletedRecords, OriginOfName(companion.name)).pages = std::move(pages);
  schema.tableList.insert(schema.tableList.begin() + static_cast<std::ptrdiff_t>(table) + 1, std::move(companion));
}

bool HasCompanion(const Schema& schema, size_t table) {
  return table + 1 < schema.tableList.size() && schema.ObjectOf(schema.tableList[table + 1]).IsCompanion();
}

}  // namespace engine
