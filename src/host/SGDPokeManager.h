#pragma once
// POK trainer files: named groups of memory pokes for a program (infinite lives and the
// like), each poke aimed at an address of the current memory map or of one RAM page.
//
//   N<name>                      opens a trainer
//   M <bank> <address> <value> <restore>   a poke; more follow
//   Z <bank> <address> <value> <restore>   the trainer's last poke
//   Y                            the end of the file
//
// Fields are separated by exactly one blank or tab. A bank of 0-7 names a RAM page, one
// with bit 3 set the memory as mapped; a value of 256 is supplied by the user. Parsing
// checks every poke against the running machine and writes a report; a syntax error
// stops the parse at its line, a bad value only invalidates its trainer. The trainers
// live until the next file, a new machine or a snapshot read clears them; a trainer is
// applied to memory, and removed again, on request.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/DataSource.h"
#include "foundation/LSError.h"

class MachineHost;

struct TrainerPoke {
    uint16_t address = 0;
    uint8_t bank = 0;         // as written: 0-7 a RAM page, 8-15 the current map
    uint8_t value = 0;        // for a user value, the byte found while parsing
    uint8_t restoreValue = 0; // as written
    uint8_t current = 0;      // the byte found while parsing
    bool userValue = false;   // the value is the user's to give
};

struct Trainer {
    std::string name;
    std::string error; // the first problem found; empty when none
    std::vector<TrainerPoke> pokes;
    bool hasUserValue = false;
    bool valid = true;
};

class SGDPokeManager {
public:
    // Files larger than this are refused.
    static constexpr size_t kMaxFileSize = 0x1000000;

    SGDPokeManager(MachineHost* host, std::shared_ptr<DataSource> source);

    // Forgets the trainers, the report being written and the file.
    void Clear();
    // Clear, then reads and parses the file (a ".pok" member inside a zip archive).
    LSError Load(std::shared_ptr<DataSource> source);
    // LS_HARDWARE_NOT_PRESENT without a machine (nothing changes), LS_BAD_SNAPSHOT when
    // no valid trainer was read, else LS_OK.
    LSError ParsePOKFile(const std::vector<uint8_t>& bytes);

    // Writes trainer `index`'s values into the machine's memory; its user-value poke, if
    // any, writes `userValue`. LS_BAD_PARAM for an unknown or invalid trainer or a
    // missing user value, LS_NO_MACHINE without a machine.
    LSError ApplyTrainer(size_t index, std::optional<uint8_t> userValue);
    // Writes trainer `index`'s restoring values back; the same statuses.
    LSError RemoveTrainer(size_t index);

    const std::vector<Trainer>& GetTrainers() const { return m_trainerList; }
    size_t GetValidTrainerCount() const { return m_validTrainers; }
    // The report of the last parse: lines each ending in a line feed.
    const std::string& GetReport() const { return m_report; }

private:
    // Handles line number `index` + 1; false stops the parse.
    bool ParseLine(std::string_view line, size_t index);
    bool ParsePokeLine(std::string_view line);
    // Reads the four numbers of m_tokens and adds the poke, or invalidates the trainer.
    void AddPoke(std::string_view line);
    void CloseTrainer();
    void Invalidate(const char* error);
    // The trainer at `index` when it can be written; the status otherwise.
    LSError CheckWritable(size_t index) const;
    void WritePokes(const Trainer& trainer, std::optional<uint8_t> userValue, bool restore);

    MachineHost* m_host;
    std::shared_ptr<DataSource> m_source;
    std::vector<Trainer> m_trainerList;
    size_t m_lineNumber = 0;
    size_t m_validTrainers = 0;
    size_t m_userValues = 0;
    Trainer m_trainer;
    bool m_inTrainer = false;
    bool m_endMarkerSeen = false;
    std::vector<std::string> m_tokens;
    std::string m_report;
    std::stringstream m_reportStream;
};
