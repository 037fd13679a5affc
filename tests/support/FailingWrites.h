#pragma once
// A file system for SQLite (a VFS, named kName) over the default one, whose writes fail
// with SQLITE_IOERR_WRITE while it is told to fail them, as a disk does that refuses them
// (a side file made unwritable, an antivirus or a backup program holding it), or with
// another code it is given, as for a fault that never passes; and, while it is given a
// room, whose database files and their side files grow by that many bytes in all, a write
// past it failing with SQLITE_FULL as on a full disk, a truncation giving room back (the
// temporary files SQLite keeps elsewhere take none). It counts
// every write SQLite asks of it, failed ones included, and keeps the last retry of
// refused calls it was given (SQLITE_FCNTL_WIN32_AV_RETRY, which only SQLite's Windows
// layer reads), with the count of writes before the first. While it is given a file that
// the system refuses to open for writing, it opens that file for reading only, and says
// so to SQLite, as SQLite's own layer does where the system refuses the open (a file
// marked immutable, or held by another program); and while it is given a file whose
// opens the system refuses, every open of it fails, and is counted. A connection uses it
// when opened with its name (Connection::SetVfs).
// Registered at its first use and kept for the rest of the process, as the files opened
// through it may outlive a test.
#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include <sqlite3.h>

#include "support/WrappedFileMethods.h"

namespace lumo::test {

class FailingWrites {
public:
    static constexpr const char* kName = "lumo-failing-writes";

    // The layer, with its failure off, its count at 0 and no retry given.
    static FailingWrites& Fresh()
    {
        static FailingWrites layer;
        layer.m_failing = false;
        layer.m_failureCode = SQLITE_IOERR_WRITE;
        layer.m_writes = 0;
        layer.m_refusedRetries = {0, 0};
        layer.m_writesBeforeRetries = -1;
        layer.m_onFailedWrite = nullptr;
        layer.m_room.reset();
        layer.OpenReadOnly({});
        layer.RefuseOpens({});
        return layer;
    }

    void Fail(bool failing, int code = SQLITE_IOERR_WRITE)
    {
        m_failureCode = code;
        m_failing = failing;
    }
    // The file, by the name SQLite opens it by, that the opens from now on open for
    // reading only; empty: none.
    void OpenReadOnly(std::string name)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_readOnlyName = std::move(name);
    }
    // The file, by the name SQLite opens it by, whose opens from now on fail with
    // SQLITE_CANTOPEN; empty: none. The count of those refused starts at 0.
    void RefuseOpens(std::string name)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_refusedName = std::move(name);
        m_refusedOpens = 0;
    }
    int RefusedOpens() const { return m_refusedOpens; }
    // The bytes the files may grow by from now on, in all; none: no bound.
    void Room(std::optional<sqlite3_int64> bytes) { m_room = bytes; }
    // What the files may still grow by; none: no bound.
    std::optional<sqlite3_int64> RoomLeft() const { return m_room; }
    int Writes() const { return m_writes; }
    // Called at each write the layer fails, on the writing thread, until replaced.
    void OnFailedWrite(std::function<void()> hook) { m_onFailedWrite = std::move(hook); }

    // While it lives, the layer is SQLite's default file system.
    class ScopedDefault {
    public:
        explicit ScopedDefault(FailingWrites& layer) : m_layer(layer) { sqlite3_vfs_register(&m_layer.m_vfs, 1); }
        ~ScopedDefault() { sqlite3_vfs_register(m_layer.m_base, 1); }
        ScopedDefault(const ScopedDefault&) = delete;
        ScopedDefault& operator=(const ScopedDefault&) = delete;

    private:
        FailingWrites& m_layer;
    };
    // The count and the delay (ms) of the last SQLITE_FCNTL_WIN32_AV_RETRY; 0s when none.
    std::array<int, 2> RefusedRetries() const { return m_refusedRetries; }
    // The writes counted as the first SQLITE_FCNTL_WIN32_AV_RETRY came; -1 while none came.
    int WritesBeforeRefusedRetries() const { return m_writesBeforeRetries; }

