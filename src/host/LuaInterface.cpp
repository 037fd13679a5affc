/*
 * Owns the Lua state that scripts run in: sets it up once with the lums and ltest modules, starts
 * script files and carries on those that yield. Init must run before StoreHost and RunScript,
 * which use m_lua without testing it; Tick does nothing while there is no state. The host pointer
 * travels through the Lua registry, so that C functions given only a lua_State can get it back
 * with GetHost. RunScript runs a file until it ends, fails or yields, and Tick resumes it on a
 * later call once m_resumeAtNs is reached. Both set m_executing for the time they spend inside
 * Lua.
 */
#include "host/LuaInterface.h"

#include <array>
#include <iterator>
#include <optional>

#include <lauxlib.h>
#include <lua.h>

#include "foundation/HexText.h"
#include "foundation/LSError.h"
#include "foundation/Logger.h"
#include "foundation/ScopedTimer.h"
#include "foundation/Settings.h"
#include "host/LuaState.h"
#include "host/LuaTest.h"
#include "host/LumsConstants.h"
#include "host/LumsFunctions.h"
#include "host/MachineHost.h"

namespace {

// StoreHost and GetHost must use the same key. The registry is shared by all C code in the state,
// so the name has to differ from the keys of other libraries.
constexpr char kHostRegistryKey[] = "__ls2_host";

// The module, in registration order; scripts see the names, so neither changes.
constexpr luaL_Reg kLumsFunctions[] = {
    {"dofile", lums::Dofile},
    {"load", lums::Load},
    {"load_as", lums::LoadAs},
    {"read_as", lums::ReadAs},
    {"save", lums::Save},
    {"get_snapshots_folder", lums::GetSnapshotsFolder},
    {"get_base_folder", lums::GetBaseFolder},
    {"get_file_class", lums::GetFileClass},
    {"to_file_class_string", lums::ToFileClassString},
    {"is_supported_filename", lums::IsSupportedFilename},
    {"is_supported_filename_or_archive", lums::IsSupportedFilenameOrArchive},
    {"get_recent", lums::GetRecent},
    {"get_recent_count", lums::GetRecentCount},
    {"get_release_version", lums::GetReleaseVersion},
    {"get_release_manifest", lums::GetReleaseManifest},
    {"is_debug_build", lums::IsDebugBuild},
    {"stop_script", lums::StopScript},
    {"load_from_archive", lums::LoadFromArchive},
    {"path_from_archive", lums::PathFromArchive},
    {"files_in_archive", lums::FilesInArchive},
    {"find_in_archive", lums::FindInArchive},
    {"info_message", lums::InfoMessage},
    {"add_message_for_user", lums::InfoMessage},
    {"flush_user_messages", lums::FlushUserMessages},
    {"delete_user_messages", lums::DeleteUserMessages},
    {"enable_sysvar_symbols", lums::EnableSysvarSymbols},
    {"eval", lums::Eval},
    {"hex", lums::Hex},
    {"status_str", lums::StatusStr},
    {"relative_to_script", lums::RelativeToScript},
    {"display_hex_numbers", lums::DisplayHexNumbers},
    {"log", lums::Log},
    {"create_machine", lums::CreateMachine},
    {"reset_machine", lums::ResetMachine},
    {"dump_user_variables", lums::DumpUserVariables},
    {"dump_basic", lums::DumpBasic},
    {"dump_basic_from_tape", lums::DumpBasicFromTape},
    {"get_rom_pages", lums::GetRomPages},
    {"get_ram_pages", lums::GetRamPages},
    {"sha1_from_address_range", lums::Sha1FromAddressRange},
    {"get_machine_state", lums::GetMachineState},
    {"sysvar", lums::Sysvar},
    {"add_breakpoint", lums::AddBreakpoint},
    {"amend_breakpoint", lums::AmendBreakpoint},
    {"delete_all_breakpoints", lums::DeleteAllBreakpoints},
    {"delete_breakpoint", lums::DeleteBreakpoint},
    {"disable_breakpoint", lums::DisableBreakpoint},
    {"enable_breakpoint", lums::EnableBreakpoint},
    {"is_breakpoint", lums::IsBreakpoint},
    {"file_sha1", lums::FileSha1},
    {"file_size", lums::FileSize},
    {"pause", lums::Pause},
    {"peek", lums::Peek},
    {"poke", lums::Poke},
    {"clear_ram", lums::ClearRam},
    {"get_z80_register", lums::GetZ80Register},
    {"set_z80_register", lums::SetZ80Register},
    {"execute_for", lums::ExecuteFor},
    {"get_execution_state", lums::GetExecutionState},
    {"get_execution_exit_token", lums::GetExecutionExitToken},
    {"is_playing_recording", lums::IsPlayingRecording},
    {"tape_play_from_block", lums::TapePlayFromBlock},
    {"tokenise_into_basic", lums::TokeniseIntoBasic},
    {"expand_basic_command", lums::ExpandBasicCommand},
    {"keyboard_assist", lums::KeyboardAssist},
    {"is_keyboard_assist_active", lums::IsKeyboardAssistActive},
    {"start_recording_gif", lums::StartRecordingGif},
    {"stop_recording_gif", lums::StopRecordingGif},
    {"is_recording_gif", lums::IsRecordingGif},
    {"dbg_expand", lums::DbgExpand},
    {"dbg_set_last_access", lums::DbgSetLastAccess},
    {"assemble", lums::Assemble},
    {"assemble_file", lums::AssembleFile},
    {"get_assembler_stats", lums::GetAssemblerStats},
    {"assembler_eval", lums::AssemblerEval},
    {"disassemble", lums::Disassemble},
    {"sleep", lums::Sleep},
    {"dreamysleepynightiesnoozysnooze", lums::Sleep},
    {"still_here", lums::StillHere},
    {nullptr, nullptr},
};
// The extra element is the null pair that ends the list for luaL_setfuncs. A function added to the
// table without raising kFunctionCount stops the build here.
static_assert(std::size(kLumsFunctions) == LuaInterface::kFunctionCount + 1);

// One subtable of lums. `count` only sizes the Lua table in advance; AddIntegerConstants is not
// given it, so the array itself has to mark where it ends.
struct ConstantTable {
    const char* name;
    const IntegerConstant* constants;
    int count;
};

template <size_t N>
constexpr ConstantTable Table(const char* name, const IntegerConstant (&constants)[N])
{
    // The last element is the end marker and becomes no field: an array of 5 gives a count of 4.
    return {name, constants, static_cast<int>(N - 1)};
}

// lums.status, from the status codes' own table of names.
const IntegerConstant* StatusConstants()
{
    // Built on the first call and kept until the program ends, so the returned pointer stays
    // valid. The entry after the LS_TOTAL codes is copied too, as the end marker of the list.
    static const std::array<IntegerConstant, LS_TOTAL + 1> constants = [] {
        std::array<IntegerConstant, LS_TOTAL + 1> table{};
        for (size_t index = 0; index < table.size(); ++index) {
            table[index] = {kStatusScriptNames[index].name, kStatusScriptNames[index].value};
        }
        return table;
    }();
    return constants.data();
}

// The two texts are joined with nothing between them, so `what` has to bring its own colon and
// space.
void LogScriptError(const char* what, const std::string& error)
{
    GetLogger()->Write(0, std::string("[LUAI] ") + what + error);
}

} // namespace

