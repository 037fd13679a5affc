#pragma once
// What a trigger does when it fires, as far as whether it changes what another's writes
// do: the tables its statements write, and whether it can make the write fail (RAISE).
// Triggers from other tools (sqlite-utils' counts among them) keep tables of their own
// up to date at each write; that leaves the written table as it would be without them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct TriggerWrites {
    std::vector<std::string> tables; // lower case
    bool raises = false;
    // Every name its WHEN clause and body mention, in lower case: the tables it reads
    // are among them.
    std::vector<std::string> names;
};

// Nothing when `sql` is no CREATE TRIGGER statement this reading knows.
std::optional<TriggerWrites> ParseTriggerWrites(std::string_view sql);
