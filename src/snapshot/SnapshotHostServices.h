#pragma once
// What the snapshot readers and writers need from the host that owns the running
// machine. The host sits above the snapshot library (it keeps the current reader and
// drives it every frame), so the readers and writers see it only through this
// interface, which the host implements. Every operation runs on the emulation thread.
#include <string>
#include <vector>

#include "chips/ListenerEvent.h"
#include "foundation/NameTables.h"

class CassettePlayer;
class DataSource;
class Machine;

class SnapshotHostServices {
public:
    // The current machine; null when there is none.
    virtual Machine* GetMachine() const = 0;
    // Destroys the current machine and makes a new, powered-on one of `model` with the
    // joystick interfaces the settings name; it becomes the current machine. Null, with
    // no machine left, for a value that names no model.
    virtual Machine* PowerOnNewMachine(MachineType model) = 0;
    // Adds a line to the messages collected while the current file loads.
    virtual void AddLoadMessage(const std::string& text) = 0;
    // Appends a user message (0 information, 1 warning, 2 error, 3 success).
    virtual void QueueMessage(const std::string& text, int kind) = 0;
    // Appends the lines, joined by line feeds, as one error message.
    virtual void QueueMessageLines(const std::vector<std::string>& lines) = 0;
    // Tells every registered listener, in registration order, under the listener lock.
    virtual void NotifyListeners(ListenerEvent event, int value) = 0;
    // The host's cassette deck; null for a host without one.
    virtual CassettePlayer* GetCassettePlayer() = 0;
    // Whether a file that the snapshot names (a linked tape, disk, cartridge or
    // recording part) may be opened; when it may, `source` names the path to open. The
    // host logs a refusal.
    virtual bool MayOpenLinkedFile(DataSource& source) = 0;

protected:
    ~SnapshotHostServices() = default;
};
