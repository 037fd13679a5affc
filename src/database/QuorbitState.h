#pragma once
// The playlist state file of the program's first version, "Quorbit.dat": a 24-byte
// header followed by one zlib stream whose content is a chain of records, each giving
// the size of the record after it. All numbers are little-endian.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <string>

#include "foundation/LSError.h"

inline constexpr char kQuorbitFileName[] = "Quorbit.dat";

// One file of the first version's playlist.
struct QuorbitRecord {
    int64_t timeAdded = 0; // seconds since 1970-01-01 UTC
    uint32_t nextRecordSize = 0;
    int32_t selections = 0;
    bool selected = false;
    std::string path; // the bytes as stored, without the zero byte that ends them
};

// Limits that keep a damaged or hostile file from driving the reader. A record holds
// 21 bytes of fields and a path ended by a zero byte.
inline constexpr uint32_t kQuorbitMinRecordSize = 22;
inline constexpr uint32_t kQuorbitMaxRecordSize = 64 * 1024;
inline constexpr uint64_t kQuorbitMaxInflatedBytes = 64ull * 1024 * 1024;

// Reads the state file from `in` and hands every complete record to `onRecord`, in
// order; `recordCount` receives how many were handed on. The records end with the
// file, the end of the zlib stream or a next-record size of 0; a record cut short
// there is dropped. LS_OK then. Otherwise LS_ERROR_OPENING_FILE (header cut short),
// LS_NOT_SUPPORTED (not a state file) or LS_COMPRESSION_ERROR (damaged stream, a
// record size out of range, content beyond the stated limit), with the records
// read before the fault handed on. Every outcome is logged under "[LS1I] ".
LSError ReadQuorbitState(std::istream& in, const std::function<void(const QuorbitRecord&)>& onRecord,
                         size_t& recordCount);
