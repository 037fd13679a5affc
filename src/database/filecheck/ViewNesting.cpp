#include "database/filecheck/ViewNesting.h"

#include <algorithm>
#include <utility>

#include "database/filecheck/ResultColumns.h"
#include "database/filecheck/SchemaNames.h"
#include "database/filecheck/SqlBrackets.h"
#include "database/filecheck/StatementStack.h"

namespace {

// Bytes of stack SQLite takes to expand one view or WITH table inside the statement that
// names it, beyond what its own expressions and selects take. Measured with SQLite 3.40.1
// on chains of a hundred views of twenty shapes (FROM, joins, subqueries, IN, EXISTS,
// compounds, WITH, windows, aggregates), a view took 544 bytes to 2.2 KB in Debian's build
// and 848 bytes to 2.4 KB in the Windows build, at most 60 % of what its select and
// expressions count for (StatementStack.h); a table of a WITH clause 336 and 464 bytes.
// This keeps some room for what tokens do not show.
constexpr int64_t kDefinitionLevelBytes = 512;

// Where counts stop growing: far past any bound, so that views that each read the one
// before twice, a thousand deep, still add up.
constexpr int64_t kCeiling = int64_t{1} << 50;

int64_t Capped(int64_t value) { return std::min(value, kCeiling); }

int64_t CappedProduct(int64_t a, int64_t b) { return a != 0 && b > kCeiling / a ? kCeiling : Capped(a * b); }

constexpr size_t kNone = SqlBrackets::kNone;

// A select a definition holds that SQLite may expand or flatten on its own: a table a
// WITH clause makes, whose select SQLite expands wherever the statement names it, as it
// does a view's (a window a WINDOW clause defines reads the same way and counts as one),
// or a select in brackets, which SQLite may flatten into the select around it.
struct LocalSelect {
    std::string name; // a WITH table's; empty for a select in brackets
    size_t namedAt = 0;
    size_t listBegin = 0; // its list of column names, empty when it has none
    size_t listEnd = 0;
    size_t bodyBegin = 0;
    size_t bodyEnd = 0;
    size_t level = 0; // the level a WITH table is named in, inside which the statement sees it
};

// Every NAME [(columns)] AS [NOT] [MATERIALIZED] (select) and every other (SELECT ...),
// (VALUES ...) or (WITH ...) of tokens [begin, end), in the order their selects begin.
std::vector<LocalSelect> FindLocalSelects(const SqlTokens& tokens, size_t begin, size_t end,
                                          const SqlBrackets& brackets)
{
    std::vector<LocalSelect> selects;
    auto is = [&tokens, end](size_t at, const char* keyword) { return at < end && tokens[at].IsKeyword(keyword); };
    size_t lastBody = SqlBrackets::kNone;
    for (size_t at = begin; at < end; ++at) {
        const bool selectFollows = is(at + 1, "select") || is(at + 1, "values") || is(at + 1, "with");
        if (tokens[at].IsSymbol('(') && at != lastBody && selectFollows) {
            selects.push_back({{}, at, at, at, at + 1, brackets.Closing(at), brackets.LevelOf(at)});
            continue;
        }
        std::optional<std::string> name = NameIn(tokens[at]);
        if (!name) continue;
        LocalSelect table{std::move(*name), at, at + 1, at + 1, 0, 0, brackets.LevelOf(at)};
        size_t next = at + 1;
        if (next < end && tokens[next].IsSymbol('(')) {
            table.listBegin = next + 1;
            table.listEnd = brackets.Closing(next);
            next = table.listEnd + 1;
        }
        if (!is(next, "as")) continue;
        ++next;
        if (is(next, "not")) ++next;
        if (is(next, "materialized")) ++next;
        if (next >= end || !tokens[next].IsSymbol('(')) continue;
        table.bodyBegin = next + 1;
        table.bodyEnd = brackets.Closing(next);
        lastBody = next;
        selects.push_back(std::move(table));
    }
    return selects;
}

// The names a list of column names gives, each the first name of its part.
std::vector<std::string> ListedColumns(const SqlTokens& tokens, size_t begin, size_t end)
{
    std::vector<std::string> names;
    bool partBegins = true;
    for (size_t at = begin; at < end; ++at) {
        if (partBegins) {
            if (std::optional<std::string> name = NameIn(tokens[at])) names.push_back(std::move(*name));
        }
        partBegins = tokens[at].IsSymbol(',');
    }
    return names;
}

} // namespace

