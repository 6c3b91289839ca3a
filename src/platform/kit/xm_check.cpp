// The structure walk of an Extended Module file: every block the header announces must be there.
// libopenmpt plays a cut-off file as far as it goes; the show wants "unable to load" instead.
//
// Layout (all fields little-endian):
//   0   "Extended Module: " (17 bytes), name (20), 0x1A, tracker name (20)
//   58  version u16 (0x0104), 60 header size u32 counted from offset 60
//   64  song length u16, restart u16, channels u16, patterns u16, instruments u16, flags u16,
//       tempo u16, bpm u16, 80 order table
//   then each pattern: header length u32, packing u8, rows u16, packed size u16, packed data
//   then each instrument: size u32, name (22), type u8, samples u16, [sample header size u32 ...]
//        followed by its sample headers (length u32 first; byte 17 = 0xAD for ADPCM) and data.
#include <cstdio>

#include "platform/common/bytes.h"
#include "platform/kit/kit.h"

namespace platform::kit {
namespace {

constexpr size_t FixedHeaderEnd = 80;  // the fields up to the order table
constexpr uint32_t MaxOrders = 256;
constexpr uint32_t MaxChannels = 127;
constexpr uint32_t MaxPatterns = 256;
constexpr uint32_t MaxInstruments = 255;
constexpr uint32_t PatternHeaderMinimum = 9;
constexpr uint32_t InstrumentHeaderMinimum = 29;   // up to and including the sample count
constexpr uint32_t SampleHeaderStandard = 40;
constexpr uint8_t AdpcmMarker = 0xAD;

bool signatureMatches(const uint8_t* data) {
    // Some writers spell "module" in lower case.
    static const char Signature[] = "extended module: ";
    for (size_t i = 0; i + 1 < sizeof Signature; ++i) {
        uint8_t c = data[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c - 'A' + 'a');
        if (c != static_cast<uint8_t>(Signature[i])) return false;
    }
    return true;
}

}  // namespace

bool extendedModuleComplete(const uint8_t* data, size_t size) {
    if (data == nullptr || size < FixedHeaderEnd || !signatureMatches(data)) return false;
    const uint32_t version = get16(data + 58);
    const uint64_t headerSize = get32(data + 60);
    const uint32_t orders = get16(data + 64);
    const uint32_t channels = get16(data + 68);
    const uint32_t patterns = get16(data + 70);
    const uint32_t instruments = get16(data + 72);
    if (orders == 0 || orders > MaxOrders || channels == 0 || channels > MaxChannels || patterns > MaxPatterns ||
        instruments > MaxInstruments)
        return false;
    // The header size counts from offset 60 and covers at least the fixed fields.
    if (headerSize < FixedHeaderEnd - 60) return false;
    uint64_t pos = 60 + headerSize;
    if (pos > size) return false;
    // Older versions store instruments before patterns in another layout; the header is all we check.
    if (version != 0x0104) return true;

    for (uint32_t i = 0; i < patterns; ++i) {
        if (pos + PatternHeaderMinimum > size) return false;
        const uint8_t* p = data + pos;
        const uint64_t headerLength = get32(p);
        const uint64_t packedSize = get16(p + 7);
        if (headerLength < PatternHeaderMinimum) return false;
        pos += headerLength + packedSize;
        if (pos > size) return false;
    }

    for (uint32_t i = 0; i < instruments; ++i) {
        if (pos + InstrumentHeaderMinimum > size) return false;
        const uint8_t* p = data + pos;
        const uint64_t declaredSize = get32(p);
        const uint32_t samples = get16(p + 27);
        uint64_t sampleHeaderSize = SampleHeaderStandard;
        if (samples > 0) {
            if (pos + InstrumentHeaderMinimum + 4 > size) return false;
            sampleHeaderSize = get32(p + InstrumentHeaderMinimum);
            // Writers that leave the field empty use the standard header.
            if (sampleHeaderSize == 0) sampleHeaderSize = SampleHeaderStandard;
        }
        // A header shorter than its own sample count is taken at that minimum, the lenient reading.
        pos += declaredSize < InstrumentHeaderMinimum ? InstrumentHeaderMinimum : declaredSize;
        if (pos > size) return false;

        const uint64_t headersStart = pos;
        pos += static_cast<uint64_t>(samples) * sampleHeaderSize;
        if (pos > size) return false;
        if (samples > 0 && sampleHeaderSize < 4) return false;
        for (uint32_t s = 0; s < samples; ++s) {
            const uint8_t* header = data + headersStart + static_cast<uint64_t>(s) * sampleHeaderSize;
            // The length sits in the first four bytes; the ADPCM marker at byte 17 when the header
            // is long enough to hold it.
            const uint64_t length = get32(header);
            const bool adpcm = sampleHeaderSize > 17 && header[17] == AdpcmMarker;
            pos += adpcm ? 16 + (length + 1) / 2 : length;
            if (pos > size) return false;
        }
    }
    return true;
}

std::string extendedModuleSpeedProblem(const uint8_t* data, size_t size, const char* name) {
    if (data == nullptr || size < FixedHeaderEnd) return "";
    const uint32_t ticks = get16(data + 76);
    const uint32_t bpm = get16(data + 78);
    char line[512] = "";
    if (ticks < MinTicksPerRow || ticks > MaxTicksPerRow) {
        std::snprintf(line, sizeof line,
                      "%s sets %u ticks per row (header offset 76), outside the %u to %u a module may set", name,
                      ticks, MinTicksPerRow, MaxTicksPerRow);
    } else if (bpm < MinBeatsPerMinute || bpm > MaxBeatsPerMinute) {
        std::snprintf(line, sizeof line, "%s sets %u bpm (header offset 78), outside the %u to %u a module may set",
                      name, bpm, MinBeatsPerMinute, MaxBeatsPerMinute);
    }
    return line;
}

}  // namespace platform::kit
