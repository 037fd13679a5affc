#pragma once
// A refusal the program asks for on purpose and answers itself is no fault to report: the
// unique index a mend tries first where rows may repeat its key, which a repeat refuses
// before the repeats go (LostIndexes.cpp); the side files SQLite cannot make for the first
// read of a file whose folder this user may not write, after which the program reads a
// copy or tells why the file is unused (Database.cpp). SQLite reports every refusal to its
// error log, on the thread whose statement it refused, and the log's reader (the saver's)
// passes over those a thread expects while an ExpectedRefusal of them lives there.
class ExpectedRefusal {
public:
    // `code`, `alsoCode`: SQLite's extended result codes of the refusals (0: none more).
    explicit ExpectedRefusal(int code, int alsoCode = 0) : m_codes{code, alsoCode}, m_enclosing(t_innermost)
    {
        t_innermost = this;
    }
    ~ExpectedRefusal() { t_innermost = m_enclosing; }
    ExpectedRefusal(const ExpectedRefusal&) = delete;
    ExpectedRefusal& operator=(const ExpectedRefusal&) = delete;

    // Whether the calling thread expects a refusal of `code` now.
    static bool IsExpected(int code)
    {
        for (const ExpectedRefusal* refusal = t_innermost; code != 0 && refusal != nullptr;
             refusal = refusal->m_enclosing) {
            if (code == refusal->m_codes[0] || code == refusal->m_codes[1]) return true;
        }
        return false;
    }

private:
    inline static thread_local const ExpectedRefusal* t_innermost = nullptr;
    int m_codes[2];
    const ExpectedRefusal* m_enclosing;
};
