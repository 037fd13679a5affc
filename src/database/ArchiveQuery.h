#pragma once
// The search text of the archive: "ext:" followed by a comma-separated list of
// extensions limits the search to those extensions; every other word goes into
// one name pattern, in order, separated by single blanks.
#include <string>
#include <string_view>
#include <vector>

// Splits `query` at blanks. Appends "." and each lower-cased extension named after an
// "ext:" to `extensions`, and every other word to `pattern` (one blank between words).
void ParseArchiveQuery(const std::string& query, std::vector<std::string>& extensions, std::string& pattern);

// Whether the extension of `name`, its text from the last "." to its end, is one of
// `extensions` (sorted, lower-cased) with the ASCII letters' case ignored. A name without
// a "." has none.
bool HasListedExtension(std::string_view name, const std::vector<std::string>& extensions);
