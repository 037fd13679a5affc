#pragma once
// Which thread uses a database connection. SQLite's transaction belongs to the connection,
// not to a thread: a statement another thread steps while it is open becomes part of it
// and is undone with it, and that thread's BEGIN, ATTACH or DETACH fails. So one thread at
// a time holds the connection, from a transaction's begin to its end (and across the
// archive's scratch schema, which lives outside transactions); the holder may take it
// again inside, and any other thread waits for the holder or gives up.
#include <condition_variable>
#include <mutex>
#include <thread>

class ThreadHold {
public:
    enum class Taking {
        Waiting, // while another thread holds it
        Trying,  // gives up while another thread holds it
    };

    // True when the calling thread holds it now, once more if it held it already. Each
    // hold taken is given back once.
    bool Take(Taking taking);
    void Give();
    bool HeldHere() const;
    // How many threads wait for it now.
    int Waiters() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_given;
    std::thread::id m_holder;
    int m_depth = 0;
    int m_waiters = 0;
};
