#pragma once
// A file system for SQLite over the default one that counts the bytes SQLite writes into
// each kind of file it opens: a database file (its checkpoints, in write-ahead mode),
// its write-ahead log, and the rest (journals, temporary files), as the system counts a
// program's writes. The -shm, which SQLite maps into memory, takes no counted writes.
// While a ScopedDefault lives, it is SQLite's default file system; registered at its
// first use and kept for the rest of the process, as the files opened through it may
// outlive their count.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

#include <sqlite3.h>

#include "support/WrappedFileMethods.h"

namespace lumo::test {

class WrittenBytes {
public:
    enum class Kind { Database, Log, Other };
    static constexpr const char* kName = "lumo-written-bytes";

    // The layer, its counts at 0.
    static WrittenBytes& Fresh()
    {
        static WrittenBytes layer;
        for (std::atomic<int64_t>& bytes : layer.m_bytes) bytes = 0;
        layer.m_largestLog = 0;
        return layer;
    }

    int64_t Of(Kind kind) const { return m_bytes[static_cast<size_t>(kind)]; }
    int64_t Database() const { return Of(Kind::Database); }
    int64_t Log() const { return Of(Kind::Log); }
    // What went to a database file and its log: all a settings file costs the disk.
    int64_t DatabaseAndLog() const { return Database() + Log(); }
    // The farthest a write into a write-ahead log reached: the most such a file held.
    int64_t LargestLog() const { return m_largestLog; }

    class ScopedDefault {
    public:
        explicit ScopedDefault(WrittenBytes& layer) : m_layer(layer) { sqlite3_vfs_register(&m_layer.m_vfs, 1); }
        ~ScopedDefault() { sqlite3_vfs_register(m_layer.m_base, 1); }
        ScopedDefault(const ScopedDefault&) = delete;
        ScopedDefault& operator=(const ScopedDefault&) = delete;

    private:
        WrittenBytes& m_layer;
    };

private:
    WrittenBytes()
    {
        m_base = sqlite3_vfs_find(nullptr);
        m_vfs = *m_base;
        m_vfs.zName = kName;
        m_vfs.xOpen = &Open;
        s_layer = this;
        sqlite3_vfs_register(&m_vfs, 0);
    }

    static Kind KindOf(int flags)
    {
        if ((flags & SQLITE_OPEN_MAIN_DB) != 0) return Kind::Database;
        if ((flags & SQLITE_OPEN_WAL) != 0) return Kind::Log;
        return Kind::Other;
    }

    // The base opens the file; the methods it gave the file are swapped for a copy whose
    // writes and close pass here first.
    static int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
    {
        WrittenBytes& layer = *s_layer;
        const int code = layer.m_base->xOpen(layer.m_base, name, file, flags, outFlags);
        if (file->pMethods == nullptr) return code;
        const std::lock_guard<std::mutex> lock(layer.m_mutex);
        file->pMethods = layer.Wrapped(file->pMethods);
        layer.m_kinds[file] = KindOf(flags);
        return code;
    }

    const sqlite3_io_methods* Wrapped(const sqlite3_io_methods* base)
    {
        return m_methods.Wrapped(base, [](sqlite3_io_methods& methods) {
            methods.xWrite = &Write;
            methods.xClose = &Close;
        });
    }

    const sqlite3_io_methods& Base(const sqlite3_file* file) const { return m_methods.Base(file); }

    static int Write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset)
    {
        WrittenBytes& layer = *s_layer;
        const sqlite3_io_methods* base = nullptr;
        {
            const std::lock_guard<std::mutex> lock(layer.m_mutex);
            base = &layer.Base(file);
            const auto found = layer.m_kinds.find(file);
            const Kind kind = found == layer.m_kinds.end() ? Kind::Other : found->second;
            layer.m_bytes[static_cast<size_t>(kind)] += amount;
            if (kind == Kind::Log) layer.m_largestLog = std::max<int64_t>(layer.m_largestLog, offset + amount);
        }
        return base->xWrite(file, data, amount, offset);
    }

    static int Close(sqlite3_file* file)
    {
        WrittenBytes& layer = *s_layer;
        const sqlite3_io_methods* base = nullptr;
        {
            const std::lock_guard<std::mutex> lock(layer.m_mutex);
            base = &layer.Base(file);
            layer.m_kinds.erase(file);
        }
        return base->xClose(file);
    }

    inline static WrittenBytes* s_layer = nullptr;
    sqlite3_vfs* m_base = nullptr;
    sqlite3_vfs m_vfs{};
    std::mutex m_mutex;
    WrappedFileMethods m_methods;
    std::map<const sqlite3_file*, Kind> m_kinds;
    std::array<std::atomic<int64_t>, 3> m_bytes{};
    std::atomic<int64_t> m_largestLog = 0;
};

} // namespace lumo::test
