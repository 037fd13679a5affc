/*
 * Reads trainers from a POK file and writes their bytes into the current machine's memory, or puts
 * the file's restore bytes back. Load passes the text line by line to ParseLine: N opens a
 * trainer, M and Z lines add a poke, Z also closes it and Y ends the file. Bad numbers only mark
 * the trainer invalid; it stays in the list but cannot be applied or removed. A machine must exist
 * before parsing, since each poke reads the byte now at its address.
 */
#include "host/SGDPokeManager.h"

#include <charconv>
#include <utility>

#include "emulation/Machine.h"
#include "foundation/HexText.h"
#include "host/MachineHost.h"

namespace {

// The code letter, bank, address, value and restore value.
constexpr size_t kPokeFields = 5;
constexpr uint32_t kMaxBank = 15;
constexpr uint32_t kMaxAddress = 0xFFFF;
// One past the largest byte: a poke with this value takes its byte from the user when it is
// applied.
constexpr uint32_t kUserValue = 256;
// A restore value is a plain byte; the 256 that asks the user is not accepted there.
constexpr uint32_t kMaxRestoreValue = 255;
// A bank with this bit set means the memory as currently mapped.
constexpr uint8_t kMappedBankBit = 0x08;

enum class NumberStatus { Ok, Invalid, OutOfRange };

// White space as the C library's isspace sees it in the "C" locale.
bool IsSpace(char c)
{
    // The range from tab to carriage return also takes in line feed, vertical tab and form feed.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// A decimal number as the C library's strtol reads it into an int: leading white
// space, an optional sign, at least one digit; anything after the digits is ignored.
NumberStatus ReadNumber(std::string_view text, int32_t& value)
{
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const char* begin = text.data();
    const char* end = begin + text.size();
    // from_chars takes a minus but no plus; a sign must be followed by a digit.
    const char* digits = begin != end && *begin == '-' ? begin + 1 : begin;
    // With a digit assured here, the only error from_chars can still give is overflow. So "12abc"
    // reads as 12, while "-" and "abc" are invalid.
    if (digits == end || *digits < '0' || *digits > '9') return NumberStatus::Invalid;
    const auto [stop, error] = std::from_chars(begin, end, value);
    (void)stop;
    // On overflow from_chars leaves `value` unchanged, so callers must check the status before
    // using it.
    return error == std::errc::result_out_of_range ? NumberStatus::OutOfRange : NumberStatus::Ok;
}

// Bank 5 names RAM page 5 whatever is paged in; bank 8 has the mapped bit, so the address goes
// through the current paging.
PagedAddress PokeTarget(const TrainerPoke& poke)
{
    PagedAddress target;
    target.address = poke.address;
    target.ramPage = (poke.bank & kMappedBankBit) != 0 ? PagedAddress::kNoPage : poke.bank;
    return target;
}

} // namespace

SGDPokeManager::SGDPokeManager(MachineHost* host, std::shared_ptr<DataSource> source)
    : m_host(host), m_source(std::move(source))
{
}

void SGDPokeManager::Clear()
{
    m_trainerList.clear();
    m_validTrainers = 0;
    m_reportStream.str({});
    // str({}) empties the text but not the stream's error flags, which need this separate call.
    m_reportStream.clear();
    m_source.reset();
}

// Drops the previous trainers before reading, so a file that fails to load leaves an empty list.
// The source must not be null.
LSError SGDPokeManager::Load(std::shared_ptr<DataSource> source)
{
    Clear();
    m_source = std::move(source);
    m_source->acceptedExtensions = {".pok"};
    if (!m_source->Load(m_source->bytes, kMaxFileSize)) return m_source->status;
    return ParsePOKFile(m_source->bytes);
}

LSError SGDPokeManager::ParsePOKFile(const std::vector<uint8_t>& bytes)
{
    m_lineNumber = 1;
    m_validTrainers = 0;
    m_userValues = 0;
    m_inTrainer = false;
    m_endMarkerSeen = false;
    // Checked once here because AddPoke uses the machine without a test of its own.
    if (m_host->GetMachine() == nullptr) return LS_HARDWARE_NOT_PRESENT;

    utils::ForEachLine(bytes, [this](std::string_view line, size_t index) { return ParseLine(line, index); });
    // Also reported when a structural error ended the parse before the Y line was reached.
    if (!m_endMarkerSeen) m_reportStream << "Missing 'Y' file end marker\n";
    m_report = m_reportStream.str();
    m_reportStream.str({});
    // One valid trainer is enough for success; problems with the others show only in the report.
    return m_validTrainers == 0 ? LS_BAD_SNAPSHOT : LS_OK;
}

// Returns true to go on with the next line and false to end the parse. Trainers closed before that
// point stay in the list.
bool SGDPokeManager::ParseLine(std::string_view line, size_t index)
{
    // The index counts from 0, the reported line numbers from 1.
    m_lineNumber = index + 1;
    if (line.empty()) {
        m_reportStream << "Empty line #" << m_lineNumber << '\n';
        return true;
    }
    const char code = line.front();
    if (code == 'Y') {
        m_endMarkerSeen = true;
        // A trainer still open at this point never reaches the list, as only its Z line puts it
        // there.
        if (m_inTrainer) m_reportStream << "Missing m_trainer endmarker 'Z' at line #" << m_lineNumber << '\n';
        return false;
    }
    if (line.size() == 1) {
        m_reportStream << "Line #" << m_lineNumber << " is too short\n";
    } else if (code == 'N') {
        if (m_inTrainer) {
            // Ends the parse: the trainer left open is not listed either.
            m_reportStream << "Nested m_trainer at line #" << m_lineNumber << '\n';
            return false;
        }
        // Starts from a fresh Trainer, so that the pokes, the error and the invalid mark of the
        // one before do not carry over.
        m_trainer = Trainer{};
        m_trainer.name = utils::TrimWhiteSpace(line.substr(1));
        m_inTrainer = true;
        m_userValues = 0;
        return true;
    } else if (code == 'M' || code == 'Z') {
        return ParsePokeLine(line);
    }
    // An unknown code is reported and skipped; it does not end the parse or invalidate an open
    // trainer.
    m_reportStream << "Unrecognised code '" << code << "' at line #" << m_lineNumber << ":\n\"" << line << "\"\n";
    return true;
}

bool SGDPokeManager::ParsePokeLine(std::string_view line)
{
    if (!m_inTrainer) {
        m_reportStream << "Got a poke line outside of a N-Z set at line #" << m_lineNumber << '\n';
        return false;
    }
    m_tokens.clear();
    for (size_t start = 0;;) {
        const size_t end = line.find_first_of(" \t", start);
        // For the last field `end` is npos, and substr cuts the oversized length down to what is
        // left of the line.
        m_tokens.emplace_back(line.substr(start, end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (m_tokens.size() != kPokeFields) {
        m_reportStream << "Expected " << kPokeFields << " parameters on line #" << m_lineNumber << ", but got "
                       << m_tokens.size() << ":\n  " << line << '\n';
        // A wrong field count ends the whole parse, unlike a bad number, which costs only its own
        // trainer.
        return false;
    }
    AddPoke(line);
    // The Z line carries a poke of its own, so it is added before closing. The trainer closes even
    // if that poke was bad, or the next N would count as nested.
    if (line.front() == 'Z') CloseTrainer();
    return true;
}

// Checks the four numbers and adds one poke to the open trainer. A bad number leaves the poke out
// and marks the trainer invalid, while parsing goes on.
void SGDPokeManager::AddPoke(std::string_view line)
{
    int32_t numbers[kPokeFields - 1] = {};
    for (size_t field = 1; field < kPokeFields; ++field) {
        // Field 0 is the code letter, so field n lands in numbers[n - 1].
        const NumberStatus status = ReadNumber(m_tokens[field], numbers[field - 1]);
        if (status != NumberStatus::Ok) {
            m_reportStream << "Invalid value on line #" << m_lineNumber << "\n  " << line << '\n';
            Invalidate("Contains an invalid value");
            return;
        }
    }
    // Compared unsigned, so that negative numbers are out of range too.
    const auto bank = static_cast<uint32_t>(numbers[0]);
    const auto address = static_cast<uint32_t>(numbers[1]);
    const auto value = static_cast<uint32_t>(numbers[2]);
    const auto restoreValue = static_cast<uint32_t>(numbers[3]);
    // A bank of -1 has become 0xFFFFFFFF by now and fails the same upper limit as 16 does.
    if (bank > kMaxBank || address > kMaxAddress || value > kUserValue || restoreValue > kMaxRestoreValue) {
        m_reportStream << "Value out of range on line #" << m_lineNumber << '\n' << line << '\n';
        Invalidate("Value out of range");
        return;
    }
    TrainerPoke poke;
    poke.address = static_cast<uint16_t>(address);
    poke.bank = static_cast<uint8_t>(bank);
    poke.restoreValue = static_cast<uint8_t>(restoreValue);
    PagedAddress target = PokeTarget(poke);
    // Read while the file loads, not when the trainer is applied, so later changes to memory do
    // not show in `current`.
    poke.current = m_host->GetMachine()->ReadPagedByte(target);
    poke.userValue = value == kUserValue;
    // For a user value, the byte found in memory stands in until the user gives one.
    poke.value = poke.userValue ? poke.current : static_cast<uint8_t>(value);
    if (poke.userValue) {
        m_trainer.hasUserValue = true;
        // ApplyTrainer takes a single user value, so a second poke that asks for one makes the
        // trainer invalid.
        if (++m_userValues > 1) Invalidate("Multiple user values in m_trainer");
    }
    m_trainer.pokes.push_back(poke);
}

void SGDPokeManager::CloseTrainer()
{
    m_inTrainer = false;
    // Invalid trainers are listed too, so indexes follow the file's order and their errors can be
    // shown.
    m_trainerList.push_back(m_trainer);
    if (m_trainer.valid) ++m_validTrainers;
}

void SGDPokeManager::Invalidate(const char* error)
{
    m_trainer.valid = false;
    // The first error is kept; later ones in the same trainer do not replace it.
    if (m_trainer.error.empty()) m_trainer.error = error;
}

// Shared check of ApplyTrainer and RemoveTrainer: a bad index or an invalid trainer gives
// LS_BAD_PARAM, even when there is no machine either.
LSError SGDPokeManager::CheckWritable(size_t index) const
{
    if (index >= m_trainerList.size() || !m_trainerList[index].valid) return LS_BAD_PARAM;
    return m_host->GetMachine() != nullptr ? LS_OK : LS_NO_MACHINE;
}

LSError SGDPokeManager::ApplyTrainer(size_t index, std::optional<uint8_t> userValue)
{
    if (const LSError status = CheckWritable(index); status != LS_OK) return status;
    const Trainer& trainer = m_trainerList[index];
    // Refused before anything is written, so a missing user value never leaves a trainer half
    // applied. A value given to a trainer that asks for none is ignored.
    if (trainer.hasUserValue && !userValue) return LS_BAD_PARAM;
    WritePokes(trainer, userValue, false);
    return LS_OK;
}

LSError SGDPokeManager::RemoveTrainer(size_t index)
{
    if (const LSError status = CheckWritable(index); status != LS_OK) return status;
    // Needs no user value, as the restore bytes come from the file; whether the trainer was ever
    // applied is not checked.
    WritePokes(m_trainerList[index], std::nullopt, true);
    return LS_OK;
}

// Call only after CheckWritable has passed, as the machine is used without a null test. Pokes go
// out in file order, so the last one wins where two share an address.
void SGDPokeManager::WritePokes(const Trainer& trainer, std::optional<uint8_t> userValue, bool restore)
{
    Machine& machine = *m_host->GetMachine();
    for (const TrainerPoke& poke : trainer.pokes) {
        PagedAddress target = PokeTarget(poke);
        // Restoring comes first, then the user's byte for pokes that ask for one, then the file's
        // value. The file's restore byte is written, not the one in `current`.
        const uint8_t value = restore ? poke.restoreValue : poke.userValue ? userValue.value_or(poke.value) : poke.value;
        machine.WritePagedByte(target, value);
    }
}
