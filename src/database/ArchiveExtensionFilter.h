#pragma once
// The extensions of an archive search, matched where the rows are: SQLite calls the SQL
// function archive_has_extension(name, extensions) on each row the search reads, and
// only the rows whose name has one of the extensions (HasListedExtension) come back into
// the program. The list is bound to its parameter as a pointer, which SQL cannot make
// nor read; a parameter left unbound lists none and keeps every name. Only the program's
// own statements may call the function: a file's views, triggers, indexes and checks
// cannot.
#include <string>
#include <vector>

struct sqlite3;
class Statement;

// Makes the function known on a connection just opened.
void AddExtensionFilter(sqlite3* handle);
// Binds `extensions`, sorted and lower-cased, to the parameter `index` of `statement`:
// they must stay as they are until the statement is reset. SQLITE_OK or the bind's code.
int BindExtensions(Statement& statement, int index, const std::vector<std::string>& extensions);