private:
    FailingWrites()
    {
        m_base = sqlite3_vfs_find(nullptr);
        m_vfs = *m_base;
        m_vfs.zName = kName;
        m_vfs.xOpen = &Open;
        s_layer = this;
        sqlite3_vfs_register(&m_vfs, 0);
    }

    // The base opens the file; the methods it gave the file are swapped for a copy whose
    // writes and controls pass here first.
    static int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
    {
        FailingWrites& layer = *s_layer;
        if (name != nullptr && layer.RefusesOpen(name)) {
            file->pMethods = nullptr;
            ++layer.m_refusedOpens;
            return SQLITE_CANTOPEN;
        }
        if (name != nullptr && (flags & SQLITE_OPEN_READWRITE) != 0 && layer.OpensReadOnly(name)) {
            flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
        }
        const int code = layer.m_base->xOpen(layer.m_base, name, file, flags, outFlags);
        if (file->pMethods != nullptr) file->pMethods = layer.Wrapped(file->pMethods);
        if (code == SQLITE_OK && (flags & kOnTheDisk) != 0) {
            const std::lock_guard<std::mutex> lock(layer.m_mutex);
            layer.m_onTheDisk.insert(file);
        }
        return code;
    }

    const sqlite3_io_methods* Wrapped(const sqlite3_io_methods* base)
    {
        return m_methods.Wrapped(base, [](sqlite3_io_methods& methods) {
            methods.xWrite = &Write;
            methods.xTruncate = &Truncate;
            methods.xClose = &Close;
            methods.xFileControl = &FileControl;
        });
    }

    const sqlite3_io_methods& Base(const sqlite3_file* file) const { return m_methods.Base(file); }

    static int Write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset)
    {
        FailingWrites& layer = *s_layer;
        ++layer.m_writes;
        if (layer.m_failing) {
            if (layer.m_onFailedWrite) layer.m_onFailedWrite();
            return layer.m_failureCode;
        }
        const sqlite3_io_methods& base = layer.Base(file);
        if (layer.m_room && layer.OnTheDisk(file)) {
            sqlite3_int64 size = 0;
            base.xFileSize(file, &size);
            const sqlite3_int64 growth = std::max<sqlite3_int64>(0, offset + amount - size);
            if (growth > *layer.m_room) return SQLITE_FULL;
            *layer.m_room -= growth;
        }
        return base.xWrite(file, data, amount, offset);
    }

    static int Truncate(sqlite3_file* file, sqlite3_int64 size)
    {
        FailingWrites& layer = *s_layer;
        const sqlite3_io_methods& base = layer.Base(file);
        sqlite3_int64 before = 0;
        base.xFileSize(file, &before);
        const int code = base.xTruncate(file, size);
        if (code == SQLITE_OK && layer.m_room && layer.OnTheDisk(file) && before > size) *layer.m_room += before - size;
        return code;
    }

    static int Close(sqlite3_file* file)
    {
        FailingWrites& layer = *s_layer;
        const sqlite3_io_methods& base = layer.Base(file);
        {
            const std::lock_guard<std::mutex> lock(layer.m_mutex);
            layer.m_onTheDisk.erase(file);
        }
        return base.xClose(file);
    }

    bool OpensReadOnly(const char* name)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return !m_readOnlyName.empty() && m_readOnlyName == name;
    }

    bool RefusesOpen(const char* name)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return !m_refusedName.empty() && m_refusedName == name;
    }

    bool OnTheDisk(sqlite3_file* file)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_onTheDisk.count(file) != 0;
    }

    static int FileControl(sqlite3_file* file, int operation, void* argument)
    {
        FailingWrites& layer = *s_layer;
        if (operation == SQLITE_FCNTL_WIN32_AV_RETRY) {
            const int* values = static_cast<const int*>(argument);
            layer.m_refusedRetries = {values[0], values[1]};
            if (layer.m_writesBeforeRetries < 0) layer.m_writesBeforeRetries = layer.m_writes;
        }
        return layer.Base(file).xFileControl(file, operation, argument);
    }

    // The files a room bounds: the settings file and those SQLite keeps beside it.
    static constexpr int kOnTheDisk = SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_JOURNAL;

    inline static FailingWrites* s_layer = nullptr;
    sqlite3_vfs* m_base = nullptr;
    sqlite3_vfs m_vfs{};
    WrappedFileMethods m_methods;
    std::atomic<bool> m_failing = false;
    std::atomic<int> m_failureCode = SQLITE_IOERR_WRITE;
    std::atomic<int> m_writes = 0;
    std::array<int, 2> m_refusedRetries{};
    int m_writesBeforeRetries = -1;
    std::function<void()> m_onFailedWrite;
    std::optional<sqlite3_int64> m_room;
    std::mutex m_mutex;
    std::set<sqlite3_file*> m_onTheDisk;
    std::string m_readOnlyName;
    std::string m_refusedName;
    std::atomic<int> m_refusedOpens = 0;
};

} // namespace lumo::test
