#pragma once
// A refusal the program asks for on purpose and answers itself is no fault to report: the
// unique index a mend tries first where rows may repeat its key, which a repeat refuses
// before the repeats go (LostIndexes.cpp). SQLite reports every refusal to its error log,
// on the thread whose statement it refused, and the log's reader (the saver's) passes
// over the one a thread expects while an ExpectedRefusal of it lives there.
class ExpectedRefusal {
public:
    // `code`: SQLite's extended result code of the refusal.
    explicit ExpectedRefusal(int code) : m_before(t_expected) { t_expected = code; }
    ~ExpectedRefusal() { t_expected = m_before; }
    ExpectedRefusal(const ExpectedRefusal&) = delete;
    ExpectedRefusal& operator=(const ExpectedRefusal&) = delete;

    // Whether the calling thread expects a refusal of `code` now.
    static bool IsExpected(int code) { return code != 0 && code == t_expected; }

private:
    inline static thread_local int t_expected = 0;
    int m_before;
};
