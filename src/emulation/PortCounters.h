#pragma once
// The count of the CPU's IN and OUT accesses by full port address, for the hardware log
// and the state dump. Counting costs a map update per access, so it happens only from
// HardwareLogLevel 1; from level 2 every read and from level 3 every write is logged too.
#include <cstdint>
#include <map>

namespace zude80 {
class Z80;
}

class PortCounters {
public:
    // Called once the value is known (a read) or before the access (a write); `cpu`
    // gives the log line its PC and T-state.
    void CountRead(const zude80::Z80& cpu, uint16_t port, uint8_t value);
    void CountWrite(const zude80::Z80& cpu, uint16_t port, uint8_t value);

    const std::map<uint16_t, uint64_t>& Reads() const { return m_reads; }
    const std::map<uint16_t, uint64_t>& Writes() const { return m_writes; }

private:
    std::map<uint16_t, uint64_t> m_reads;
    std::map<uint16_t, uint64_t> m_writes;
};
