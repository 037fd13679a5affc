#pragma once
// At most a number of bytes of output in a run: a saver left running all night with a
// script that logs at its budget must not fill the disk or the terminal. The first text
// that would pass the bound is replaced by one note that the rest is dropped.
#include <cstddef>

class RunByteBound {
public:
    enum class Verdict { Write, WriteNote, Drop };

    explicit RunByteBound(size_t maxBytes) : m_maxBytes(maxBytes) {}

    // Takes a text of `bytes`: Write it, write the note in its place (once), or Drop it.
    Verdict Take(size_t bytes)
    {
        if (m_closed) return Verdict::Drop;
        if (bytes > m_maxBytes - m_usedBytes) {
            m_closed = true;
            return Verdict::WriteNote;
        }
        m_usedBytes += bytes;
        return Verdict::Write;
    }

private:
    size_t m_maxBytes;
    size_t m_usedBytes = 0;
    bool m_closed = false;
};
