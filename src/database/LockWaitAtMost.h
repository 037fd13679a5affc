#pragma once
#include <algorithm>
#include <chrono>

#include "database/Connection.h"

// Lowers the connection's wait for another program's lock to at most `limit` while it
// lives, and puts back the wait it had as it ends: a step not worth waiting for (the
// start's schema, a checkpoint on the saver's thread) waits no longer than that, and a
// shorter wait set before it stays as it is.
class LockWaitAtMost {
public:
    LockWaitAtMost(Connection& connection, std::chrono::milliseconds limit)
        : m_connection(connection), m_previous(connection.BusyWaitLimitMilliseconds())
    {
        m_connection.SetBusyWaitLimit(std::min(limit, m_previous));
    }
    ~LockWaitAtMost() { m_connection.SetBusyWaitLimit(m_previous); }
    LockWaitAtMost(const LockWaitAtMost&) = delete;
    LockWaitAtMost& operator=(const LockWaitAtMost&) = delete;

private:
    Connection& m_connection;
    std::chrono::milliseconds m_previous;
};
