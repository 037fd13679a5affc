#pragma once
// What a trigger does when it fires, as far as whether it changes what another's writes
// do: the tables its statements write, and whether it can make the write fail (RAISE).
// Triggers from other tools (sqlite-utils' counts among them) keep tables of their own
// up to date at each write; that leaves the written table as it would be without them.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// SQLite's conflict policies as a write states them (INSERT OR IGNORE, REPLACE INTO);
// Default where it states none.
enum class ConflictPolicy {
    Default,
    Rollback,
    Abort,
    Fail,
    Ignore,
    Replace,
    // Whatever a statement from outside the schema states: told apart from every policy
    // above, so that a write under it meets each trigger once more than under any of them.
    Outside,
};

// SQLite prepares the triggers a write fires inside the write, once for each conflict
// policy they are reached under.
struct TableWrite {
    std::string table; // lower case
    ConflictPolicy stated = ConflictPolicy::Default;
    // Whether the policy the firing trigger runs under overrides the stated one, as it
    // does for an INSERT or UPDATE; a DELETE hands on the default, and an upsert's DO
    // UPDATE ABORT, whatever the trigger runs under.
    bool inherits = true;
};

// The policy SQLite prepares the triggers `write` fires with, made by a trigger that
// runs under `firing`.
ConflictPolicy PolicyHandedOn(const TableWrite& write, ConflictPolicy firing);

struct TriggerWrites {
    std::vector<TableWrite> writes;
    bool raises = false;
    // Every name its WHEN clause and body mention (past its own table), in any spelling,
    // in lower case: the tables and views it reads or writes are among them.
    std::vector<std::string> names;
    // The token where they begin (SqlTokens.h), past its own table.
    size_t statementsFrom = 0;
};

// Nothing when `sql` is no CREATE TRIGGER statement this reading knows.
std::optional<TriggerWrites> ParseTriggerWrites(std::string_view sql);
