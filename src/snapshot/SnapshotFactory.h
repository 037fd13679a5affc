#pragma once
// The one place that pairs a snapshot file type with its reader and writer classes. The
// host makes every reader and writer here, and so do the formats that hold snapshots of
// their own (the input recording and its recorder).
#include <memory>

#include "foundation/DataSource.h"
#include "foundation/NameTables.h"
#include "snapshot/SnapshotReader.h"
#include "snapshot/SnapshotWriter.h"

class SnapshotHostServices;

// A new reader of `type` on the host and the file; null for a type without a reader.
std::unique_ptr<SnapshotReader> CreateSnapshotReader(FileType type, SnapshotHostServices* host,
                                                     std::shared_ptr<DataSource> data);
// A new writer of `type`, carrying the setting EmbedSZXTapeImages as it is now; null for
// a type without a writer.
std::unique_ptr<SnapshotWriter> CreateSnapshotWriter(FileType type, SnapshotHostServices* host);
