// The mixer: renders the playing module in slices of at most SliceFrames and keeps a table of
// (frame, status) entries, one per change of order or row, from which a status read picks the
// entry for the frame at the play head.
//
// Dating a change: libopenmpt's current row after a read is the row of the last tick it started,
// so a row first seen after the slice [a, a + n) began somewhere in [a, a + n - 1]. The entry is
// dated at the slice's middle: off by at most half a slice (2.5 ms) either way.
//
// The end of a non-looping module: libopenmpt then renders a short fade-out during which it reports
// order 0, row 0. The true end is found from the song time instead (position in seconds against
// the duration, both on the module's own clock), and from there the status is position = number
// of orders, row 0, for good.
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/kit/internal.h"

namespace platform::kit {

std::mutex MixLock;

namespace {

struct ModuleSlot {
    openmpt_module* module = nullptr;
    bool touched = false;  // rendered or moved since it was loaded: replay needs a seek to the start
};
std::array<ModuleSlot, MaxModules> Modules;

struct Playback {
    uint32_t handle = 0;      // 0: nothing plays
    uint32_t slot = 0;        // index into Modules
    bool loop = false;
    bool ended = false;       // the status reports the end
    bool silent = false;      // libopenmpt has nothing more to render
    int32_t orders = 0;
    int32_t loopCount = 0;
    double durationFrames = 0;
};
Playback Current;
uint32_t NextPlayHandle = 1;

// The last stopped playback keeps answering with the status it had when it stopped.
struct StoppedPlayback {
    uint32_t handle = 0;
    PlayStatus status{};
};
StoppedPlayback Stopped;

struct StatusEntry {
    uint64_t frame;
    PlayStatus status;
};
// A ring of entries in frame order. Only changes are kept, so it spans far more than the few
// tens of milliseconds between the mixer and the play head.
constexpr size_t StatusEntryCount = 1024;
std::array<StatusEntry, StatusEntryCount> Entries;
size_t EntryNewest = 0;  // index of the newest entry
size_t EntryTotal = 0;   // entries held (up to StatusEntryCount)

uint64_t Rendered = 0;

// The fade-out of stopped playbacks, added onto whatever is rendered next.
std::array<float, StopFadeFrames * 2> Tail{};
uint32_t TailFrames = 0;
uint32_t TailRead = 0;

bool sameStatus(const PlayStatus& a, const PlayStatus& b) {
    return a.position == b.position && a.pattern == b.pattern && a.row == b.row && a.syncValue == b.syncValue &&
           a.loopCount == b.loopCount;
}

void clearEntries() {
    EntryTotal = 0;
    EntryNewest = 0;
}

void pushEntry(uint64_t frame, const PlayStatus& status) {
    if (EntryTotal > 0) {
        const StatusEntry& newest = Entries[EntryNewest];
        if (sameStatus(newest.status, status)) return;
        frame = std::max(frame, newest.frame);  // entries stay in frame order
        EntryNewest = (EntryNewest + 1) % StatusEntryCount;
    }
    Entries[EntryNewest] = StatusEntry{frame, status};
    EntryTotal = std::min(EntryTotal + 1, StatusEntryCount);
}

// A jump (start, seek): what was queued after `playhead` no longer describes what comes next.
void jumpEntries(uint64_t playhead, const PlayStatus& status) {
    while (EntryTotal > 0 && Entries[EntryNewest].frame > playhead) {
        EntryNewest = (EntryNewest + StatusEntryCount - 1) % StatusEntryCount;
        --EntryTotal;
    }
    if (EntryTotal > 0 && sameStatus(Entries[EntryNewest].status, status)) return;
    if (EntryTotal > 0) EntryNewest = (EntryNewest + 1) % StatusEntryCount;
    Entries[EntryNewest] = StatusEntry{playhead, status};
    EntryTotal = std::min(EntryTotal + 1, StatusEntryCount);
}

PlayStatus entryAt(uint64_t playhead) {
    if (EntryTotal == 0) return PlayStatus{};
    size_t index = EntryNewest;
    for (size_t i = 0; i + 1 < EntryTotal; ++i) {
        if (Entries[index].frame <= playhead) return Entries[index].status;
        index = (index + StatusEntryCount - 1) % StatusEntryCount;
    }
    return Entries[index].status;  // the oldest kept: the play head is before everything
}

openmpt_module* currentModule() { return Current.handle ? Modules[Current.slot].module : nullptr; }

PlayStatus moduleStatus(openmpt_module* module) {
    PlayStatus status{};
    status.position = openmpt_module_get_current_order(module);
    status.pattern = openmpt_module_get_current_pattern(module);
    status.row = openmpt_module_get_current_row(module);
    status.loopCount = Current.loopCount;
    return status;
}

PlayStatus endStatus() {
    PlayStatus status{};
    status.position = Current.orders;
    status.loopCount = Current.loopCount;
    return status;
}

int32_t patternAtOrder(openmpt_module* module, int32_t order) {
    return order >= 0 && order < openmpt_module_get_num_orders(module)
               ? openmpt_module_get_order_pattern(module, order)
               : 0;
}

// Reads up to `frames` of the current module into `out`; returns frames read and notes the end.
uint32_t readModule(openmpt_module* module, float* out, uint32_t frames) {
    const uint64_t start = Rendered;
    size_t got = openmpt_module_read_interleaved_float_stereo(module, MixRate, frames, out);
    if (Current.loop) {
        // "continue" mode: a short read is the song's end, the next read starts it again.
        if (got < frames) {
            ++Current.loopCount;
            const size_t more =
                openmpt_module_read_interleaved_float_stereo(module, MixRate, frames - got, out + 2 * got);
            if (more == 0) Current.silent = true;
            got += more;
        }
        if (!Current.silent) pushEntry(start + frames / 2, moduleStatus(module));
        return static_cast<uint32_t>(got);
    }
    if (Current.ended) {
        if (got == 0) Current.silent = true;
        return static_cast<uint32_t>(got);
    }
    const double songFrames = openmpt_module_get_position_seconds(module) * MixRate;
    if (Current.durationFrames > 0 && songFrames > Current.durationFrames + 0.5) {
        // The end lies in this slice: song time ran past the duration by the frames after it.
        const double over = std::min(std::round(songFrames - Current.durationFrames), static_cast<double>(got));
        const uint64_t after = static_cast<uint64_t>(over);
        Current.ended = true;
        pushEntry(start + got - after, endStatus());
    } else if (got < frames) {
        Current.ended = true;
        pushEntry(start + got, endStatus());
    } else {
        pushEntry(start + frames / 2, moduleStatus(module));
    }
    if (got == 0) Current.silent = true;
    return static_cast<uint32_t>(got);
}

// Renders the fade of the current playback, `frames` long, into Tail (mixed with what is left of
// an earlier one).
void fadeCurrentIntoTail(uint32_t frames) {
    static std::array<float, StopFadeFrames * 2> fade;
    std::fill(fade.begin(), fade.end(), 0.0f);
    openmpt_module* module = currentModule();
    if (module && !Current.silent) openmpt_module_read_interleaved_float_stereo(module, MixRate, frames, fade.data());
    for (uint32_t i = 0; i < frames; ++i) {
        const float gain = static_cast<float>(frames - i) / static_cast<float>(frames);
        fade[2 * i] *= gain;
        fade[2 * i + 1] *= gain;
    }
    for (uint32_t i = TailRead; i < TailFrames; ++i) {
        fade[2 * (i - TailRead)] += Tail[2 * i];
        fade[2 * (i - TailRead) + 1] += Tail[2 * i + 1];
    }
    Tail = fade;
    TailFrames = std::max(frames, TailFrames - TailRead);
    TailRead = 0;
}

void endCurrent(uint64_t playhead, uint32_t fadeFrames = FadeFrames) {
    if (!Current.handle) return;
    Stopped = StoppedPlayback{Current.handle, entryAt(playhead)};
    fadeCurrentIntoTail(fadeFrames);
    Current = Playback{};
    clearEntries();
}

void renderSlice(float* out, uint32_t frames) {
    uint32_t got = 0;
    openmpt_module* module = currentModule();
    if (module && !Current.silent) {
        got = readModule(module, out, frames);
        Modules[Current.slot].touched = true;
    }
    std::fill(out + 2 * got, out + 2 * frames, 0.0f);
    const uint32_t tail = std::min(frames, TailFrames - TailRead);
    for (uint32_t i = 0; i < tail; ++i) {
        out[2 * i] += Tail[2 * (TailRead + i)];
        out[2 * i + 1] += Tail[2 * (TailRead + i) + 1];
    }
    TailRead += tail;
    Rendered += frames;
}

}  // namespace

uint32_t addModuleLocked(openmpt_module* module) {
    for (size_t i = 0; i < Modules.size(); ++i)
        if (Modules[i].module == nullptr) {
            Modules[i] = ModuleSlot{module, false};
            return static_cast<uint32_t>(i + 1);
        }
    return 0;
}

openmpt_module* removeModuleLocked(uint32_t module, uint64_t playhead) {
    if (module == 0 || module > Modules.size() || Modules[module - 1].module == nullptr) return nullptr;
    if (Current.handle && Current.slot == module - 1) endCurrent(playhead);
    openmpt_module* taken = Modules[module - 1].module;
    Modules[module - 1] = ModuleSlot{};
    return taken;
}

uint32_t startPlaybackLocked(uint32_t module, bool loop, uint64_t playhead) {
    if (module == 0 || module > Modules.size() || Modules[module - 1].module == nullptr) return 0;
    endCurrent(playhead);
    ModuleSlot& slot = Modules[module - 1];
    openmpt_module* mod = slot.module;
    if (slot.touched) openmpt_module_set_position_seconds(mod, 0.0);
    slot.touched = true;
    openmpt_module_set_repeat_count(mod, 0);
    openmpt_module_ctl_set_text(mod, "play.at_end", loop ? "continue" : "fadeout");

    Current = Playback{};
    Current.handle = NextPlayHandle++;
    if (NextPlayHandle == 0) NextPlayHandle = 1;
    Current.slot = module - 1;
    Current.loop = loop;
    Current.orders = openmpt_module_get_num_orders(mod);
    Current.durationFrames = openmpt_module_get_duration_seconds(mod) * MixRate;
    PlayStatus start{};
    start.pattern = patternAtOrder(mod, 0);
    clearEntries();
    jumpEntries(playhead, start);
    return Current.handle;
}

void stopPlaybackLocked(uint32_t play, uint64_t playhead) {
    if (play != 0 && play == Current.handle) endCurrent(playhead, StopFadeFrames);
}

void seekPlaybackLocked(uint32_t play, int32_t order, int32_t row, uint64_t playhead) {
    openmpt_module* module = play != 0 && play == Current.handle ? currentModule() : nullptr;
    if (!module) return;
    openmpt_module_set_position_order_row(module, order, row);
    Current.ended = false;
    Current.silent = false;
    jumpEntries(playhead, moduleStatus(module));
}

PlayStatus statusAtLocked(uint32_t play, uint64_t playhead) {
    if (play != 0 && play == Current.handle) return entryAt(playhead);
    if (play != 0 && play == Stopped.handle) return Stopped.status;
    return PlayStatus{};
}

int32_t orderCountLocked(uint32_t module) {
    if (module == 0 || module > Modules.size() || Modules[module - 1].module == nullptr) return 0;
    return openmpt_module_get_num_orders(Modules[module - 1].module);
}

uint32_t currentPlayLocked() { return Current.handle; }

void renderLocked(float* out, uint32_t frames) {
    float* const start = out;
    const uint32_t total = frames;
    while (frames > 0) {
        const uint32_t n = std::min(frames, SliceFrames);
        renderSlice(out, n);
        out += 2 * n;
        frames -= n;
    }
    writeWavLocked(start, total);
}

uint64_t framesRenderedLocked() { return Rendered; }

void resetMixerLocked() {
    Current = Playback{};
    Stopped = StoppedPlayback{};
    clearEntries();
    for (ModuleSlot& slot : Modules) {
        if (slot.module) openmpt_module_destroy(slot.module);
        slot = ModuleSlot{};
    }
    Rendered = 0;
    TailFrames = TailRead = 0;
}

}  // namespace platform::kit
