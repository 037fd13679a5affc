#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>

#include <sqlite3.h>

#include "platform/FileSystem.h"
#include "support/FailingWrites.h"
#include "support/ForwardingFileSystem.h"

namespace lumo::test {

// The system's file system, but for the free bytes it tells of every folder: the program's
// while it lives, so that a test it fails leaves none behind for the next.
class FreeBytesSet final : public ForwardingFileSystem {
public:
    explicit FreeBytesSet(platform::FileSystem& system) : ForwardingFileSystem(system)
    {
        platform::SetFileSystem(this);
    }
    ~FreeBytesSet() override { platform::SetFileSystem(nullptr); }
    FreeBytesSet(const FreeBytesSet&) = delete;
    FreeBytesSet& operator=(const FreeBytesSet&) = delete;
    void Set(std::optional<std::uintmax_t> bytes)
    {
        m_free = bytes;
        m_layer = nullptr;
    }
    // From now on, what `layer` lets the files grow by, as a disk that holds them alone.
    void Follow(FailingWrites& layer) { m_layer = &layer; }
    std::optional<std::uintmax_t> FreeBytes(const std::filesystem::path&) override
    {
        if (m_layer == nullptr) return m_free;
        const std::optional<sqlite3_int64> room = m_layer->RoomLeft();
        return room ? std::optional<std::uintmax_t>(static_cast<std::uintmax_t>(*room)) : m_free;
    }

private:
    std::optional<std::uintmax_t> m_free;
    FailingWrites* m_layer = nullptr;
};

} // namespace lumo::test
