#pragma once
// Which SDL renderer the saver's windows draw with. SDL's default is OpenGL, which on a
// machine without a GPU (or on a virtual display) is Mesa drawing on the processor:
// many times the cost of SDL's own software renderer for the saver's few flat
// rectangles. So the saver draws in software unless OpenGL really runs on hardware;
// the environment variable LUMOSCRIVE_RENDERER ("software" or "accelerated") decides
// instead when it is set.
namespace platform::sdl {

enum class SdlRendererKind { Software, Accelerated };

// Reads LUMOSCRIVE_RENDERER, else (on a machine with a GPU) asks OpenGL who draws;
// before SDL's video starts.
SdlRendererKind ChooseSdlRenderer();

// Sets SDL's hints for the kind; before the first window is made.
void PrepareSdlRenderer(SdlRendererKind kind);

// True when an OpenGL renderer name (GL_RENDERER) is a rasteriser on the processor.
bool IsSoftwareRasteriser(const char* rendererName);

} // namespace platform::sdl
