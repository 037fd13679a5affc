/*
 * Holds the two tables from which the `lums` module of a screensaver script is filled: its
 * functions and the names in `lums.Error`. SaverLuaInterface reads both while it starts a full
 * runtime; a start for details only uses neither. The functions are listed bare, and OpenModule
 * puts each behind a wrapper that takes the world lock, charges the call and turns a C++ memory
 * failure into a Lua error. A function registered by another route would go without these.
 */
#include "saver/SaverLuaFunctions.h"

#include <lauxlib.h>
#include <lua.h>

#include "foundation/LSError.h"
#include "host/LuaState.h"
#include "host/LumsFunctions.h"
#include "saver/SaverLuaFamilies.h"

// OpenModule counts the rows up to the null name to size the module table, then stores each
// function under its name. The null row must therefore stay last: rows after it would not be
// registered, and without it the count would run past the array. `print` is not listed because it
// is a global with a wrapper of its own. The array is static, so the returned pointer stays valid.
const luaL_Reg* SaverLuaFunctionTable()
{
    // Two functions are the machine scripts' own: they need nothing of the host.
    static const luaL_Reg functions[] = {
        {"GetArchiveFolder", saverlums::GetArchiveFolder},
        {"BuildArchiveList", saverlums::BuildArchiveList},
        {"SelectFileFromArchive", saverlums::SelectFileFromArchive},
        {"FindFileInArchive", saverlums::FindFileInArchive},
        {"Text", saverlums::Text},
        {"IsTextActive", saverlums::IsTextActive},
        {"ClearAllText", saverlums::ClearAllText},
        {"SetBackgroundColour", saverlums::SetBackgroundColour},
        {"NextScript", saverlums::NextScript},
        {"GetTimer", saverlums::GetTimer},
        {"Sleep", saverlums::Sleep},
        {"Log", saverlums::Log},
        {"Random", saverlums::Random},
        {"DebugOut", saverlums::DebugOut},
        {"ErrorText", saverlums::ErrorText},
        {"IsDebugBuild", lums::IsDebugBuild},
        {"GetSnapshotsFolder", lums::GetSnapshotsFolder},
        {"GetNumberSuffix", saverlums::GetNumberSuffix},
        {"LoadSnapshot", saverlums::LoadSnapshot},
        {"GetSnapshotCreator", saverlums::GetSnapshotCreator},
        {"IsPlayingSnapshot", saverlums::IsPlayingSnapshot},
        {"GetSnapshotProgress", saverlums::GetSnapshotProgress},
        {"GetSnapshotPart", saverlums::GetSnapshotPart},
        {"GetSnapshotCompleted", saverlums::GetSnapshotCompleted},
        {nullptr, nullptr},
    };
    return functions;
}

// The names are the keys scripts use, so changing one makes a script that reads the old key get
// nil. Those with blanks can only be read with brackets, as in lums.Error["Not a file"], while
// lums.Error.BadParam works with a dot. The end is marked by the null name and not by the 0 beside
// it.
const IntegerConstant* SaverErrorConstants()
{
    // The saver's scripts have always known the codes by these names; the last code has
    // none.
    static const IntegerConstant constants[] = {
        {"None", LS_OK},
        {"Not a file", LS_NOT_A_FILE},
        {"BadParam", LS_BAD_PARAM},
        {"ErrorScanningFiles", LS_ERROR_SCANNING_FILES},
        {"UnknownSnapshot", LS_UNKNOWN_SNAPSHOT},
        {"CouldNotOpenFile", LS_ERROR_OPENING_FILE},
        {"InCompleteFile", LS_INCOMPLETE_FILE},
        {"SnapshotBadSize", LS_SNAPSHOT_BAD_SIZE},
        {"OutOfMemory", LS_OUT_OF_MEMORY},
        {"NotSupported", LS_NOT_SUPPORTED},
        {"BadSnapshot", LS_BAD_SNAPSHOT},
        {"UnsupportedHardware", LS_UNSUPPORTED_HARDWARE},
        {"NestedRZX", LS_NESTED_RZX},
        {"IncompleteRZX", LS_INCOMPLETE_RZX},
        {"CantCreateMachine", LS_ERROR_CREATING_MACHINE},
        {"UnsupportedBySnapshot", LS_UNSUPPORTED_BY_SNAPSHOT},
        {"ErrorSavingFile", LS_ERROR_SAVING_FILE},
        {"ErrorGeneratingSnapshot", LS_ERROR_GENERATING_SNAPSHOT},
        {"RzxRecordingError", LS_RZX_RECORDING_ERROR},
        {"RecordingInProgress", LS_RECORDING_IN_PROGRESS},
        {"In Use", LS_IN_USE},
        {"No Machine Available", LS_NO_MACHINE},
        {"Hardware not present", LS_HARDWARE_NOT_PRESENT},
        {"Operation cancelled", LS_CANCELLED},
        {"Database error", LS_DATABASE_ERROR},
        {"Not found", LS_NOT_FOUND},
        {"Not recording", LS_NOT_RECORDING},
        {"Requires other machine", LS_REQUIRES_OTHER_MACHINE},
        {"Requires peripheral", LS_REQUIRES_PERIPHERAL},
        {"Device is busy", LS_DEVICE_BUSY},
        {"Compression error", LS_COMPRESSION_ERROR},
        {"Ambiguous input", LS_AMBIGUOUS_INPUT},
        {"Object is locked", LS_LOCKED},
        {"Object is read-only", LS_READ_ONLY},
        {"Assembler error", LS_ASSEMBLER_ERROR},
        {"Script error", LS_SCRIPT_ERROR},
        {"Post-assembler error", LS_POST_ASSEMBLER_ERROR},
        {nullptr, 0},
    };
    return constants;
}