ViewNesting::ViewNesting(const std::map<std::string, std::string_view>& views,
                         const std::map<std::string, std::vector<std::string_view>>& tables, int64_t mostStackBytes)
    : m_mostStackBytes(mostStackBytes)
{
    auto add = [this](const std::string& name, Kind kind, std::vector<std::string_view> sql) {
        m_named.emplace(name, m_definitions.size());
        Definition& definition = m_definitions.emplace_back();
        definition.name = name;
        definition.kind = kind;
        definition.sql = std::move(sql);
    };
    for (const auto& [name, sql] : views) add(name, Kind::View, {sql});
    for (const auto& [name, sql] : tables) add(name, Kind::Table, sql);
}

// Whatever this reading cannot cut counts as past every bound.
void ViewNesting::CountAsPastEveryBound(size_t index)
{
    Definition& definition = m_definitions[index];
    definition.read = true;
    definition.ownStackBytes = kCeiling;
    definition.ownTokens = kCeiling;
}

// A table, with its indexes: each a statement SQLite prepares apart, with the write.
void ViewNesting::ReadTable(size_t index)
{
    Definition& table = m_definitions[index];
    table.read = true;
    for (std::string_view sql : table.sql) {
        SqlTokens tokens;
        if (!TokenizeSql(sql, tokens)) return CountAsPastEveryBound(index);
        table.ownStackBytes = std::max(table.ownStackBytes, StatementStackBytes(tokens, 0, tokens.size()));
        table.ownTokens = Capped(table.ownTokens + static_cast<int64_t>(tokens.size()));
    }
}

// CREATE VIEW <name> [(columns)] AS <select>: its statements begin past the AS. One this
// reading cannot cut counts as past every bound.
void ViewNesting::ReadView(size_t index)
{
    SqlTokens tokens;
    const bool cut = TokenizeSql(m_definitions[index].sql.front(), tokens);
    const auto as =
        std::find_if(tokens.begin(), tokens.end(), [](const SqlToken& token) { return token.IsKeyword("as"); });
    if (!cut || as == tokens.end()) return CountAsPastEveryBound(index);
    const size_t body = static_cast<size_t>(as - tokens.begin()) + 1;
    std::vector<std::string> listed;
    if (body >= 2 && tokens[body - 2].IsSymbol(')')) {
        const auto open = std::find_if(tokens.begin(), as, [](const SqlToken& token) { return token.IsSymbol('('); });
        listed = ListedColumns(tokens, static_cast<size_t>(open - tokens.begin()) + 1, body - 2);
    }
    ReadStatements(index, tokens, body, tokens.size(), std::move(listed));
}

