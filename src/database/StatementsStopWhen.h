#pragma once
// While it lives, the statements of `connection` stop (SQLITE_INTERRUPT) soon after
// `stops` says so: a synchronisation of hundreds of thousands of rows, or an index made
// over a million, takes a good part of a second or more, and the program may be closing
// or the work past its bound meanwhile.
#include <functional>
#include <utility>

#include <sqlite3.h>

#include "database/Connection.h"

class StatementsStopWhen {
public:
    StatementsStopWhen(Connection& connection, std::function<bool()> stops)
        : m_connection(connection), m_stops(std::move(stops))
    {
        if (m_connection.Handle() != nullptr) {
            sqlite3_progress_handler(m_connection.Handle(), kInstructionsPerLook, &StatementsStopWhen::Stops, this);
        }
    }
    // SQLite keeps one progress handler: the bound of the saver's statements has its own
    // back.
    ~StatementsStopWhen()
    {
        if (m_connection.Handle() != nullptr) sqlite3_progress_handler(m_connection.Handle(), 0, nullptr, nullptr);
        m_connection.Bound().Reinstall();
    }
    StatementsStopWhen(const StatementsStopWhen&) = delete;
    StatementsStopWhen& operator=(const StatementsStopWhen&) = delete;

private:
    // Some tens of microseconds of SQLite's work.
    static constexpr int kInstructionsPerLook = 10000;
    static int Stops(void* self) { return static_cast<StatementsStopWhen*>(self)->m_stops() ? 1 : 0; }

    Connection& m_connection;
    std::function<bool()> m_stops;
};
