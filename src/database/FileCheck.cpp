#include "database/FileCheck.h"

#include <memory>
#include <set>
#include <tuple>

#include <sqlite3.h>

#include "database/Connection.h"
#include "database/Schema.h"
#include "foundation/AsciiCase.h"
#include "foundation/HexText.h"

namespace {

// One object of a schema: type, name, table and definition as sqlite_master keeps them
// (a NULL definition, that of an index SQLite made for a UNIQUE constraint, reads as
// empty).
using SchemaObject = std::tuple<std::string, std::string, std::string, std::string>;
using SchemaObjects = std::set<SchemaObject>;

std::string ColumnText(sqlite3_stmt* statement, int column)
{
    const unsigned char* text = sqlite3_column_text(statement, column);
    return text == nullptr ? std::string() : reinterpret_cast<const char*>(text);
}

// The objects of the main schema; the SQLite code of the failure when they cannot be read.
int ReadSchemaObjects(Connection& connection, SchemaObjects& objects)
{
    const std::unique_ptr<Statement> query = connection.Prepare("SELECT type, name, tbl_name, sql FROM sqlite_master;");
    if (!query) return connection.LastRc();
    int code = SQLITE_OK;
    while ((code = query->Step()) == SQLITE_ROW) {
        sqlite3_stmt* row = query->Handle();
        objects.emplace(ColumnText(row, 0), ColumnText(row, 1), ColumnText(row, 2), ColumnText(row, 3));
    }
    return code == SQLITE_DONE ? SQLITE_OK : code;
}

// What the schema statements make, as SQLite records it, from a scratch database.
const SchemaObjects& OwnSchemaObjects()
{
    static const SchemaObjects objects = [] {
        SchemaObjects own;
        Connection scratch;
        scratch.Open(":memory:");
        for (const char* sql : SchemaStatements()) scratch.Exec(sql);
        ReadSchemaObjects(scratch, own);
        return own;
    }();
    return objects;
}

// SQLite compares the names of tables without regard to the case of ASCII letters.
bool IsOwnTable(const std::string& name)
{
    for (const auto& [type, ownName, table, sql] : OwnSchemaObjects()) {
        if (type == "table" && utils::EqualIgnoringAsciiCase(name, ownName)) return true;
    }
    return false;
}

// 1 when the index computes an expression, has a WHERE or names a collation SQLite does
// not bring (every statement on its table would then fail), 0 when it only orders
// columns; a SQLite code on failure.
int ClassifyIndex(Connection& connection, const std::string& table, const std::string& index)
{
    const std::unique_ptr<Statement> query = connection.Prepare(
        "SELECT coalesce((SELECT partial FROM pragma_index_list(?1) WHERE name = ?2), 0) OR EXISTS (SELECT 1 FROM "
        "pragma_index_xinfo(?2) WHERE key AND (cid = -2 OR coll NOT IN ('BINARY', 'NOCASE', 'RTRIM')));");
    if (!query) return connection.LastRc();
    if (query->Bind(1, table, index) != SQLITE_OK) return query->Rc();
    const int code = query->Step();
    if (code != SQLITE_ROW) return code;
    return sqlite3_column_int(query->Handle(), 0);
}

// SQLITE_OK when the object may stay, SQLITE_ROW when it makes the file unusable, or the
// SQLite code of the failure to find out.
int JudgeObject(Connection& connection, const SchemaObject& object)
{
    const auto& [type, name, table, sql] = object;
    if (OwnSchemaObjects().count(object) != 0) return SQLITE_OK;
    if (type == "table") return IsOwnTable(name) ? SQLITE_ROW : SQLITE_OK;
    if (type != "index") return SQLITE_ROW;
    // SQLite's own index for a UNIQUE constraint of a foreign table, or of a table of
    // the program's name whose definition differs and which is refused for it.
    if (sql.empty() || !IsOwnTable(table)) return SQLITE_OK;
    const int verdict = ClassifyIndex(connection, table, name);
    return verdict == 0 ? SQLITE_OK : verdict == 1 ? SQLITE_ROW : verdict;
}

std::string SqliteFault(int code)
{
    const std::string words = std::string("(SQLite: ") + sqlite3_errstr(code) + ")";
    if (code == SQLITE_NOTADB) return "is not a database " + words;
    if (code == SQLITE_INTERRUPT) return "took too long to check " + words;
    return "is damaged " + words;
}

} // namespace

std::optional<std::string> FindUnusableFile(Connection& connection)
{
    SchemaObjects objects;
    const int code = ReadSchemaObjects(connection, objects);
    if (code != SQLITE_OK) return SqliteFault(code);
    for (const SchemaObject& object : objects) {
        const int verdict = JudgeObject(connection, object);
        if (verdict == SQLITE_ROW) {
            return "holds the " + std::get<0>(object) + " \"" + utils::ReplaceAsciiControls(std::get<1>(object)) +
                   "\", which this program never makes";
        }
        if (verdict != SQLITE_OK) return SqliteFault(verdict);
    }
    // Reads every page of the tables, not the index contents, which would run their
    // expressions; the CHECK constraints of the tables do run, under the time bound of
    // the open.
    const std::unique_ptr<Statement> check = connection.Prepare("PRAGMA quick_check(1);");
    if (!check) return SqliteFault(connection.LastRc());
    const int checkCode = check->Step();
    if (checkCode != SQLITE_ROW) return SqliteFault(checkCode);
    const std::string verdict = ColumnText(check->Handle(), 0);
    if (verdict != "ok") return "is damaged (SQLite: " + utils::ReplaceAsciiControls(verdict) + ")";
    return std::nullopt;
}
