#pragma once
// A settings file's log with a long chain of triggers behind it: the log's trigger writes
// the first of a row of views, and each view's INSTEAD OF trigger the next; the last
// writes a table. As SQLite prepares an insert into the log it prepares every trigger of
// the chain inside the one before, however short a way to it another trigger makes.
#include <map>
#include <string>
#include <tuple>
#include <utility>

namespace lumo::test {

// How a definition spells the name of a table or view: "{}" stands for the name as it was
// made, "{''}" for it with each single quote doubled (inside a string), "{UP}" for it with
// its ASCII letters in capitals.
inline std::string Spelled(const std::string& spelling, const std::string& name)
{
    std::string spelled;
    for (size_t at = 0; at < spelling.size();) {
        if (spelling.compare(at, 2, "{}") == 0) {
            spelled += name;
            at += 2;
        } else if (spelling.compare(at, 4, "{''}") == 0) {
            for (char c : name) spelled += c == '\'' ? std::string("''") : std::string(1, c);
            at += 4;
        } else if (spelling.compare(at, 4, "{UP}") == 0) {
            for (char c : name) spelled += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            at += 4;
        } else {
            spelled += spelling[at++];
        }
    }
    return spelled;
}

// The chain of `links` views, run in one transaction. When `shortcutEvery` is not 0,
// another trigger on the log writes every view whose number it divides, so that no
// trigger is more than that many from the log. The views are named `stem` and their
// number, and each trigger spells the view it writes as `spelling` says (Spelled). Made
// last link first, so that the schema lists each trigger before the one that fires it.
// The text lives as long as the process.
inline const std::string& TriggerChainSql(int links, int shortcutEvery = 0, const std::string& spelling = "{}",
                                          const std::string& stem = "view")
{
    static std::map<std::tuple<int, int, std::string, std::string>, std::string> made;
    std::string& sql = made[{links, shortcutEvery, spelling, stem}];
    if (!sql.empty()) return sql;
    sql = "BEGIN; CREATE TABLE chain_end(x); ";
    for (int link = links; link >= 1; --link) {
        const std::string view = stem + std::to_string(link);
        const std::string next = link == links ? "chain_end" : stem + std::to_string(link + 1);
        sql += "CREATE VIEW \"" + view + "\" AS SELECT 1 AS x; CREATE TRIGGER link" + std::to_string(link) +
               " INSTEAD OF INSERT ON \"" + view + "\" BEGIN INSERT INTO " + Spelled(spelling, next) +
               " VALUES (new.x); END; ";
        if (shortcutEvery != 0 && link % shortcutEvery == 0) {
            sql += "CREATE TRIGGER shortcut" + std::to_string(link) + " AFTER INSERT ON log BEGIN INSERT INTO " +
                   Spelled(spelling, view) + " VALUES (new.log_text); END; ";
        }
    }
    return sql += "CREATE TRIGGER link0 AFTER INSERT ON log BEGIN INSERT INTO " + Spelled(spelling, stem + "1") +
                  " VALUES (new.log_text); END; COMMIT;";
}

// A trigger on the log that reads the last of a chain of `views` views, each selecting
// from the one before; each definition is 8 tokens long. When `deepening` is not 0, each
// view reads the one before in a subquery under that many NOTNULLs, each a level of
// expression over it. The views are named `stem` and their number, and each definition
// spells the view it reads as `spelling` says (Spelled). As SQLite prepares an insert
// into the log it expands every view of the chain inside the one that reads it. The text
// lives as long as the process.
inline const std::string& ViewChainSql(int views, int deepening = 0, const std::string& spelling = "{}",
                                       const std::string& stem = "nest")
{
    static std::map<std::tuple<int, int, std::string, std::string>, std::string> made;
    std::string& sql = made[{views, deepening, spelling, stem}];
    if (!sql.empty()) return sql;
    std::string notNulls;
    for (int level = 0; level < deepening; ++level) notNulls += " NOTNULL";
    sql = "BEGIN; CREATE TABLE nested_notes(x); CREATE VIEW \"" + stem + "1\" AS SELECT 1 AS x; ";
    for (int view = 2; view <= views; ++view) {
        const std::string before = Spelled(spelling, stem + std::to_string(view - 1));
        sql += "CREATE VIEW \"" + stem + std::to_string(view) + "\" AS SELECT " +
               (deepening == 0 ? "x FROM " + before : "(SELECT x FROM " + before + ")" + notNulls + " AS x") + "; ";
    }
    return sql += "CREATE TRIGGER nested AFTER INSERT ON log BEGIN INSERT INTO nested_notes SELECT x FROM " +
                  Spelled(spelling, stem + std::to_string(views)) + "; END; COMMIT;";
}

// A trigger on the log that reads the last of `views` views, each using the column of the
// one before twice: as SQLite flattens each into the next it copies the column's
// expression, which doubles at each view, though each view is named only once. The text
// lives as long as the process.
inline const char* ColumnDoublingViewsSql(int views)
{
    static std::map<int, std::string> made;
    std::string& sql = made[views];
    if (!sql.empty()) return sql.c_str();
    sql = "CREATE VIEW doubled1 AS SELECT 1 AS x; ";
    for (int view = 2; view <= views; ++view) {
        sql += "CREATE VIEW doubled" + std::to_string(view) + " AS SELECT x + x AS x FROM doubled" +
               std::to_string(view - 1) + "; ";
    }
    sql += "CREATE TABLE doubled_notes(x); CREATE TRIGGER doubling AFTER INSERT ON log BEGIN INSERT INTO "
           "doubled_notes SELECT x FROM doubled" + std::to_string(views) + "; END;";
    return sql.c_str();
}

} // namespace lumo::test
