// Picture placement and the window's size. See window.h.
#include <algorithm>
#include <cstdint>

#include "platform/backends/sdl/window.h"
#include "platform/machine/virtual_card.h"

namespace platform::sdl {
namespace {

// Rows per mode row for `a` columns per mode column, in the displayed shape.
int wholeRows(int a, int modeHeight, int shapeHeight) {
    return static_cast<int>((int64_t{2} * a * shapeHeight + modeHeight) / (int64_t{2} * modeHeight));
}

}  // namespace

PictureRect fitPicture(int modeWidth, int modeHeight, bool squarePixels, bool integerScaling, int areaWidth,
                       int areaHeight) {
    PictureRect rect{0, 0, 0, 0};
    if (modeWidth <= 0 || modeHeight <= 0 || areaWidth <= 0 || areaHeight <= 0) return rect;
    int shapeWidth = 0, shapeHeight = 0;
    displayedShape(modeWidth, modeHeight, squarePixels, shapeWidth, shapeHeight);
    if (integerScaling) {
        for (int a = areaWidth / modeWidth; a >= 1; --a) {
            const int b = std::max(1, wholeRows(a, modeHeight, shapeHeight));
            if (b * modeHeight <= areaHeight) {
                rect.width = a * modeWidth;
                rect.height = b * modeHeight;
                break;
            }
        }
    }
    if (rect.width == 0) {
        if (int64_t{areaWidth} * shapeHeight <= int64_t{areaHeight} * shapeWidth) {
            rect.width = areaWidth;
            rect.height = static_cast<int>((int64_t{areaWidth} * shapeHeight + shapeWidth / 2) / shapeWidth);
        } else {
            rect.height = areaHeight;
            rect.width = static_cast<int>((int64_t{areaHeight} * shapeWidth + shapeHeight / 2) / shapeHeight);
        }
        rect.width = std::clamp(rect.width, 1, areaWidth);
        rect.height = std::clamp(rect.height, 1, areaHeight);
    }
    rect.x = (areaWidth - rect.width) / 2;
    rect.y = (areaHeight - rect.height) / 2;
    return rect;
}

namespace {

// The graphics mode's preferred size: see monitorSize.
void preferredSize(int modeWidth, int modeHeight, bool squarePixels, bool integerScaling, int desktopWidth,
                   int desktopHeight, int& width, int& height) {
    const int roomWidth = desktopWidth * 4 / 5, roomHeight = desktopHeight * 4 / 5;
    int shapeWidth = 0, shapeHeight = 0;
    displayedShape(modeWidth, modeHeight, squarePixels, shapeWidth, shapeHeight);
    if (integerScaling) {
        // Whole pixels at the largest size that fits; a desktop smaller than one mode pixel each
        // still gets a window of the mode's own size.
        const int a = roomWidth / std::max(modeWidth, 1);
        for (int k = a; k >= 1; --k) {
            const int b = std::max(1, wholeRows(k, modeHeight, shapeHeight));
            if (b * modeHeight <= roomHeight) {
                width = k * modeWidth;
                height = b * modeHeight;
                return;
            }
        }
        width = modeWidth;
        height = modeHeight;
        return;
    }
    const int n = std::max(1, std::min(roomWidth / std::max(shapeWidth, 1), roomHeight / std::max(shapeHeight, 1)));
    width = n * shapeWidth;
    height = n * shapeHeight;
}

}  // namespace

void monitorSize(int modeWidth, int modeHeight, bool squarePixels, bool integerScaling, int desktopWidth,
                 int desktopHeight, int& width, int& height) {
    preferredSize(modeWidth, modeHeight, squarePixels, integerScaling, desktopWidth, desktopHeight, width, height);
    // The smallest 4:3 box around it: k = 4:3 units of the wider measure.
    const int k = std::max((width + 3) / 4, (height + 2) / 3);
    width = 4 * k;
    height = 3 * k;
}

}  // namespace platform::sdl
