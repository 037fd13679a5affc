#pragma once
// The statements that create the database's tables, and the schema version the file
// carries in its user_version.
#include <span>

// The version a file is brought to when it is opened.
inline constexpr int kSchemaVersion = 1;

// The schema statements, run in order inside one transaction at every open. Each one
// keeps what already exists, so running them on an existing file changes nothing.
std::span<const char* const> SchemaStatements();
