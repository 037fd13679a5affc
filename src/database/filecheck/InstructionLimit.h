#pragma once
// What SQLite's limit on a statement's instructions (SQLITE_LIMIT_VDBE_OP) lets through.
// SQLite keeps a statement's instructions in one array that it doubles as it fills, and
// fails the statement ("out of memory") rather than double it past the limit: the longest
// statement it prepares is the largest size of the array within the limit, not the limit.

// The most instructions SQLite prepares one statement into on a connection whose limit
// is `limit`.
int InstructionsSqlitePrepares(int limit);
