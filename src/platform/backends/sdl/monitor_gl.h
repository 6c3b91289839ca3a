// The window's drawing with OpenGL: the picture on screen (a graphics mode or the text mode) as a
// texture, drawn into its box sharp or with the monitor's look (machine/crt.h, crt.glsl), the
// rest of the drawable black. Needs a current context with GLSL 1.20 (or GLSL ES 1.00) and
// framebuffer objects for the look; the window backend makes the context and swaps the buffers.
// One set of GL objects per process, made by `start` and released by `stop` with the context
// still current.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/backends/sdl/window.h"

namespace platform::sdl::gl {

enum class PictureFormat {
    Rgb565,    // 16-bit words, as the card's frame buffer holds them
    Xrgb8888,  // 32-bit words 0x00RRGGBB, as the text-mode renderer draws them
};

// Loads the GL functions through `getProc` (SDL_GL_GetProcAddress) and compiles the programs.
// False, with the reason, when even the sharp picture cannot be drawn; true with
// `crtWhy` empty when the look can be drawn too, else `crtWhy` says why not.
bool start(void* (*getProc)(const char*), char* why, size_t whySize, char* crtWhy, size_t crtWhySize);

// The picture's size and format; the texture is made again only when one of them changes (its
// pixels are then undefined until uploaded).
void setPicture(int width, int height, PictureFormat format);

// Rows [firstRow, firstRow + rows) of the picture from `pixels` (the first of those rows, rows
// packed: the picture's width apart) into the texture.
void uploadRows(const void* pixels, int firstRow, int rows);

// Clears the drawable (drawableWidth x drawableHeight device pixels, rows from the top as in
// `box`) to black and draws the picture into `box`, with the look when `crt` and it is available.
void draw(int drawableWidth, int drawableHeight, const PictureRect& box, bool crt);

// RGBA bytes of the drawn frame, rows from the top, for the tests that compare it with the CPU's.
void readPixels(int drawableHeight, const PictureRect& box, uint8_t* rgba);

// Deletes the GL objects; the context must still be current.
void stop();

}  // namespace platform::sdl::gl