LuaInterface::LuaInterface(MachineHost* host) : m_host(host) {}

LuaInterface::~LuaInterface()
{
    // The state closes first, collecting the dir walks still open; the ltest holder after.
    m_lua.reset();
    m_tests.reset();
}

void LuaInterface::Init()
{
    // A second call keeps the existing state, along with whatever scripts have stored in it.
    if (m_lua) return;
    // Declared outside the condition so that, when verbose output is on, the timer lives until
    // Init returns and spans the whole setup.
    std::optional<ScopedTimer> timer;
    if (GetSettings().VerboseInformation) timer.emplace("Initialising " LUA_RELEASE " and extensions");

    m_lua = std::make_unique<LuaState>(false);
    lua_State* state = m_lua->State();
    // This runs OpenModule, makes the result the global "lums" and leaves the table on the stack,
    // where the loop below adds to it.
    luaL_requiref(state, "lums", &LuaInterface::OpenModule, 1);
    const ConstantTable tables[] = {
        {"status", StatusConstants(), LS_TOTAL},
        Table("rom", lums::kRomConstants),
        Table("ram", lums::kRamConstants),
        Table("peripheral", lums::kPeripheralConstants),
        Table("file_class", lums::kFileClassConstants),
        Table("z80_state", lums::kZ80StateConstants),
    };
    for (const ConstantTable& table : tables) {
        // With the name and the new table pushed, lums is at -3. lua_settable pops both, so each
        // round ends with lums on top again, provided AddIntegerConstants leaves the stack as it
        // found it.
        lua_pushstring(state, table.name);
        lua_createtable(state, 0, table.count);
        m_lua->AddIntegerConstants(table.constants);
        lua_settable(state, -3);
    }
    lums::RegisterDirectoryIterator(state);
    m_tests = std::make_unique<LuaTest>(this);
    luaL_requiref(state, "ltest", &LuaTest::Open, 1);
    // The ltest table, the dir metatable and the lums table.
    lua_pop(state, 3);
}

