#pragma once
// At most a number of log lines in each second of a clock. A line past the
// budget is dropped; the first one dropped in a second says so, so the log shows that
// lines are missing without growing by them.
#include <cstdint>

class LineBudget {
public:
    enum class Verdict { Write, DropFirst, Drop };

    explicit LineBudget(int linesPerSecond) : m_linesPerSecond(linesPerSecond) {}

    // The budget starts afresh at `now` (seconds).
    void Restart(double now)
    {
        m_secondStart = now;
        m_linesThisSecond = 0;
    }

    // Takes one line at `now`.
    Verdict Take(double now)
    {
        if (now < m_secondStart || now - m_secondStart >= 1.0f) Restart(now);
        ++m_linesThisSecond;
        if (m_linesThisSecond <= m_linesPerSecond) return Verdict::Write;
        return m_linesThisSecond == m_linesPerSecond + 1 ? Verdict::DropFirst : Verdict::Drop;
    }

private:
    int m_linesPerSecond;
    double m_secondStart = 0;
    int m_linesThisSecond = 0;
};
