// The window backend's parts that do not need a window: where the picture goes in the window, the
// window's size, PC scan codes for SDL keys, and the F12 screenshot file.
//
// The window shows the virtual VBE card's frame buffer (virtual_card.h) after every presented
// frame, and the text screen (text_mode.h) while no mode is set, sharp or with the monitor's look
// (monitor_gl.h); the console keys stay on the terminal, and keys typed into the window join them.
#pragma once

#include <cstdint>
#include <string>

namespace platform::sdl {

struct PictureRect {
    int x;
    int y;
    int width;
    int height;
};

// Where a modeWidth x modeHeight picture goes in an area of areaWidth x areaHeight pixels: centred,
// as large as fits, in its displayed shape (4:3 for the 16:10 modes unless `squarePixels`), with
// black bars around it. With `integerScaling` each mode pixel covers a whole number of window
// pixels: a columns wide and b rows high, b = a for square pixels, b = a * 6/5 rounded to nearest
// for the 16:10 modes in 4:3 (1, 2, 4, 5, 6, 7 for a = 1..6); when even a = 1 does not fit, the
// picture is scaled down as without it.
PictureRect fitPicture(int modeWidth, int modeHeight, bool squarePixels, bool integerScaling, int areaWidth,
                       int areaHeight);

// The window's one size, the monitor's 4:3 box, in which the text screen, every mode and the
// closing lines are drawn: the preferred size of the graphics mode the show will set (the largest
// whole multiple of its displayed shape, 320x200 -> 320x240, 640x480, ..., that fits in 80 % of the
// desktop, at least one; with `integerScaling` the largest whole-pixel picture that fits there),
// grown to 4:3 along its shorter side where the picture is not 4:3 itself.
void monitorSize(int modeWidth, int modeHeight, bool squarePixels, bool integerScaling, int desktopWidth,
                 int desktopHeight, int& width, int& height);

// The PC keyboard's set-1 make code of an SDL scan code (SDL_Scancode value), as the keyboard
// controller's port showed it (extended keys without their 0xE0 prefix); 0 for keys it lacks.
uint8_t pcScanCode(int sdlScancode);

// Writes an RGB565 frame (rows width * 2 bytes apart) as an 8-bit RGB PNG named vorex-NNNN.png in
// `directory`, with the lowest number 0001..9999 not yet taken. Returns the file's path, or an
// empty string when nothing could be written.
std::string saveScreenshot(const std::string& directory, const uint8_t* pixels, int width, int height);

}  // namespace platform::sdl
