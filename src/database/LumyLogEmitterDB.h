#pragma once
// The log emitter that inserts every line into the database's table log. The table keeps
// only the most recent lines, each cut to a length, so that a flood of lines (a script
// logging in a loop) cannot grow the user's database without bound.
#include <cstddef>
#include <memory>
#include <string>

#include "database/Statement.h"
#include "foundation/Logger.h"

class Connection;

class LumyLogEmitterDB final : public LumyLogEmitter {
public:
    // The rows the table keeps, give or take one pruning interval.
    static constexpr int kMaxRows = 10000;
    // Lines between two prunings; the first line of a run prunes too.
    static constexpr int kPruneInterval = 100;
    // The longest text stored, in bytes; a longer one is cut at a character boundary.
    static constexpr size_t kMaxTextBytes = 2000;

    // `connection` is not owned and must outlive the emitter.
    explicit LumyLogEmitterDB(Connection* connection);

    // Inserts (0, time, text); the level is not stored. A failure only drops the line:
    // the logger cannot log its own failures.
    void Emit(int level, const std::string& time, const std::string& text) override;

private:
    // Deletes all but the kMaxRows most recent rows, found by row id.
    void Prune();

    Connection* m_connection;
    std::unique_ptr<Statement> m_insert; // prepared on the first line, then reused
    std::unique_ptr<Statement> m_prune;
    int m_linesUntilPrune = 0;
};