// Reads the statements in tokens [begin, end) of the definition at `index`: each table its
// WITH clauses make and each select in brackets becomes a definition of its own, holding
// what its select names, and every name that may be a view or such a table reads it, from
// the innermost one of them around it. A name reads a WITH table only inside the brackets
// the table is named in, and never inside its own select (where SQLite reads it as the
// rows made so far); in any doubt it reads both the table and a view of its name. A name
// right after AS, or an alias of a result column, names no column it reads.
void ViewNesting::ReadStatements(size_t index, const SqlTokens& tokens, size_t begin, size_t end,
                                 std::vector<std::string> listedColumns)
{
    const SqlBrackets brackets = ReadBrackets(tokens, begin, end);
    const std::vector<LocalSelect> locals = FindLocalSelects(tokens, begin, end, brackets);
    std::map<std::pair<size_t, std::string>, std::vector<size_t>> tablesIn;
    std::vector<bool> namesNothingRead(end - begin, false);
    std::vector<size_t> nearestWithTables(brackets.enclosing.size(), kNone);
    for (size_t local = 0; local < locals.size(); ++local) {
        const LocalSelect& select = locals[local];
        if (select.name.empty()) continue;
        tablesIn[{select.level, select.name}].push_back(local);
        for (size_t at = select.namedAt; at < select.listEnd; ++at) namesNothingRead[at - begin] = true;
        nearestWithTables[select.level] = select.level;
    }
    // Levels are numbered after the one they stand in.
    for (size_t level = 0; level < nearestWithTables.size(); ++level) {
        const size_t around = brackets.enclosing[level];
        if (nearestWithTables[level] == kNone && around != kNone) nearestWithTables[level] = nearestWithTables[around];
    }

    // The definition itself, then its local selects, each with the result columns of its
    // select. What a select in brackets takes and holds is counted with the statement
    // around it already.
    struct OwnedItems {
        std::vector<ResultItem> items;
        size_t next = 0; // the first that may hold the token being read
    };
    std::vector<size_t> owners{index};
    std::vector<OwnedItems> ownersItems;
    auto readOwn = [&](size_t owner, size_t from, size_t to, std::vector<std::string> listed) {
        Definition& definition = m_definitions[owner];
        definition.read = true;
        if (definition.kind != Kind::Subquery) {
            definition.ownStackBytes = StatementStackBytes(tokens, from, to);
            definition.ownTokens = static_cast<int64_t>(to - from);
        }
        definition.listedColumns = std::move(listed);
        ResultColumns columns;
        if (definition.kind != Kind::Statements) columns = ReadResultColumns(tokens, from, to, brackets);
        definition.compound = columns.selects > 1;
        for (const ResultItem& item : columns.items) {
            definition.items.push_back({static_cast<int64_t>(item.end - item.begin), item.name, item.allColumns, {}});
            if (item.aliasAt != kNone) namesNothingRead[item.aliasAt - begin] = true;
        }
        ownersItems.push_back({std::move(columns.items), 0});
    };
    readOwn(index, begin, end, std::move(listedColumns));
    for (const LocalSelect& select : locals) {
        owners.push_back(m_definitions.size());
        Definition& made = m_definitions.emplace_back();
        made.name = select.name;
        made.kind = select.name.empty() ? Kind::Subquery : Kind::WithTable;
        readOwn(owners.back(), select.bodyBegin, select.bodyEnd,
                ListedColumns(tokens, select.listBegin, select.listEnd));
    }

    // The local selects nest as their brackets do, and are found in the order they begin.
    std::vector<size_t> inside;
    size_t nextLocal = 0;
    for (size_t at = begin; at < end; ++at) {
        while (!inside.empty() && at >= locals[inside.back()].bodyEnd) inside.pop_back();
        const size_t outer = inside.empty() ? 0 : inside.back() + 1;
        while (nextLocal < locals.size() && locals[nextLocal].bodyBegin <= at) {
            if (locals[nextLocal].name.empty()) m_definitions[owners[outer]].reads.push_back(owners[nextLocal + 1]);
            inside.push_back(nextLocal++);
        }
        const size_t owner = inside.empty() ? 0 : inside.back() + 1;
        Definition& definition = m_definitions[owners[owner]];
        if (tokens[at].IsKeyword("between")) ++definition.betweens;
        std::optional<std::string> name = NameIn(tokens[at]);
        if (!name || namesNothingRead[at - begin]) continue;
        // A string in an expression is a value, never a column, though it names a table.
        const bool column = tokens[at].IsName() && !(at > begin && tokens[at - 1].IsKeyword("as"));
        if (column) {
            const std::vector<ResultItem>& items = ownersItems[owner].items;
            size_t& item = ownersItems[owner].next;
            while (item < items.size() && items[item].end <= at) ++item;
            const std::pair<std::string, bool> use{*name, tokens[at].kind == SqlToken::Kind::QuotedName};
            if (item < items.size() && items[item].begin <= at) ++definition.items[item].uses[use];
            ++definition.uses[use];
        }
        for (size_t level = nearestWithTables[brackets.LevelOf(at)]; level != kNone;) {
            const auto found = tablesIn.find({level, *name});
            if (found != tablesIn.end()) {
                for (size_t table : found->second) {
                    if (at < locals[table].bodyBegin || at >= locals[table].bodyEnd) {
                        definition.reads.push_back(owners[table + 1]);
                    }
                }
            }
            const size_t around = brackets.enclosing[level];
            level = around == kNone ? kNone : nearestWithTables[around];
        }
        const auto named = m_named.find(*name);
        if (named != m_named.end()) definition.reads.push_back(named->second);
    }
}

