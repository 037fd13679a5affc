#pragma once
// A connection whose statements cost the thread that runs them pretend processor time
// (platform::headless::PretendThreadCpu), a fixed amount as each one starts, its
// transaction's BEGIN and COMMIT too, or only those prepared from one text when given:
// work the program does in SQLite, seen on the clock the watchdog reads, whatever the
// machine. RowsOf counts the rows a statement handed back to the program. SQLite keeps
// one trace callback a connection: this takes it while it lives.
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include <sqlite3.h>

#include "platform/headless/PretendThreadCpu.h"

namespace lumo::test {

class StatementCost {
public:
    StatementCost(sqlite3* handle, int64_t nanoseconds, std::string onlySql = {})
        : m_handle(handle), m_nanoseconds(nanoseconds), m_onlySql(std::move(onlySql))
    {
        sqlite3_trace_v2(m_handle, SQLITE_TRACE_STMT | SQLITE_TRACE_ROW, &StatementCost::Traced, this);
    }
    ~StatementCost() { sqlite3_trace_v2(m_handle, 0, nullptr, nullptr); }
    StatementCost(const StatementCost&) = delete;
    StatementCost& operator=(const StatementCost&) = delete;

    // The rows the statements prepared from `sql` handed back.
    int64_t RowsOf(const std::string& sql) const
    {
        const auto found = m_rows.find(sql);
        return found == m_rows.end() ? 0 : found->second;
    }
    int64_t Statements() const { return m_statements; }

private:
    static int Traced(unsigned kind, void* context, void* statement, void*)
    {
        auto& cost = *static_cast<StatementCost*>(context);
        if (kind == SQLITE_TRACE_ROW) {
            ++cost.m_rows[sqlite3_sql(static_cast<sqlite3_stmt*>(statement))];
        } else if (cost.m_onlySql.empty() || cost.m_onlySql == sqlite3_sql(static_cast<sqlite3_stmt*>(statement))) {
            ++cost.m_statements;
            platform::headless::PretendThreadCpu::Spend(cost.m_nanoseconds);
        }
        return 0;
    }

    sqlite3* m_handle;
    int64_t m_nanoseconds;
    std::string m_onlySql;
    std::map<std::string, int64_t> m_rows;
    int64_t m_statements = 0;
};

} // namespace lumo::test
