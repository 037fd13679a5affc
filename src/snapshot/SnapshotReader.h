#pragma once
// The base of every snapshot and recording reader. A reader decodes one loaded file
// straight into the host's live machine: it asks the host for a fresh machine of the
// file's model, then writes registers, memory, ports and add-ons into it as it reads.
// There is no intermediate state record.
//
// Load runs Decode, the one operation each format overrides, and after a successful
// decode rebuilds the memory map and the display. The host keeps the reader of the last
// snapshot read as its current reader: a recording (RZX) reader then overrides the
// playback operations, which the host's frame loop and the machine call every frame;
// a plain reader keeps their defaults.
//
// Messages are either reported (added to the host's load messages and logged behind
// the reader's tag) or only logged. Every reader treats its file as hostile: lengths
// are checked before anything is read, and a failed decode returns its status (the
// host then resets the half-loaded machine).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "emulation/PeripheralType.h"
#include "foundation/DataSource.h"
#include "foundation/LSError.h"
#include "foundation/NameTables.h"

class Machine;
class Speccy;
class SnapshotHostServices;

class SnapshotReader {
public:
    // The framework's own log tag.
    static constexpr std::string_view kTag = "[SNPR] ";

    // `type` is the reader's fixed file type; the host's idle reader has FILETYPE_NONE.
    SnapshotReader(SnapshotHostServices* host, FileType type, std::shared_ptr<DataSource> data);
    virtual ~SnapshotReader();
    SnapshotReader(const SnapshotReader&) = delete;
    SnapshotReader& operator=(const SnapshotReader&) = delete;

    // Decodes the file into the host's machine; on success rebuilds the memory map and
    // the display, and logs the machine state when ShowMachineStateOnLoad is on.
    // Returns the decode's status.
    LSError Load();

    // ---- Playback, overridden by the recording reader --------------------------------
    virtual bool IsPlaying() { return m_playing; }
    virtual LSError RestartPlayback() { return LS_OK; }
    virtual void StopPlayback() {}
    // At each frame start while playing: true when a recorded frame begins.
    virtual bool NextFrame() { return false; }
    // The recorded frame's instruction-fetch count; negative for none.
    virtual int32_t FrameFetchCount() { return 0; }
    // At each frame end.
    virtual void EndFrame() {}
    // The recorded value of the next IN.
    virtual uint8_t NextPortRead(uint16_t /*port*/) { return 0xFF; }
    // How far playback has come, 0 to 100, and which section of the recording plays.
    virtual int32_t Progress() { return 100; }
    virtual int32_t CurrentPart() { return 0; }
    // Loads a level of a multi-level file on the program's request.
    virtual LSError LoadLevel(uint16_t /*address*/, uint8_t /*level*/) { return LS_NOT_SUPPORTED; }

    // ---- What readers call while decoding --------------------------------------------
    // Reports "Creating machine: " and the model's name, then has the host replace its
    // machine by a new powered-on one of `model` (its PowerOnNewMachine); true when the
    // host now has one of that model. Every call replaces the machine, also of the same
    // model.
    bool PowerOnNewMachine(MachineType model);
    // Stores the interrupt mode; a mode above 2 is reported and replaced by 1 when I is
    // 0x3F (the ROM's value), else by 2.
    void SetInterruptMode(uint8_t mode);
    // Attaches the add-on (`option` as its creation value) and reports its name with
    // " is present" or " not attached". Returns what the machine answered.
    bool AttachPeripheral(PeripheralType type, std::optional<uint32_t> option = std::nullopt);
    // Attaches a Kempston joystick interface, unreported, for a file that says its
    // program reads one. With AllowControllerOverrides on, the machine's first emulated
    // joystick then emulates it: the two swap when the second already does. The choice
    // is the machine's own; the settings keep the user's.
    void AttachKempstonJoystick();
    // Shows a creator's custom data in the load messages: XML by the text of its
    // elements, anything else line by line (lines with binary bytes in hex).
    void InterpretAndDisplayCustomData(const std::vector<uint8_t>& data);
    void SetCustomData(const std::vector<uint8_t>& bytes);
    size_t DataSize() const { return m_data->bytes.size(); }
    const uint8_t* Data() const { return m_data->bytes.data(); }
    Machine* GetMachine() const;
    // The current machine when it is a Spectrum, else null.
    Speccy* GetSpeccy() const;
    // Adds `text` to the host's load messages and logs it behind `tag`.
    void Report(std::string_view tag, const std::string& text) const;
    // Reports `text` only while VerboseInformation is on.
    void ReportVerbose(std::string_view tag, const std::string& text) const;

    // ---- Fields --------------------------------------------------------------------
    FileType GetType() const { return m_type; }
    // Whether the decode replaced the host's machine; a decode that failed before it did
    // has left the machine as it was.
    bool MadeMachine() const { return m_madeMachine; }
    const std::shared_ptr<DataSource>& GetData() const { return m_data; }
    SnapshotHostServices* GetHost() const { return m_host; }

    std::string m_creator;
    std::vector<uint8_t> m_customData;
    // When it holds a value after a successful load, the host pauses (true) or resumes
    // (false) emulation.
    std::optional<bool> m_pauseAfterLoad;
    bool m_playing = false;
    bool m_finished = false;
    // Set before the load of a snapshot an input recording holds, its first too (read
    // before the host keeps the recording's reader): a tape in it stays out of the deck.
    bool m_recordingPart = false;
    // The reader filled the display line buffer itself; the display is then not
    // rebuilt from memory after the decode.
    bool m_displayFilled = false;

protected:
    // The format's decode; the base decodes nothing.
    virtual LSError Decode() { return LS_NOT_SUPPORTED; }
    // For a reader that decodes part of its file with another reader: the machine that
    // one made counts as made by this one.
    void AdoptMachineOf(const SnapshotReader& inner) { m_madeMachine = m_madeMachine || inner.m_madeMachine; }

private:
    void PostDecode();

    SnapshotHostServices* m_host;
    FileType m_type;
    std::shared_ptr<DataSource> m_data;
    bool m_madeMachine = false;
};