// A definition read twice is expanded twice: counting each read, not the deepest alone,
// bounds the work of views that each read the one before more than once as well as the
// depth. As SQLite flattens what it reads into its select, each name of a column of
// theirs becomes a copy of the column's expression: a name counts as the largest column
// of that name among what it reads (and a quoted one as their largest column of all).
void ViewNesting::CountExpansion(size_t index)
{
    Definition& definition = m_definitions[index];
    std::map<std::string, int64_t> readColumns;
    int64_t largestReadColumn = 0;
    std::vector<size_t> distinctReads = definition.reads;
    std::sort(distinctReads.begin(), distinctReads.end());
    distinctReads.erase(std::unique(distinctReads.begin(), distinctReads.end()), distinctReads.end());
    for (size_t read : distinctReads) {
        for (const auto& [name, size] : m_definitions[read].columns) {
            int64_t& column = readColumns[name];
            column = std::max(column, size);
        }
        largestReadColumn = std::max(largestReadColumn, m_definitions[read].largestColumn);
    }
    // What a copy for one name adds: the column's expression stands in for the name.
    auto copied = [&](const std::pair<std::string, bool>& use) {
        const auto found = readColumns.find(use.first);
        int64_t size = found == readColumns.end() ? 0 : found->second;
        if (use.second) size = std::max(size, largestReadColumn);
        return std::max<int64_t>(size - 1, 0);
    };
    int64_t copies = 0;
    for (const auto& [use, count] : definition.uses) copies = Capped(copies + CappedProduct(count, copied(use)));
    int64_t largestItem = 0;
    for (const Item& item : definition.items) {
        if (item.allColumns) {
            for (const auto& [name, size] : readColumns) {
                int64_t& column = definition.columns[name];
                column = std::max(column, size);
            }
            largestItem = std::max(largestItem, largestReadColumn);
            continue;
        }
        int64_t size = item.tokens;
        for (const auto& [use, count] : item.uses) size = Capped(size + CappedProduct(count, copied(use)));
        largestItem = std::max(largestItem, size);
        if (!item.name.empty()) {
            int64_t& column = definition.columns[item.name];
            column = std::max(column, size);
        }
    }
    // A compound's columns take their values from every select, and a list of names gives
    // them in order: each counts as the largest.
    if (definition.compound) {
        for (auto& [name, size] : definition.columns) size = largestItem;
    }
    for (const std::string& name : definition.listedColumns) definition.columns[name] = largestItem;
    definition.largestColumn = largestItem;

    int64_t deepest = 0;
    int64_t largest = -1;
    int64_t tokens = definition.ownTokens;
    int64_t nested = 0;
    int64_t testedCopies = 0;
    for (size_t read : definition.reads) {
        const Definition& counted = m_definitions[read];
        if (counted.stackBytes > deepest) {
            deepest = counted.stackBytes;
            definition.deepestRead = read;
        }
        if (counted.work > largest) {
            largest = counted.work;
            definition.largestRead = read;
        }
        tokens = Capped(tokens + counted.tokens);
        copies = Capped(copies + counted.copies);
        nested = Capped(nested + counted.tokens + counted.nested);
        testedCopies = Capped(testedCopies + counted.testedCopies);
    }
    definition.stackBytes = Capped(LevelBytes(definition) + definition.ownStackBytes + deepest);
    definition.tokens = tokens;
    definition.copies = copies;
    definition.nested = nested;
    // BETWEEN codes what it tests from a copy of it, which may hold all the rest; the copy
    // is coded once, so it holds no copy of another BETWEEN's.
    definition.testedCopies = Capped(testedCopies + CappedProduct(definition.betweens, Capped(tokens + copies)));
    definition.work = Capped(Capped(tokens + copies) + Capped(nested + definition.testedCopies));
    definition.walk = Walk::Counted;
}

