#include "platform/sdl/SdlRendererChoice.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <SDL.h>
#include <SDL_opengl.h>

namespace platform::sdl {
namespace {

constexpr char kRendererVariable[] = "LUMOSCRIVE_RENDERER";
// The probe's exit codes.
constexpr int kProbeSaysHardware = 10;
constexpr int kProbeSaysSoftware = 11;

// Names OpenGL drivers that draw on the processor give themselves.
constexpr std::array<std::string_view, 6> kSoftwareRasteriserNames = {
    "llvmpipe", "softpipe", "Software Rasterizer", "swrast", "SwiftShader", "Basic Render",
};

// Asks a throw-away OpenGL context of a hidden window; false when there is no OpenGL.
bool AskOpenGl()
{
    SDL_Window* probe = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (probe == nullptr) return false;
    bool hardware = false;
    if (SDL_GLContext context = SDL_GL_CreateContext(probe)) {
        using GetString = const GLubyte*(APIENTRY*)(GLenum);
        const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
        const auto* name = getString != nullptr ? reinterpret_cast<const char*>(getString(GL_RENDERER)) : nullptr;
        hardware = name != nullptr && !IsSoftwareRasteriser(name);
        SDL_GL_DeleteContext(context);
    }
    SDL_DestroyWindow(probe);
    return hardware;
}

// OpenGL can run on hardware only where the kernel offers a GPU: a render node in
// /dev/dri. Without one the answer is known without asking (asking loads Mesa's
// software OpenGL, seconds on a loaded machine).
bool HasRenderNode()
{
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/dev/dri", error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->path().filename().string().starts_with("renderD")) return true;
    }
    return false;
}

// Asks in a child process of its own: OpenGL, once loaded, stays in the process with
// its compiler (some 60 MB resident for Mesa's llvmpipe) even when nothing draws with
// it, and a driver's complaints do not belong on the saver's terminal. Called before
// the saver starts SDL, so the child shares no display connection with it.
bool OpenGlRunsOnHardware()
{
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
        }
        const bool hardware = SDL_Init(SDL_INIT_VIDEO) == 0 && AskOpenGl();
        _exit(hardware ? kProbeSaysHardware : kProbeSaysSoftware);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == kProbeSaysHardware;
}

} // namespace

bool IsSoftwareRasteriser(const char* rendererName)
{
    const std::string_view name = rendererName;
    for (const std::string_view software : kSoftwareRasteriserNames) {
        if (name.find(software) != std::string_view::npos) return true;
    }
    return false;
}

SdlRendererKind ChooseSdlRenderer()
{
    if (const char* chosen = std::getenv(kRendererVariable); chosen != nullptr && *chosen != '\0') {
        if (std::strcmp(chosen, "software") == 0) return SdlRendererKind::Software;
        if (std::strcmp(chosen, "accelerated") == 0) return SdlRendererKind::Accelerated;
        std::fprintf(stderr, "%s=%s is neither \"software\" nor \"accelerated\"; choosing by the driver\n",
                     kRendererVariable, chosen);
    }
    return HasRenderNode() && OpenGlRunsOnHardware() ? SdlRendererKind::Accelerated : SdlRendererKind::Software;
}

void PrepareSdlRenderer(SdlRendererKind kind)
{
    if (kind != SdlRendererKind::Software) return;
    // The software renderer draws into the window's surface, which SDL would otherwise
    // show through an OpenGL texture of its own.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
}

} // namespace platform::sdl
