#pragma once
// The file methods a test's SQLite layer (a VFS over the default one) gives the files its
// base opens: for each kind of methods the base gave, one copy with the layer's own calls
// in place, which passes on to the base's (Base). A deque keeps the copies in place.
#include <deque>
#include <utility>

#include <sqlite3.h>

namespace lumo::test {

class WrappedFileMethods {
public:
    // The copy of `base`, made at its first use by handing `wrap` a copy to change.
    template <typename Wrap>
    const sqlite3_io_methods* Wrapped(const sqlite3_io_methods* base, Wrap wrap)
    {
        for (const auto& [original, wrapped] : m_methods) {
            if (original == base) return &wrapped;
        }
        sqlite3_io_methods wrapped = *base;
        wrap(wrapped);
        return &m_methods.emplace_back(base, wrapped).second;
    }

    // The base's methods of a file opened through the layer.
    const sqlite3_io_methods& Base(const sqlite3_file* file) const
    {
        for (const auto& [original, wrapped] : m_methods) {
            if (&wrapped == file->pMethods) return *original;
        }
        return *file->pMethods;
    }

private:
    std::deque<std::pair<const sqlite3_io_methods*, sqlite3_io_methods>> m_methods;
};

} // namespace lumo::test
