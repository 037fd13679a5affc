#pragma once
// Which object of a schema a token of a definition names. SQLite takes a name wherever
// its grammar takes one in every spelling: bare (keywords too, JOIN's words among them),
// in double quotes, brackets or backticks, and as a string in single quotes, in any case
// of its ASCII letters; a name of a table or view may be qualified by a schema name
// spelled in any of these ways, with blanks and comments between the parts. Every check
// that follows the names of a definition reads them here, so that no spelling leads
// SQLite where the check did not look.
#include <cstddef>
#include <optional>
#include <string>

#include "database/filecheck/SqlTokens.h"

// The name `token` stands for where the grammar takes a name, in lower case (SQLite
// folds only ASCII letters): a bare word, a quoted name, or a string with its doubled
// quotes made single. Nothing for a token that names nothing (a number, a blob, a
// symbol).
std::optional<std::string> NameIn(const SqlToken& token);

// A name at `at`, qualified by a schema or not: the object it names, without its
// schema, and where the name ends.
struct QualifiedName {
    std::string object;
    size_t end = 0;
};
std::optional<QualifiedName> ReadQualifiedName(const SqlTokens& tokens, size_t at);

// `name` in double quotes, for a message, with its ASCII controls made "?".
std::string QuotedName(const std::string& name);
