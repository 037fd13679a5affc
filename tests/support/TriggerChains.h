#pragma once
// A settings file's log with a long chain of triggers behind it: the log's trigger writes
// the first of a row of views, and each view's INSTEAD OF trigger the next; the last
// writes a table. As SQLite prepares an insert into the log it prepares every trigger of
// the chain inside the one before, however short a way to it another trigger makes.
#include <map>
#include <string>
#include <utility>

namespace lumo::test {

// The chain of `links` views, run in one transaction. When `shortcutEvery` is not 0,
// another trigger on the log writes every view whose number it divides, so that no
// trigger is more than that many from the log. Made last link first, so that the schema
// lists each trigger before the one that fires it. The text lives as long as the
// process.
inline const std::string& TriggerChainSql(int links, int shortcutEvery = 0)
{
    static std::map<std::pair<int, int>, std::string> made;
    std::string& sql = made[{links, shortcutEvery}];
    if (!sql.empty()) return sql;
    sql = "BEGIN; CREATE TABLE chain_end(x); ";
    for (int link = links; link >= 1; --link) {
        const std::string view = "view" + std::to_string(link);
        const std::string next = link == links ? "chain_end" : "view" + std::to_string(link + 1);
        sql += "CREATE VIEW " + view + " AS SELECT 1 AS x; CREATE TRIGGER link" + std::to_string(link) +
               " INSTEAD OF INSERT ON " + view + " BEGIN INSERT INTO " + next + " VALUES (new.x); END; ";
        if (shortcutEvery != 0 && link % shortcutEvery == 0) {
            sql += "CREATE TRIGGER shortcut" + std::to_string(link) + " AFTER INSERT ON log BEGIN INSERT INTO " + view +
                   " VALUES (new.log_text); END; ";
        }
    }
    return sql += "CREATE TRIGGER link0 AFTER INSERT ON log BEGIN INSERT INTO view1 VALUES (new.log_text); END; "
                  "COMMIT;";
}

// A trigger on the log that reads the last of a chain of `views` views, each selecting
// from the one before; each definition is 8 tokens long. When `deepening` is not 0, each
// view reads the one before in a subquery under that many NOTNULLs, each a level of
// expression over it. As SQLite prepares an insert into the log it expands every view of
// the chain inside the one that reads it. The text lives as long as the process.
inline const std::string& ViewChainSql(int views, int deepening = 0)
{
    static std::map<std::pair<int, int>, std::string> made;
    std::string& sql = made[{views, deepening}];
    if (!sql.empty()) return sql;
    std::string notNulls;
    for (int level = 0; level < deepening; ++level) notNulls += " NOTNULL";
    sql = "BEGIN; CREATE TABLE nested_notes(x); CREATE VIEW nest1 AS SELECT 1 AS x; ";
    for (int view = 2; view <= views; ++view) {
        const std::string before = "nest" + std::to_string(view - 1);
        sql += "CREATE VIEW nest" + std::to_string(view) + " AS SELECT " +
               (deepening == 0 ? "x FROM " + before : "(SELECT x FROM " + before + ")" + notNulls + " AS x") + "; ";
    }
    return sql += "CREATE TRIGGER nested AFTER INSERT ON log BEGIN INSERT INTO nested_notes SELECT x FROM nest" +
                  std::to_string(views) + "; END; COMMIT;";
}

} // namespace lumo::test
