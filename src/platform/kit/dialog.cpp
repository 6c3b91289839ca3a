// The "/S" dialog: a box on the text screen listing the default output, the audio device's outputs
// and "no sound". Up and down arrows (ESC [ A / ESC [ B, or ESC O A / ESC O B) move the bar, a digit
// puts it on that entry, Enter takes the entry, Escape keeps the default. Every wait polls the
// keys and idles the clock once per turn.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "platform/kit/internal.h"
#include "platform/machine/key_queue.h"

namespace platform::kit {
namespace {

constexpr int MaxItems = 12;
constexpr int BoxLeft = 10;
constexpr int BoxWidth = 60;
constexpr int BoxTop = 4;
constexpr int LabelColumn = BoxLeft + 3;
constexpr int LabelWidth = BoxWidth - 6;
constexpr uint8_t BoxAttribute = 0x1F;        // white on blue
constexpr uint8_t TitleAttribute = 0x1E;      // yellow on blue
constexpr uint8_t BarAttribute = 0x70;        // black on grey
constexpr uint8_t ClearedAttribute = 0x07;
constexpr uint32_t SequenceWaitMs = 50;       // an escape sequence's bytes arrive together

struct Item {
    char label[64];
    DeviceChoice choice;
};

struct Dialog {
    std::array<Item, MaxItems> items;
    int count = 0;
    int bar = 0;
    int rows = 0;  // box height
};

void addItem(Dialog& dialog, const char* label, DeviceChoice choice) {
    if (dialog.count >= MaxItems) return;
    Item& item = dialog.items[static_cast<size_t>(dialog.count++)];
    std::snprintf(item.label, sizeof item.label, "%s", label);
    item.choice = choice;
}

void listDevices(Dialog& dialog, const AudioDevice& device) {
    addItem(dialog, "default output", DeviceChoice::Default);
    device.listOutputs(
        [](void* context, const char* name) {
            Dialog& listed = *static_cast<Dialog*>(context);
            // Keep the last entry free for "no sound".
            if (listed.count < MaxItems - 1) addItem(listed, name, DeviceChoice::Named);
        },
        &dialog);
    addItem(dialog, "no sound", DeviceChoice::NoSound);
}

void put(int row, int column, char character, uint8_t attribute) {
    active().text->writeCell(row * TextColumns + column,
                             static_cast<uint16_t>((attribute << 8) | static_cast<uint8_t>(character)));
}

void putText(int row, int column, const char* text, int width, uint8_t attribute) {
    for (int i = 0; i < width; ++i) {
        const char c = *text ? *text++ : ' ';
        put(row, column + i, c, attribute);
    }
}

void draw(const Dialog& dialog) {
    const int bottom = BoxTop + dialog.rows - 1;
    for (int row = BoxTop; row <= bottom; ++row)
        for (int column = BoxLeft; column < BoxLeft + BoxWidth; ++column) {
            const bool edgeRow = row == BoxTop || row == bottom;
            const bool edgeColumn = column == BoxLeft || column == BoxLeft + BoxWidth - 1;
            put(row, column, edgeRow && edgeColumn ? '+' : edgeRow ? '-' : edgeColumn ? '|' : ' ', BoxAttribute);
        }
    static const char Title[] = " sound device ";
    putText(BoxTop, BoxLeft + (BoxWidth - static_cast<int>(sizeof Title - 1)) / 2, Title,
            static_cast<int>(sizeof Title - 1), TitleAttribute);
    for (int i = 0; i < dialog.count; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "%c  %s", i < 9 ? static_cast<char>('1' + i) : ' ',
                      dialog.items[static_cast<size_t>(i)].label);
        const uint8_t attribute = i == dialog.bar ? BarAttribute : BoxAttribute;
        putText(BoxTop + 2 + i, LabelColumn - 1, " ", 1, attribute);
        putText(BoxTop + 2 + i, LabelColumn, line, LabelWidth, attribute);
    }
    putText(bottom - 1, LabelColumn, "arrows or digit: choose   Enter: take   Esc: default", LabelWidth, BoxAttribute);
    active().text->setCursor(static_cast<uint8_t>(BoxTop + 2 + dialog.bar), static_cast<uint8_t>(LabelColumn));
}

void clearBox(const Dialog& dialog) {
    for (int row = BoxTop; row < BoxTop + dialog.rows; ++row)
        for (int column = BoxLeft; column < BoxLeft + BoxWidth; ++column) put(row, column, ' ', ClearedAttribute);
}

// The next key within `ms` milliseconds of clock time, or -1.
int keyWithin(uint32_t ms) {
    const Platform& p = active();
    const uint64_t until = p.clock->microseconds() + static_cast<uint64_t>(ms) * 1000;
    while (!p.keys->keyWaiting()) {
        if (p.clock->microseconds() >= until || p.keys->quitRequested()) return -1;
        p.clock->idle();
    }
    return p.keys->readKey();
}

enum class Action { None, Up, Down, Take, Keep };

Action readAction(Dialog& dialog) {
    const Platform& p = active();
    while (!p.keys->keyWaiting()) {
        if (p.keys->quitRequested()) return Action::Keep;
        p.clock->idle();
    }
    const int key = p.keys->readKey();
    if (key == '\r' || key == '\n') return Action::Take;
    if (key >= '1' && key <= '9' && key - '1' < dialog.count) {
        dialog.bar = key - '1';
        return Action::None;
    }
    if (key != 0x1B) return Action::None;
    // Escape alone, or the start of an arrow key's sequence.
    const int second = keyWithin(SequenceWaitMs);
    if (second != '[' && second != 'O') return Action::Keep;
    const int third = keyWithin(SequenceWaitMs);
    if (third == 'A') return Action::Up;
    if (third == 'B') return Action::Down;
    return Action::None;
}

}  // namespace

DeviceChoice runDeviceDialog(char* name, size_t nameSize) {
    const AudioDevice* device = outputDevice();
    if (!device || !device->listOutputs) return DeviceChoice::Default;
    Dialog dialog;
    listDevices(dialog, *device);
    dialog.rows = dialog.count + 5;  // borders, a blank row above and below the list, the help row

    const TextScreen* text = active().text;
    const uint8_t cursorRow = text->cursorRow();
    const uint8_t cursorColumn = text->cursorColumn();
    DeviceChoice choice = DeviceChoice::Default;
    bool escaped = false;
    for (;;) {
        draw(dialog);
        const Action action = readAction(dialog);
        if (action == Action::Up) dialog.bar = std::max(dialog.bar - 1, 0);
        if (action == Action::Down) dialog.bar = std::min(dialog.bar + 1, dialog.count - 1);
        if (action == Action::Take) {
            const Item& item = dialog.items[static_cast<size_t>(dialog.bar)];
            choice = item.choice;
            if (choice == DeviceChoice::Named) std::snprintf(name, nameSize, "%s", item.label);
            break;
        }
        if (action == Action::Keep) {
            escaped = true;
            break;
        }
    }
    clearBox(dialog);
    text->setCursor(cursorRow, cursorColumn);
    // The Escape that closed the box must not read as an Escape at the show's first frame.
    if (escaped) keyqueue::setLastScanCode(0);
    return choice;
}

}  // namespace platform::kit
