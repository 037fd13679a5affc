#pragma once
// The check a database file passes before the program reads it. The file may come from
// anywhere: the other program kind shares it, and the user may have opened it with any
// SQLite tool. What SQLite would run as code of the file's own, or what would stall or
// break the program's statements on its tables, makes it unusable: a trigger, a view,
// an index on one of the program's tables that computes an expression, has a WHERE or
// names a collation SQLite does not bring, and a table of the program's name made with
// another definition. Everything else stays: tables and plain indexes of other tools,
// SQLite's own statistics. The structure check then reads every page of the tables.
#include <optional>
#include <string>

class Connection;

// Why the file open on `connection` cannot be used, as the end of a sentence that starts
// with the file's name ("is damaged (SQLite: ...)"), or nothing.
std::optional<std::string> FindUnusableFile(Connection& connection);
