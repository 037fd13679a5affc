#pragma once
// What SQLite expands as it prepares a trigger's statements: each view a statement names
// (a write through a view's INSTEAD OF trigger reads the view too) and each table of a
// WITH clause it reads, where it is named, and inside it what its own definition names,
// on down, walking every expression on the way; and the tables its writes reach, whose
// generated columns, CHECKs and indexes it prepares with them. The stack that takes grows
// with the definitions nested inside one another and with how deep each one's expressions
// and selects reach; the time with the tokens expanded, each definition counted wherever
// another names it (views that each read the one before twice double it at each level)
// and the more the deeper it lies, and with the copies of expressions SQLite makes as it
// flattens views into the selects that read them.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/filecheck/SqlTokens.h"

class ViewNesting {
public:
    // `views`: each view's SQL, by its name in lower case; `tables`: each table's, and its
    // indexes', whose expressions (a CHECK, a generated column, an index on an expression
    // or with a WHERE) SQLite prepares with every write to it. They stay alive as long as
    // this. A walk stops once a way down from the statements passes `mostStackBytes`.
    ViewNesting(const std::map<std::string, std::string_view>& views,
                const std::map<std::string, std::vector<std::string_view>>& tables, int64_t mostStackBytes);

    struct Expansion {
        // The stack SQLite may take to prepare the statements with all they expand nested
        // inside them (an over-estimate, in bytes, beyond the fixed part of a prepare), and
        // its work: the tokens of the statements and of every definition it expands, once
        // more for each level a definition lies below them, and of every copy it makes as
        // it flattens a view or select into the select that reads it (each reference to
        // one of its columns becomes a copy of the column's expression, itself made of such
        // copies: views that each use a column of the one before twice double it at each
        // level) or codes a BETWEEN. Both stop growing at a ceiling far past any bound.
        int64_t stackBytes = 0;
        int64_t work = 0;
        // The first view on the way to the deepest expansion, when that is deeper than
        // the statements themselves, and the first on the way to the largest.
        std::string deepestView;
        std::string largestView;
        // A view or WITH table met again on its own way down, in lower case: SQLite fails
        // every statement that reads it (how deep it went before it noticed depends on the
        // order it met them).
        std::string circle;
        bool circleIsAView = false;
    };

    // What SQLite expands to prepare the statements of `sql` from its token `from` on.
    // Each view is walked once, whatever statements lead to it; `stops` is asked before
    // each definition; nothing when it said to. A walk that met a circle or a way down
    // past the most stack (which it counts as far as it went) leaves views half walked:
    // ask no more then.
    std::optional<Expansion> Statements(std::string_view sql, size_t from, const std::function<bool()>& stops);

private:
    // Where a definition stands in the walk: not met yet, on the way down from the
    // statements the walk started at (its reads not all counted), or counted.
    enum class Walk { NotMet, OnTheWayDown, Counted };
    // What a definition is: the statements a walk starts at, a view, a table a WITH clause
    // makes, a select in brackets (the last two read with the statement that holds them),
    // or a table of the schema, which reads nothing.
    enum class Kind { Statements, View, WithTable, Subquery, Table };
    // The names that may read a column, each with how often it stands: a quoted one may
    // match a column SQLite names by its text.
    using NameUses = std::map<std::pair<std::string, bool>, int64_t>;
    struct Item {
        int64_t tokens = 0;
        std::string name;
        bool allColumns = false;
        NameUses uses;
    };
    struct Definition {
        std::string name; // in lower case
        Kind kind = Kind::Statements;
        std::vector<std::string_view> sql; // a view's or a table's and its indexes', until read
        bool read = false;
        Walk walk = Walk::NotMet;
        // What it holds itself: the stack its statements take, its tokens, the names in
        // them that may read a column of what it reads, the result columns of its select
        // (named by a list of its own, when it has one), and how often BETWEEN, which
        // SQLite codes with a copy of what it tests, stands in it.
        int64_t ownStackBytes = 0;
        int64_t ownTokens = 0;
        NameUses uses;
        std::vector<Item> items;
        std::vector<std::string> listedColumns;
        bool compound = false;
        int64_t betweens = 0;
        std::vector<size_t> reads; // every definition it names, once for each time
        // Once counted, with what it reads copied and expanded in: the stack, the work, the
        // size of each result column's expression by its name, the largest of them (which
        // a quoted name may match by its text), and the reads that lead to the most.
        int64_t stackBytes = 0;
        int64_t tokens = 0;       // its own and those of all it expands
        int64_t copies = 0;       // those SQLite copies as it flattens what it reads
        int64_t nested = 0;       // the tokens it expands once more for each level they lie below
        int64_t testedCopies = 0; // those BETWEEN copies
        int64_t work = 0;         // all four
        std::map<std::string, int64_t> columns;
        int64_t largestColumn = 0;
        std::optional<size_t> deepestRead;
        std::optional<size_t> largestRead;
    };

    void CountAsPastEveryBound(size_t index);
    void ReadView(size_t index);
    void ReadTable(size_t index);
    void ReadStatements(size_t index, const SqlTokens& tokens, size_t begin, size_t end,
                        std::vector<std::string> listedColumns);
    void CountExpansion(size_t index);
    static int64_t LevelBytes(const Definition& definition);
    std::string FirstViewOnTheWay(size_t from, std::optional<size_t> Definition::*next) const;

    std::vector<Definition> m_definitions;
    std::map<std::string, size_t> m_named; // the views and tables of the schema
    int64_t m_mostStackBytes;
};
