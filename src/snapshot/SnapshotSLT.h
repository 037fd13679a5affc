#pragma once
// The SLT snapshot: a version 2 or 3 Z80 snapshot whose page list ends with a zero-
// length page header, then the signature (that header's three zero bytes and "SLT"), a
// table of 8-byte entries (type, level number, block length) ended by type 0, and the
// level blocks in table order, each coded as a Z80 page. A running program loads a
// level with the instruction ED FB (level in A, address in HL); the reader stays with
// the host after the load to answer it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "snapshot/SnapshotReader.h"

class SnapshotSLT final : public SnapshotReader {
public:
    static constexpr std::string_view kTag = "[SLTR] ";

    SnapshotSLT(SnapshotHostServices* host, std::shared_ptr<DataSource> data);

    // Decodes the level's block and writes it from `address` up (wrapping at 16 bits)
    // through the machine's page tables, so bytes aimed at ROM are dropped.
    // LS_NOT_FOUND for a level the file lacks; LS_BAD_SNAPSHOT, memory untouched, for a
    // block that decodes to more than 64 KB.
    LSError LoadLevel(uint16_t address, uint8_t level) override;

private:
    struct SLTLevel {
        const uint8_t* block; // inside the reader's data, which it holds as long as it lives
        uint32_t length;
        uint16_t level;
    };

    LSError Decode() override;
    // Reads the table from `offset`; returns the offset just past it.
    size_t ReadTable(size_t offset);

    std::vector<SLTLevel> m_levels;
};
