#pragma once
// The log emitter that inserts every line into the database's table log.
#include <memory>
#include <string>

#include "database/Statement.h"
#include "foundation/Logger.h"

class Connection;

class LumyLogEmitterDB final : public LumyLogEmitter {
public:
    // `connection` is not owned and must outlive the emitter.
    explicit LumyLogEmitterDB(Connection* connection);

    // Inserts (0, time, text); the level is not stored. A failure only drops the line:
    // the logger cannot log its own failures.
    void Emit(int level, const std::string& time, const std::string& text) override;

private:
    Connection* m_connection;
    std::unique_ptr<Statement> m_statement; // prepared on the first line, then reused
};