// What expanding the definition inside the one that names it takes beyond its statements.
int64_t ViewNesting::LevelBytes(const Definition& definition)
{
    return definition.kind == Kind::View || definition.kind == Kind::WithTable ? kDefinitionLevelBytes : 0;
}

std::string ViewNesting::FirstViewOnTheWay(size_t from, std::optional<size_t> Definition::*next) const
{
    for (std::optional<size_t> at = m_definitions[from].*next; at; at = m_definitions[*at].*next) {
        if (m_definitions[*at].kind == Kind::View) return m_definitions[*at].name;
    }
    return {};
}

// Walks depth first with a stack of its own, so that a chain of thousands of views takes
// no more of the thread's stack than one.
std::optional<ViewNesting::Expansion> ViewNesting::Statements(std::string_view sql, size_t from,
                                                               const std::function<bool()>& stops)
{
    const size_t start = m_definitions.size();
    m_definitions.emplace_back().kind = Kind::Statements;
    SqlTokens tokens;
    if (!TokenizeSql(sql, tokens) || from > tokens.size()) {
        m_definitions[start].read = true;
        m_definitions[start].ownStackBytes = kCeiling;
        m_definitions[start].ownTokens = kCeiling;
    } else {
        ReadStatements(start, tokens, from, tokens.size(), {});
    }
    Expansion expansion;
    m_definitions[start].walk = Walk::OnTheWayDown;
    // Each definition on the way down, the next of its reads, and the stack of the way to
    // it: what the statements take at least.
    struct OnTheWay {
        size_t index;
        size_t nextRead;
        int64_t stackBytes;
    };
    std::vector<OnTheWay> open{{start, 0, m_definitions[start].ownStackBytes}};
    while (!open.empty()) {
        const OnTheWay on = open.back();
        if (on.nextRead == m_definitions[on.index].reads.size()) {
            CountExpansion(on.index);
            open.pop_back();
            continue;
        }
        ++open.back().nextRead;
        const size_t read = m_definitions[on.index].reads[on.nextRead];
        if (m_definitions[read].walk == Walk::Counted) continue;
        if (m_definitions[read].walk == Walk::OnTheWayDown) {
            expansion.circle = m_definitions[read].name;
            expansion.circleIsAView = m_definitions[read].kind == Kind::View;
            return expansion;
        }
        if (stops()) return std::nullopt;
        if (!m_definitions[read].read) {
            if (m_definitions[read].kind == Kind::View) ReadView(read);
            if (m_definitions[read].kind == Kind::Table) ReadTable(read);
        }
        m_definitions[read].walk = Walk::OnTheWayDown;
        const Definition& reached = m_definitions[read];
        open.push_back({read, 0, Capped(on.stackBytes + LevelBytes(reached) + reached.ownStackBytes)});
        if (open.back().stackBytes > m_mostStackBytes) {
            expansion.stackBytes = open.back().stackBytes;
            const auto view = std::find_if(open.begin(), open.end(), [this](const OnTheWay& way) {
                return m_definitions[way.index].kind == Kind::View;
            });
            if (view != open.end()) expansion.deepestView = m_definitions[view->index].name;
            return expansion;
        }
    }
    const Definition& statements = m_definitions[start];
    expansion.stackBytes = statements.stackBytes;
    expansion.work = statements.work;
    if (statements.deepestRead && m_definitions[*statements.deepestRead].stackBytes > statements.ownStackBytes) {
        expansion.deepestView = FirstViewOnTheWay(start, &Definition::deepestRead);
    }
    expansion.largestView = FirstViewOnTheWay(start, &Definition::largestRead);
    return expansion;
}
