// The lums functions of GIF recording: start, stop and ask about a recording of the
// current machine's picture.
#include <algorithm>

#include "host/GifRecorder.h"
#include "host/LumsArguments.h"
#include "host/LumsFunctions.h"
#include "host/MachineHost.h"

namespace lums {

int StartRecordingGif(lua_State* state)
{
    constexpr lua_Integer kDefaultFps = 50;
    constexpr lua_Integer kMaxFps = 0xFFFF;
    const std::wstring path = CheckPath(state, 1);
    const lua_Integer fps = std::clamp<lua_Integer>(OptionalInteger(state, 2).value_or(kDefaultFps), 0, kMaxFps);
    const bool includeBorder = OptionalBoolean(state, 3, true);
    return PushStatus(state, Host(state).StartGifRecording(path, static_cast<uint32_t>(fps), includeBorder));
}

int StopRecordingGif(lua_State* state)
{
    Host(state).StopGifRecording();
    return 0;
}

int IsRecordingGif(lua_State* state)
{
    const GifRecorder* recorder = Host(state).GetGifRecorder();
    lua_pushboolean(state, recorder != nullptr && recorder->IsRecording());
    return 1;
}

} // namespace lums
