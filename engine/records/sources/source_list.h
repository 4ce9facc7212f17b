// The sources of a table's deleted records, in the order a carving run reads them.
// Older versions of pages come first, so that a row a version still holds whole
// comes back whole before what a freeblock kept of it (the same values but the
// rowid) is taken for it; the table's own free space next; then pages the table
// freed; last the older versions a newer cell was written over, once every row
// known whole is out. A new source: one file in this folder and one line here.
KESTRUN_DELETED_SOURCE(WalVersions)
KESTRUN_DELETED_SOURCE(JournalVersions)
KESTRUN_DELETED_SOURCE(OwnFreeSpace)
KESTRUN_DELETED_SOURCE(DroppedTablePages)
KESTRUN_DELETED_SOURCE(FreedLeafPages)
KESTRUN_DELETED_SOURCE(FreelistTrunks)
KESTRUN_DELETED_SOURCE(OverwrittenCells)