int LuaInterface::OpenModule(lua_State* state)
{
    // The table is created with room for all the functions, so it need not grow while they are
    // added. Returning 1 hands it to luaL_requiref as the module's value.
    lua_createtable(state, 0, kFunctionCount);
    luaL_setfuncs(state, kLumsFunctions, 0);
    return 1;
}

void LuaInterface::StoreHost()
{
    lua_State* state = m_lua->State();
    // Light userdata is just the pointer: Lua neither owns nor collects the host, which therefore
    // has to outlive its use by scripts.
    lua_pushlightuserdata(state, m_host);
    lua_setfield(state, LUA_REGISTRYINDEX, kHostRegistryKey);
}

MachineHost* LuaInterface::GetHost(lua_State* state)
{
    lua_getfield(state, LUA_REGISTRYINDEX, kHostRegistryKey);
    // This gives null when StoreHost has not run on this state. The pop leaves the stack as the
    // calling function had it.
    auto* host = static_cast<MachineHost*>(lua_touserdata(state, -1));
    lua_pop(state, 1);
    return host;
}

bool LuaInterface::RunScript(const std::wstring& path)
{
    m_executing = true;
    const int status = m_lua->RunFile(path);
    m_executing = false;
    // A yield counts as success, because the script is only suspended and Tick will go on with it.
    if (status == LUA_OK || status == LUA_YIELD) return true;
    // Control characters, such as the line breaks of a Lua traceback, are replaced to keep the
    // error in one log entry. The user gets no message from here; the caller learns of the failure
    // from the result.
    LogScriptError("error while loading script: ", utils::ReplaceAsciiControls(m_lua->LastError()));
    return false;
}

void LuaInterface::Tick(int64_t nowNs)
{
    // The resume time itself is late enough: with m_resumeAtNs at 5000, a call at 4999 returns and
    // one at 5000 resumes.
    if (!m_lua || !m_lua->IsRunning() || nowNs < m_resumeAtNs) return;
    // Armed again before each resume, so the watchdog applies to this stretch of the script and
    // not to its whole life.
    m_lua->ArmWatchdog();
    m_executing = true;
    const int status = m_lua->Resume();
    // Cleared before the result is examined, so the flag is already down while an error is logged
    // and queued.
    m_executing = false;
    if (status == LUA_OK || status == LUA_YIELD) return;
    LogScriptError("Error resuming the running script: ", utils::ReplaceAsciiControls(m_lua->LastError()));
    // Tick has no result to return, so a script that fails after a yield is reported to the user
    // here, with Lua's text unaltered.
    m_host->QueueMessage(m_lua->LastError(), UserMessageKind::Error);
}
