#pragma once
// The search text of the archive: "ext:" followed by a comma-separated list of
// extensions limits the search to those extensions; every other word goes into
// one name pattern, in order, separated by single blanks.
#include <string>
#include <vector>

// Splits `query` at blanks. Appends "." and each lower-cased extension named after an
// "ext:" to `extensions`, and every other word to `pattern` (one blank between words).
void ParseArchiveQuery(const std::string& query, std::vector<std::string>& extensions, std::string& pattern);

// The lower-cased text from the last "." of `name` to its end; empty when `name` holds
// no ".".
std::string ArchiveNameExtension(const std::string& name);
