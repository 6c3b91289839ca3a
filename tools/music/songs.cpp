// The two songs. 16 rows make a bar of four beats (speed 6: a row is a sixteenth note), 4 bars a
// pattern, one pattern per order. Each order is written as what the picture does over it.
#include <array>

#include "arranger.h"
#include "assets/content.h"
#include "composer.h"

namespace music {
namespace {

// The orders where the scenes change (scene changes, fades, the figure, the logo) by name: each
// section below is written for what the picture does over its orders.
using namespace content::first;
using namespace content::second;

// Mix: how loud each channel plays a full velocity, the pitched ones times `trim` percent, and
// where the channels that share an instrument move their notes: the two pad voices apart, the
// echo to the side away from the lead. Everything else sits where its instrument does (hats
// right, crash and harp left). The drums keep their levels: below full volume, so that every
// stroke's velocity is heard as written.
void setUpChannels(Song& s, int trim) {
    s.level = {};
    s.level[chBass] = 64;
    s.level[chPadA] = s.level[chPadB] = 56;
    s.level[chChord] = 58;
    s.level[chArp] = 64;
    s.level[chLead] = 46;
    s.level[chEcho] = 46;
    s.level[chBell] = 60;
    for (int& level : s.level) level = level * trim / 100;
    s.level[chKick] = 64;
    s.level[chSnare] = 64;
    s.level[chClap] = 60;
    s.level[chHats] = 42;
    s.level[chBreak] = 64;
    s.level[chFx] = 64;
    s.level[chControl] = 64;
    s.pan.fill(-1);
    s.pan[chPadA] = 72;
    s.pan[chPadB] = 184;
    s.pan[chEcho] = 196;
}

// Held notes of the saw lead and the flute sing with a vibrato; their slides take two rows.
constexpr Phrasing LeadPhrasing{.vibrato = 0x62, .vibratoAfter = 4, .slideRows = 2};
constexpr Phrasing FlutePhrasing{.vibrato = 0x52, .vibratoAfter = 3, .slideRows = 2};

// Four bars of the same drum text from the start of `order`.
void eachBar(Song& s, int order, int channel, const char* text, Hit (*hit)(char), int firstBar = 0,
             int lastBar = 3) {
    for (int bar = firstBar; bar <= lastBar; ++bar) drums(s, at(order, bar * 16), channel, text, hit);
}

// The crash is struck softer than written: its attack is the steepest sound of the kit.
void crash(Song& s, int row, int velocity) { play(s, row, chFx, Voice::crash, note("C-4"), velocity * 5 / 8); }

// ---- module 1: A minor, 125 BPM -----------------------------------------------------------------

struct FirstChords {
    Chord am7 = chord("A-1", {"G-3", "C-4"}, "A-4", Minor7, {"A-4", "C-5", "E-5", "B-5"});
    Chord fmaj7 = chord("F-1", {"A-3", "E-4"}, "F-4", Major7, {"F-4", "A-4", "C-5", "E-5"});
    Chord dm9 = chord("D-2", {"C-4", "F-4"}, "D-4", Minor7, {"F-4", "A-4", "C-5", "E-5"});
    Chord esus = chord("E-1", {"A-3", "B-3"}, "E-4", Sus4, {"E-4", "A-4", "B-4", "E-5"});
    Chord e7 = chord("E-1", {"G#3", "D-4"}, "E-4", Seventh, {"E-4", "G#4", "B-4", "D-5"});
    Chord am = chord("A-1", {"C-4", "E-4"}, "A-4", Minor, {"A-4", "C-5", "E-5", "A-5"});
    Chord f = chord("F-1", {"A-3", "C-4"}, "F-4", Major, {"F-4", "A-4", "C-5", "F-5"});
    Chord c = chord("C-2", {"G-3", "E-4"}, "C-5", Major, {"G-4", "C-5", "E-5", "G-5"});
    Chord g = chord("G-1", {"B-3", "D-4"}, "G-4", Major, {"G-4", "B-4", "D-5", "G-5"});
};

constexpr const char* ArpUpDown = "0123 4321 0123 4321";
constexpr const char* ArpEighths = "0.1. 2.3. 4.3. 2.1.";
constexpr const char* ArpWide = "0213 2435 4321 3210";

// Orders 0-1: the caption fades in and out. Order 0: strings swell in over a walking bass, the
// Rhodes' chord shimmers, a harp arpeggio and a bell line answer each other; order 1: the lead's
// first phrase over suspended harmony, the kit coming in under a noise sweep.
void firstOpening(Song& s, const FirstChords& k) {
    padChord(s, at(CaptionIn, 0), k.am7, 14);
    slide(s, chPadA, at(CaptionIn, 1), at(CaptionIn, 24), 14, 46);
    slide(s, chPadB, at(CaptionIn, 1), at(CaptionIn, 24), 14, 46);
    padChord(s, at(CaptionIn, 32), k.fmaj7, 46);
    melody(s, at(CaptionIn, 0), chBass, Voice::bass,
           "a-1 ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... | "
           "A-1 ... ... ... ... ... ... ... ... ... ... ... g-1 ... ... ... | "
           "F-1 ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... | "
           "F-1 ... ... ... ... ... ... ... a-1 ... ... ... c-2 ... ... ...", 40);
    chordStabs(s, at(CaptionIn, 16), k.am7, "x...............", 24);
    chordStabs(s, at(CaptionIn, 32), k.fmaj7, "x............... x...............", 26);
    arpeggio(s, at(CaptionIn, 16), chArp, Voice::harp, k.am7, ArpEighths, 26);
    arpeggio(s, at(CaptionIn, 32), chArp, Voice::harp, k.fmaj7, ArpEighths, 28);
    arpeggio(s, at(CaptionIn, 48), chArp, Voice::harp, k.fmaj7, ArpEighths, 28);
    melody(s, at(CaptionIn, 40), chBell, Voice::bell, "E-5 ... ... ... ... ... D-5 ... C-5 ... ... ... ... ... ... ... "
                                              "B-4 ... ... ... ... ... ... ... ... ... ... ... C-5 ... ... ...", 30);
    drums(s, at(CaptionIn, 32), chHats, "d... d... d... d... d.d. d.d. d.d. d.dd", hatHit);

    padChord(s, at(CaptionOut, 0), k.dm9, 46);
    padChord(s, at(CaptionOut, 32), k.esus, 48);
    padChord(s, at(CaptionOut, 48), k.e7, 50);
    melody(s, at(CaptionOut, 0), chBass, Voice::bass,
           "D-2 ... ... ... ... ... ... ... a-1 ... ... ... ... ... c-2 ... | "
           "D-2 ... ... ... ... ... ... ... f-1 ... ... ... g-1 ... ... ... | "
           "E-1 ... ... ... ... ... ... ... b-1 ... ... ... ... ... e-1 ... | "
           "E-1 ... ... ... ... ... g#1 ... ... ... b-1 ... d-2 ... e-2 ...", 44);
    chordStabs(s, at(CaptionOut, 0), k.dm9, "x...............x...............", 26);
    chordStabs(s, at(CaptionOut, 32), k.esus, "x...............", 28);
    chordStabs(s, at(CaptionOut, 48), k.e7, "x.......x.......", 28);
    arpeggio(s, at(CaptionOut, 0), chArp, Voice::harp, k.dm9, ArpEighths, 22);
    arpeggio(s, at(CaptionOut, 16), chArp, Voice::harp, k.dm9, ArpEighths, 22);
    melody(s, at(CaptionOut, 0), chLead, Voice::lead,
           "D-5 ... ... ... ... ... E-5 ... F-5 ... ... ... ... ... ... ... | "
           "E-5 ... ... ... D-5 ... ... ... C-5 ... ... ... /D-5 ... ... ... | "
           "B-4 ... ... ... ... ... ... ... ... ... ... ... C-5 ... B-4 ... | "
           "G#4 ... ... ... ... ... ... ... ... ... ... ... === ... ... ...", 46, LeadPhrasing);
    drums(s, at(CaptionOut, 32), chKick, "o...o...o...o... x...x...x...x...", kickHit);
    drums(s, at(CaptionOut, 32), chHats, "d.c. d.c. d.c. d.c. dcdc dcdc dcdc dcOc", hatHit);
    sweep(s, at(CaptionOut, 40), at(CaptionOut, 63), "C-3", 3, 7, 38);
    drums(s, at(CaptionOut, 56), chSnare, "gogo xxXX", snareHit);
    echo(s, chBell, chEcho, at(CaptionIn, 0), at(CaptionIn, 63), 3, 45);
    echo(s, chLead, chEcho, at(CaptionOut, 0), at(CaptionOut, 63), 3, 55);
}

constexpr const char* FirstKick = "X...X...X...X...";
constexpr const char* FirstKickTurn = "X...X...X.x.X...";
constexpr const char* FirstSnare = "....X..g....X...";
constexpr const char* FirstClap = "....x.......x...";
constexpr const char* FirstHats = "dcCc dcCc dcCc dcOc";
// Under the answer the groove lifts: ghost notes on the snare, the open hat on the off-beats.
constexpr const char* FirstSnareLift = "....X..g.g..X..g";
constexpr const char* FirstHatsLift = "c.O. cdCd c.O. cdOd";

// Order 2: the title's hit on row 0, the groove and the lead's hook from there; order 3: the
// answer an octave of colour higher, the break under the kit and the harp on top.
void firstGroove(Song& s, const FirstChords& k) {
    const Chord* bars[] = {&k.am, &k.f, &k.c, &k.g};
    // One bass bar a chord: the root, its octave and a push, then passing notes into the next.
    static const char* const bass[2][4] = {
        {"A-1 ... ... a-1 ... ... A-2 ... ... a-1 ... ... G-1 ... ... ...",
         "F-1 ... ... f-1 ... ... F-2 ... ... f-1 ... ... A-1 ... b-1 ...",
         "C-2 ... ... c-2 ... ... C-3 ... ... c-2 ... ... B-1 ... a-1 ...",
         "G-1 ... ... g-1 ... ... G-2 ... ... g-1 ... ... B-1 ... g#1 ..."},
        {"A-1 ... a-2 ... A-1 ... ... a-1 ... ... E-2 ... G-2 ... g-1 ...",
         "F-1 ... f-2 ... F-1 ... ... f-1 ... ... C-2 ... A-1 ... b-1 ...",
         "C-2 ... c-3 ... C-2 ... ... c-2 ... ... G-1 ... B-1 ... a-1 ...",
         "G-1 ... g-2 ... G-1 ... ... g-1 ... ... D-2 ... A-1 ... g-1 ..."},
    };
    for (int order = TitleIn; order < PictureFade; ++order) {
        const bool lift = order == TitleIn + 1;
        crash(s, at(order, 0), order == TitleIn ? 60 : 46);
        for (int bar = 0; bar < 4; ++bar) {
            const int row = at(order, bar * 16);
            const Chord& c = *bars[bar];
            drums(s, row, chKick, bar == 3 ? FirstKickTurn : FirstKick, kickHit);
            drums(s, row, chSnare, lift ? FirstSnareLift : FirstSnare, snareHit);
            drums(s, row, chHats, lift ? FirstHatsLift : FirstHats, hatHit);
            melody(s, row, chBass, Voice::bass, bass[order - TitleIn][bar], 52);
            padChord(s, row, c, 38);
            chordStabs(s, row, c, "..x.....x.x.....", 30);
            if (lift) {
                drums(s, row, chClap, FirstClap, clapHit);
                arpeggio(s, row, chArp, Voice::harp, c, bar % 2 ? ArpWide : ArpUpDown, 22);
            }
        }
    }
    breakbeat(s, at(TitleIn + 1, 0), "0............... 0............... 0............... 0.......0...4.C.", 40);
    melody(s, at(TitleIn, 0), chLead, Voice::lead,
           "A-4 ... ... C-5 ... ... E-5 ... ... ... D-5 ... C-5 ... D-5 ... | "
           "C-5 ... ... ... /A-4 ... ... ... ... ... ... ... === ... G-4 ... | "
           "G-4 ... ... C-5 ... ... E-5 ... ... ... /G-5 ... F-5 ... E-5 ... | "
           "D-5 ... ... ... ... ... B-4 ... ... ... D-5 ... ... ... === ...", 54, LeadPhrasing);
    melody(s, at(TitleIn + 1, 0), chLead, Voice::lead,
           "E-5 ... ... G-5 ... ... A-5 ... ... ... G-5 ... E-5 ... G-5 ... | "
           "A-5 ... ... ... /C-6 ... ... ... B-5 ... /A-5 ... ... ... E-5 ... | "
           "F-5 ... ... A-5 ... ... C-6 ... ... ... B-5 ... A-5 ... G-5 ... | "
           "G-5 ... ... ... ... ... ... ... /B-5 ... ... ... ... ... === ...", 54, LeadPhrasing);
    drums(s, at(TitleIn, 60), chClap, "MmLL", tomHit);
    drums(s, at(TitleIn + 1, 56), chClap, "HhMm LlLL", tomHit);
    echo(s, chLead, chEcho, at(TitleIn, 0), at(TitleIn + 1, 63), 3, 55);
}

// Order 4: the groove thins out bar by bar while the picture fades to black; the lead comes down
// to the tonic and the strings hold A minor, faded so that the show's cut at order 5 takes a
// quiet chord that is still sounding.
void firstWindDown(Song& s, const FirstChords& k) {
    crash(s, at(PictureFade, 0), 44);
    drums(s, at(PictureFade, 0), chKick, "X...X...X...X... X...X...X...X...", kickHit);
    drums(s, at(PictureFade, 0), chSnare, FirstSnare, snareHit);
    drums(s, at(PictureFade, 0), chHats, "dcCc dcCc dcCc dcOc d.c. d.c. d.c. d.c. d... d... d... d...", hatHit);
    melody(s, at(PictureFade, 0), chBass, Voice::bass,
           "F-1 ... ... f-1 ... ... F-2 ... ... f-1 ... ... E-1 ... ... ... | "
           "G-1 ... ... g-1 ... ... G-2 ... ... g-1 ... ... B-1 ... g#1 ... | "
           "A-1 ... ... ... ... ... ... ... ... ... ... ... ... ... ... ...", 48);
    padChord(s, at(PictureFade, 0), k.f, 40);
    padChord(s, at(PictureFade, 16), k.g, 40);
    padChord(s, at(PictureFade, 32), k.am, 42);
    chordStabs(s, at(PictureFade, 0), k.f, "x.......x.......", 26);
    chordStabs(s, at(PictureFade, 16), k.g, "x.......x.......", 24);
    chordStabs(s, at(PictureFade, 32), k.am, "x...............................", 24);
    arpeggio(s, at(PictureFade, 0), chArp, Voice::harp, k.f, ArpEighths, 20);
    arpeggio(s, at(PictureFade, 16), chArp, Voice::harp, k.g, ArpEighths, 18);
    melody(s, at(PictureFade, 0), chLead, Voice::lead,
           "C-5 ... ... A-4 ... ... C-5 ... ... ... D-5 ... E-5 ... ... ... | "
           "D-5 ... ... ... B-4 ... ... ... G-4 ... ... ... /B-4 ... ... ... | "
           "A-4 ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... | "
           "~~~ ~~~ ~~~ ~~~ ~~~ ~~~ ~~~ ~~~ ~~~ ~~~ ~~~ ~~~ ~~~ ~~~ ~~~ ~~~", 50, LeadPhrasing);
    echo(s, chLead, chEcho, at(PictureFade, 0), at(PictureFade, 60), 3, 55);
    // The fade follows the picture's, about 6 dB every 8 rows, down to a level where the strings
    // are still heard but stay below -40 dBFS.
    globalSlide(s, at(PictureFade, 16), at(PictureFade, 32), 64, 32);
    globalSlide(s, at(PictureFade, 33), at(PictureFade, 48), 32, 12);
    globalSlide(s, at(PictureFade, 49), at(PictureFade, 63), 12, 2);
    slide(s, chPadA, at(PictureFade, 48), at(PictureFade, 63), 42, 8);
    slide(s, chPadB, at(PictureFade, 48), at(PictureFade, 63), 42, 8);
    release(s, at(PictureFade, 48), chBass);
}

// Order 5: the show cuts module 1 as the order begins; for whoever plays the module on its own,
// the strings let go and a bell tail follows.
void firstTail(Song& s) {
    padRelease(s, at(LensEnd, 6));
    release(s, at(LensEnd, 6), chLead);
    release(s, at(LensEnd, 6), chChord);
    setGlobalVolume(s, at(LensEnd, 8), 34);
    globalSlide(s, at(LensEnd, 9), at(LensEnd, 63), 34, 10);
    melody(s, at(LensEnd, 8), chBell, Voice::bell, "A-5 ... ... ... ... ... E-5 ... ... ... ... ... C-5 ... ... ... "
                                             "... ... ... ... ... ... ... ... A-4", 34);
    echo(s, chBell, chEcho, at(LensEnd, 8), at(LensEnd, 63), 3, 45);
}

// ---- module 2: D minor, 130 BPM -----------------------------------------------------------------

struct SecondChords {
    Chord dm = chord("D-2", {"A-3", "F-4"}, "D-4", Minor, {"A-4", "D-5", "F-5", "A-5"});
    Chord bb = chord("A#1", {"D-4", "F-4"}, "A#3", Major, {"A#4", "D-5", "F-5", "A#5"});
    Chord bbmaj7 = chord("A#1", {"A-3", "D-4"}, "A#3", Major7, {"A#4", "D-5", "F-5", "A-5"});
    Chord f = chord("F-2", {"A-3", "C-4"}, "F-4", Major, {"A-4", "C-5", "F-5", "A-5"});
    Chord c = chord("C-2", {"G-3", "E-4"}, "C-4", Major, {"G-4", "C-5", "E-5", "G-5"});
    Chord gm = chord("G-1", {"A#3", "D-4"}, "G-4", Minor, {"G-4", "A#4", "D-5", "G-5"});
    Chord eb = chord("D#2", {"G-3", "A#3"}, "D#4", Major, {"G-4", "A#4", "D#5", "G-5"});
    Chord a = chord("A-1", {"C#4", "E-4"}, "A-3", Major, {"A-4", "C#5", "E-5", "A-5"});
    Chord a7 = chord("A-1", {"C#4", "G-4"}, "A-3", Seventh, {"A-4", "C#5", "E-5", "G-5"});
    Chord asus = chord("A-1", {"D-4", "E-4"}, "A-3", Sus4, {"A-4", "D-5", "E-5", "A-5"});
    Chord dmaj = chord("D-2", {"F#3", "A-3"}, "D-4", Major, {"A-4", "D-5", "F#5", "A-5"});
};

constexpr const char* Kick4 = "X...X...X...X...";
constexpr const char* Snare24 = "....X.......X...";
constexpr const char* SnareGhost = "....X..g.g..X..g";
constexpr const char* Clap24 = "....x.......x...";
constexpr const char* Hats16 = "cdCd cdCd cdCd cdOd";
constexpr const char* HatsOpen = "c.O. c.O. c.O. c.O.";
constexpr const char* Hats8 = "d.c. d.c. d.c. d.c.";
constexpr const char* Stabs = "..x.....x.x.....";

// The bass of the credits and the flute: each bar the root with its octave and a push, and
// passing notes that walk into the next bar's root.
constexpr const char* BassCredits[2][4] = {
    {"D-2 ... ... d-2 ... ... D-3 ... ... d-2 ... ... C-2 ... ... ...",   // Dm, down to Bb
     "A#1 ... ... a#1 ... ... A#2 ... ... a#1 ... ... C-2 ... e-2 ...",   // Bb, up to F
     "F-2 ... ... f-2 ... ... F-1 ... ... f-1 ... ... A-1 ... a#1 ...",   // F, up to C
     "C-2 ... ... c-2 ... ... C-3 ... ... c-2 ... ... E-2 ... c#2 ..."},  // C, into D
    {"G-1 ... ... g-1 ... ... G-2 ... ... g-1 ... ... A-1 ... ... ...",   // Gm, up to Bb
     "A#1 ... ... a#1 ... ... A#2 ... ... a#1 ... ... A-1 ... a#1 ...",   // Bb, up to C
     "C-2 ... ... c-2 ... ... C-3 ... ... c-2 ... ... B-1 ... a#1 ...",   // C, down to A
     "A-1 ... ... a-1 ... ... A-2 ... ... a-1 ... ... G-1 ... c#2 ..."},  // A, into D or G
};

// Four chords, one a bar, each with its bass line, pads, chord stabs and arpeggio.
void harmony(Song& s, int order, std::array<const Chord*, 4> chords, const char* const* bass, int bassVelocity,
             int padVelocity, const char* stabs, const char* arp, int arpVelocity, Voice arpVoice = Voice::harp) {
    for (int bar = 0; bar < 4; ++bar) {
        const int row = at(order, bar * 16);
        const Chord& c = *chords[static_cast<size_t>(bar)];
        if (bass) melody(s, row, chBass, Voice::bass, bass[bar], bassVelocity);
        padChord(s, row, c, padVelocity);
        if (stabs) chordStabs(s, row, c, stabs, 36);
        if (arp) arpeggio(s, row, chArp, arpVoice, c, arp, arpVelocity);
    }
}

// Order 0: a noise sweep into the hit at row 16 (the water has risen), then a slow build.
void secondRise(Song& s, const SecondChords& k) {
    sweep(s, at(Rise, 0), at(Rise, 15), "C-3", 4, 10, 42);
    padChord(s, at(Rise, 0), k.asus, 12);
    slide(s, chPadA, at(Rise, 1), at(Rise, 15), 12, 44);
    slide(s, chPadB, at(Rise, 1), at(Rise, 15), 12, 44);
    drums(s, at(Rise, 8), chSnare, "gooxxxXX", snareHit);

    crash(s, at(Rise, 16), 62);
    drums(s, at(Rise, 16), chKick, "X", kickHit);
    padChord(s, at(Rise, 16), k.dm, 44);
    chordStabs(s, at(Rise, 16), k.dm, "x...............", 26);
    melody(s, at(Rise, 16), chBass, Voice::bass,
           "D-2 ... ... ... ... ... ... ... ... ... ... ... c-2 ... ... ... | "
           "A#1 ... ... ... ... ... ... ... a#1 ... ... ... a-1 ... ... ... | "
           "C-2 ... ... ... ... ... ... ... C-2 ... ... ... e-2 ... c#2 ...", 52);
    melody(s, at(Rise, 16), chBell, Voice::bell, "D-5 ... ... ... ... ... A-4 ... ... ... F-5 ... ... ... ... ... "
                                              "D-5 ... ... ... ... ... C-5 ... A-4 ... ... ... ... ... ... ... "
                                              "C-5 ... ... ... ... ... ... ... E-5 ... ... ... G-5 ... ... ...", 34);
    padChord(s, at(Rise, 32), k.bbmaj7, 44);
    chordStabs(s, at(Rise, 32), k.bbmaj7, "x.......x.......", 26);
    arpeggio(s, at(Rise, 32), chArp, Voice::harp, k.bbmaj7, ArpEighths, 26);
    drums(s, at(Rise, 32), chHats, "d.d. d.d. d.d. d.d. d.c. d.c. d.c. d.c.", hatHit);
    padChord(s, at(Rise, 48), k.c, 44);
    chordStabs(s, at(Rise, 48), k.c, "x.......x.......", 28);
    arpeggio(s, at(Rise, 48), chArp, Voice::harp, k.c, ArpUpDown, 26);
    drums(s, at(Rise, 48), chKick, "x...x...x...x...", kickHit);
    drums(s, at(Rise, 60), chSnare, "oxxX", snareHit);
    echo(s, chBell, chEcho, at(Rise, 16), at(Rise, 63), 3, 40);
}

// Orders 1-3: the credits groove, one lead phrase per credit.
void secondCredits(Song& s, const SecondChords& k) {
    static const char* const phrases[CreditPairs] = {
        "D-5 ... ... F-5 ... ... A-5 ... ... ... G-5 ... F-5 ... E-5 ... | "
        "F-5 ... ... ... ... ... D-5 ... ... ... ... ... ... ... === ... | "
        "C-5 ... ... F-5 ... ... A-5 ... ... ... C-6 ... A-5 ... G-5 ... | "
        "G-5 ... ... ... ... ... ... ... ... ... ... ... /E-5 ... ... ...",
        "D-5 ... ... F-5 ... ... A-5 ... ... ... G-5 ... F-5 ... E-5 ... | "
        "F-5 ... ... ... ... ... D-5 ... ... ... ... ... ... ... === ... | "
        "C-5 ... ... F-5 ... ... A-5 ... ... ... D-6 ... C-6 ... A-5 ... | "
        "C-6 ... ... ... ... ... ... ... /G-5 ... ... ... E-5 ... ... ...",
        "D-6 ... ... ... ... ... C-6 ... A#5 ... ... ... A-5 ... G-5 ... | "
        "F-5 ... ... ... ... ... G-5 ... /A-5 ... ... ... ... ... D-5 ... | "
        "E-5 ... ... G-5 ... ... C-6 ... ... ... ... ... /A#5 ... ... ... | "
        "A-5 ... ... ... ... ... ... ... ... ... ... ... === ... ... ...",
    };
    for (int order = FirstCredit; order < WaterAlone; ++order) {
        crash(s, at(order, 0), order == FirstCredit ? 50 : 40);
        eachBar(s, order, chKick, Kick4, kickHit);
        eachBar(s, order, chSnare, SnareGhost, snareHit);
        eachBar(s, order, chClap, Clap24, clapHit);
        eachBar(s, order, chHats, Hats16, hatHit);
        if (order < FirstCredit + 2) {
            harmony(s, order, {&k.dm, &k.bb, &k.f, &k.c}, BassCredits[0], 50, 38, Stabs, ArpUpDown, 24);
        } else {
            harmony(s, order, {&k.gm, &k.bb, &k.c, &k.a}, BassCredits[1], 50, 38, Stabs, ArpUpDown, 24);
        }
        melody(s, at(order, 0), chLead, Voice::lead, phrases[order - FirstCredit], 54, LeadPhrasing);
    }
    drums(s, at(FirstCredit + 2, 56), chClap, "HhMm", tomHit);
    drums(s, at(FirstCredit + 2, 60), chSnare, "xxXX", snareHit);
    echo(s, chLead, chEcho, at(FirstCredit, 0), at(FirstCredit + 2, 63), 3, 55);
}

// Order 4: the water alone, a breakdown on the break, cut up differently each bar; order 5:
// everything sinks while the picture fades.
void secondBreakdown(Song& s, const SecondChords& k) {
    crash(s, at(WaterAlone, 0), 40);
    static const char* const bass[4] = {
        "A#1 ... ... ... ... ... ... ... ... ... a#1 ... ... ... b-1 ...",
        "C-2 ... ... ... ... ... ... ... ... ... c-2 ... ... ... c#2 ...",
        "D-2 ... ... ... ... ... ... ... ... ... d-2 ... ... ... a-1 ...",
        "D-2 ... ... ... ... ... ... ... f-2 ... ... ... d-2 ... c-2 ...",
    };
    harmony(s, WaterAlone, {&k.bbmaj7, &k.c, &k.dm, &k.dm}, bass, 46, 42, nullptr, ArpEighths, 24, Voice::bell);
    breakbeat(s, at(WaterAlone, 0), "0............... 0.......0...4... 0.......8.8.C.C. 0...4...0...C.E.", 44);
    eachBar(s, WaterAlone, chHats, "d.d. d.d. d.d. d.d.", hatHit, 2, 3);
    melody(s, at(WaterAlone, 0), chBell, Voice::bell,
           "F-5 ... ... ... ... ... ... ... D-5 ... ... ... A-4 ... ... ... | "
           "E-5 ... ... ... ... ... ... ... G-5 ... ... ... ... ... ... ... | "
           "A-5 ... ... ... ... ... ... ... ... ... ... ... F-5 ... ... ... | "
           "D-5 ... ... ... ... ... E-5 ... F-5 ... ... ... E-5 ... ... ...", 36);

    static const char* const sink[4] = {
        "A#1 ... ... ... ... ... ... ... ... ... ... ... a-1 ... ... ...",
        "G-1 ... ... ... ... ... ... ... ... ... ... ... ... ... ... ...",
        "A-1 ... ... ... ... ... ... ... ... ... ... ... ... ... ... ...",
        "A-1 ... ... ... ... ... ... ... ... ... ... ... === ... ... ...",
    };
    harmony(s, WaterFade, {&k.bb, &k.gm, &k.asus, &k.a}, sink, 44, 40, nullptr, nullptr, 0);
    breakbeat(s, at(WaterFade, 0), "0............... 0.......0.......", 36);
    breakbeat(s, at(WaterFade, 32), "=", 0);
    arpeggio(s, at(WaterFade, 0), chArp, Voice::bell, k.bb, ArpEighths, 22);
    arpeggio(s, at(WaterFade, 16), chArp, Voice::bell, k.gm, ArpEighths, 20);
    melody(s, at(WaterFade, 32), chBell, Voice::bell, "E-5 ... ... ... ... ... ... ... D-5 ... ... ... ... ... ... ... "
                                              "C#5 ... ... ... ... ... ... ... ... ... ... ... ... ... ... ...", 32);
    globalSlide(s, at(WaterFade, 0), at(WaterFade, 63), 64, 26);
    padRelease(s, at(WaterFade, 60));
    echo(s, chBell, chEcho, at(WaterAlone, 0), at(WaterFade, 63), 6, 40);
}

// Order 6: the tunnel fades in over a build-up; order 7: full drive, the chord stabbed on the
// off-beats and the break under the kit.
void secondTunnel(Song& s, const SecondChords& k) {
    setGlobalVolume(s, at(TunnelIn, 0), 64);
    harmony(s, TunnelIn, {&k.dm, &k.dm, &k.bb, &k.c}, nullptr, 0, 26, nullptr, nullptr, 0);
    slide(s, chPadA, at(TunnelIn, 1), at(TunnelIn, 63), 26, 40);
    slide(s, chPadB, at(TunnelIn, 1), at(TunnelIn, 63), 26, 40);
    drums(s, at(TunnelIn, 0), chKick, "o...o...o...o... x...x...x...x... x...x...x...x... X...X...X...X...", kickHit);
    melody(s, at(TunnelIn, 0), chBass, Voice::bass,
           "D-2 ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... | "
           "... ... D-3 ... ... ... d-2 ... ... ... D-3 ... ... ... c-2 ... | "
           "A#1 ... A#2 ... ... ... a#1 ... ... ... A#2 ... ... ... a#1 ... | "
           "C-2 ... c-3 ... C-2 ... c-3 ... C-2 ... c-3 ... E-2 ... c#2 ...", 46);
    drums(s, at(TunnelIn, 16), chHats, "d.d. d.d. d.d. d.d. dcdc dcdc dcdc dcdc dcdc dcdc dcdc dcOc", hatHit);
    drums(s, at(TunnelIn, 32), chSnare, "....x.......x... o.o.x.x.xxxxXXXX", snareHit);
    const Chord* build[] = {&k.dm, &k.dm, &k.bb, &k.c};
    for (int bar = 0; bar < 4; ++bar) {
        arpeggio(s, at(TunnelIn, bar * 16), chArp, Voice::bell, *build[bar], ArpUpDown, 18 + 4 * bar);
    }
    sweep(s, at(TunnelIn, 32), at(TunnelIn, 63), "C-3", 2, 7, 38);

    crash(s, at(TunnelIn + 1, 0), 60);
    eachBar(s, TunnelIn + 1, chKick, Kick4, kickHit);
    eachBar(s, TunnelIn + 1, chSnare, Snare24, snareHit, 0, 2);
    eachBar(s, TunnelIn + 1, chClap, Clap24, clapHit, 0, 2);
    drums(s, at(TunnelIn + 1, 48), chSnare, "....X...", snareHit);
    drums(s, at(TunnelIn + 1, 56), chClap, "HhMm", tomHit);
    drums(s, at(TunnelIn + 1, 60), chSnare, "X.xx", snareHit);
    eachBar(s, TunnelIn + 1, chHats, HatsOpen, hatHit);
    static const char* const drive[4] = {
        "D-2 ... d-3 D-2 ... d-2 D-3 ... D-2 ... d-3 D-2 ... d-2 C-2 ...",
        "A#1 ... a#2 A#1 ... a#1 A#2 ... A#1 ... a#2 A#1 ... a#1 C-2 ...",
        "F-2 ... f-3 F-2 ... f-2 F-3 ... F-2 ... f-3 F-2 ... f-2 E-2 ...",
        "C-2 ... c-3 C-2 ... c-2 C-3 ... C-2 ... c-3 C-2 ... E-2 f#2 ...",
    };
    harmony(s, TunnelIn + 1, {&k.dm, &k.bb, &k.f, &k.c}, drive, 50, 38, "..X...X...X..X..", ArpUpDown, 22,
            Voice::bell);
    breakbeat(s, at(TunnelIn + 1, 0), "0............... 0............... 0.......0...4... 0.......", 34);
    breakbeat(s, at(TunnelIn + 1, 56), "=", 0);
}

// Orders 8-9: tension while the shadow rises: half time, the break at half speed cut into its
// beats; the drums build again in 9.
void secondShadow(Song& s, const SecondChords& k) {
    eachBar(s, ShadowRise, chKick, "X.........X.....", kickHit);
    eachBar(s, ShadowRise, chSnare, "........X.......", snareHit);
    eachBar(s, ShadowRise, chHats, Hats8, hatHit);
    breakbeat(s, at(ShadowRise, 0), "0...0...4...4... 0...0...4...C... 0...0...4...4... 0...8...4...C.E.", 30);
    static const char* const pulse[4] = {
        "G-1 ... ... ... ... ... ... ... g-1 ... ... ... ... ... f-1 ...",
        "D#2 ... ... ... ... ... ... ... d#2 ... ... ... ... ... d-2 ...",
        "A#1 ... ... ... ... ... ... ... a#1 ... ... ... ... ... g#1 ...",
        "A-1 ... ... ... ... ... ... ... a-1 ... ... ... g-1 ... ... ...",
    };
    harmony(s, ShadowRise, {&k.gm, &k.eb, &k.bb, &k.a}, pulse, 48, 40, "x.......x.......", "0123 0123 0123 0123", 20,
            Voice::bell);
    melody(s, at(ShadowRise, 0), chLead, Voice::lead,
           "D-5 ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... | "
           "D#5 ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... | "
           "F-5 ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... | "
           "E-5 ... ... ... ... ... ... ... /G-5 ... ... ... ... ... ... ...", 46, LeadPhrasing);

    crash(s, at(ShadowRise + 1, 0), 54);
    eachBar(s, ShadowRise + 1, chKick, Kick4, kickHit);
    eachBar(s, ShadowRise + 1, chSnare, Snare24, snareHit, 0, 2);
    eachBar(s, ShadowRise + 1, chClap, Clap24, clapHit, 0, 2);
    drums(s, at(ShadowRise + 1, 48), chSnare, "....X...xxxxXXXX", snareHit);
    eachBar(s, ShadowRise + 1, chHats, Hats16, hatHit);
    static const char* const drive[4] = {
        "G-1 ... g-2 G-1 ... g-1 G-2 ... G-1 ... g-2 G-1 ... g-1 F-1 ...",
        "D#2 ... d#3 D#2 ... d#2 D#3 ... D#2 ... d#3 D#2 ... d#2 D-2 ...",
        "A#1 ... a#2 A#1 ... a#1 A#2 ... A#1 ... a#2 A#1 ... a#1 G#1 ...",
        "A-1 ... a-2 A-1 ... a-1 A-2 ... A-1 ... a-2 A-1 ... G-1 c#2 ...",
    };
    harmony(s, ShadowRise + 1, {&k.gm, &k.eb, &k.bb, &k.a}, drive, 50, 42, Stabs, "4567 6545 4567 6545", 20,
            Voice::bell);
    melody(s, at(ShadowRise + 1, 0), chLead, Voice::lead,
           "G-5 ... ... ... ... ... ... ... A#5 ... ... ... ... ... ... ... | "
           "A#5 ... ... ... ... ... ... ... /G-5 ... ... ... ... ... ... ... | "
           "D-6 ... ... ... ... ... ... ... F-6 ... ... ... ... ... ... ... | "
           "E-6 ... ... ... ... ... ... ... /C#6 ... ... ... ... ... === ...", 48, LeadPhrasing);
    sweep(s, at(ShadowRise + 1, 32), at(ShadowRise + 1, 63), "C-3", 3, 10, 38);
    echo(s, chLead, chEcho, at(ShadowRise, 0), at(ShadowRise + 1, 63), 3, 55);
}

// Orders 10-12: the figure rises and the flute enters; its melody over the groove.
void secondFlute(Song& s, const SecondChords& k) {
    static const char* const phrases[Finale - FigureRise + 1] = {
        "D-5 ... ... ... ... ... E-5 ... F-5 ... ... ... ... ... A-5 ... | "
        "A-5 ... ... ... ... ... G-5 ... F-5 ... ... ... D-5 ... ... ... | "
        "C-5 ... ... ... ... ... F-5 ... A-5 ... ... ... C-6 ... ... ... | "
        "C-6 ... ... ... ... ... ... ... /G-5 ... ... ... E-5 ... ... ...",
        "D-6 ... ... ... C-6 ... A-5 ... G-5 ... A-5 ... F-5 ... ... ... | "
        "F-5 ... ... ... G-5 ... A-5 ... A#5 ... ... ... ... ... /A-5 ... | "
        "A-5 ... ... ... ... ... G-5 ... F-5 ... ... E-5 F-5 ... ... ... | "
        "E-5 ... ... ... ... ... ... ... C-5 ... ... ... ... ... E-5 ...",
        "G-5 ... ... ... ... ... A-5 ... A#5 ... ... ... ... ... D-6 ... | "
        "D-6 ... ... ... ... ... C-6 ... A#5 ... A-5 ... A#5 ... ... ... | "
        "C-6 ... ... ... ... ... D-6 ... E-6 ... ... ... ... ... /G-6 ... | "
        "E-6 ... ... ... ... ... ... ... C#6 ... E-6 ... A-5 ... ... ...",
    };
    for (int order = FigureRise; order <= Finale; ++order) {
        if (order == FigureRise) crash(s, at(order, 0), 56);
        eachBar(s, order, chKick, Kick4, kickHit);
        eachBar(s, order, chSnare, order == FigureRise ? Snare24 : SnareGhost, snareHit);
        eachBar(s, order, chHats, order == FigureRise ? Hats8 : Hats16, hatHit);
        if (order > FigureRise) eachBar(s, order, chClap, Clap24, clapHit);
        if (order < Finale) {
            harmony(s, order, {&k.dm, &k.bb, &k.f, &k.c}, BassCredits[0], 50, 38, Stabs, ArpEighths, 22);
        } else {
            harmony(s, order, {&k.gm, &k.bb, &k.c, &k.a}, BassCredits[1], 50, 38, Stabs, ArpUpDown, 22);
        }
        melody(s, at(order, 0), chLead, Voice::flute, phrases[order - FigureRise], 58, FlutePhrasing);
    }
    breakbeat(s, at(Finale, 0), "0............... 0............... 0............... 0.......", 30);
    breakbeat(s, at(Finale, 56), "=", 0);
    drums(s, at(Finale, 56), chClap, "H.HhM.Mm", tomHit);
    drums(s, at(Finale, 62), chClap, "LL", tomHit);
    sweep(s, at(Finale, 48), at(Finale, 63), "C-3", 4, 10, 38);
    echo(s, chLead, chEcho, at(FigureRise, 0), at(Finale, 63), 3, 55);
}

// Order 13: the climax while the logo appears, then the cadence: Bb, G minor, the dominant A7,
// and the tonic chord (D major) struck on bar 3, two bars before the scene ends. It rings on,
// nothing else struck, so the show's stop one second into order 14 fades a held chord.
void secondFinale(Song& s, const SecondChords& k) {
    crash(s, at(LogoFade, 0), 64);
    drums(s, at(LogoFade, 0), chKick, "X...X...X...X... X...X...X...X.x.", kickHit);
    drums(s, at(LogoFade, 0), chSnare, "....X..g....X... ....X..g..x.XxXX", snareHit);
    drums(s, at(LogoFade, 0), chClap, "....x.......x... ....x.......", clapHit);
    drums(s, at(LogoFade, 0), chHats, "cdCd cdCd cdCd cdOd cdCd cdCd cdCd cdOd", hatHit);
    melody(s, at(LogoFade, 0), chBass, Voice::bass,
           "A#1 ... a#2 A#1 ... a#1 A#2 ... A#1 ... a#2 A#1 ... a#1 A-1 ... | "
           "G-1 ... g-2 G-1 ... g-1 G-2 ... A-1 ... a-2 A-1 ... G-1 c#2 ...", 50);
    padChord(s, at(LogoFade, 0), k.bb, 42);
    padChord(s, at(LogoFade, 16), k.gm, 42);
    padChord(s, at(LogoFade, 24), k.a7, 44);
    chordStabs(s, at(LogoFade, 0), k.bb, "..X.....X.X.....", 30);
    chordStabs(s, at(LogoFade, 16), k.gm, "..X.....", 30);
    chordStabs(s, at(LogoFade, 24), k.a7, "X.X.....", 30);
    arpeggio(s, at(LogoFade, 0), chArp, Voice::harp, k.bb, "4567 6545 4567 6545", 22);
    arpeggio(s, at(LogoFade, 16), chArp, Voice::harp, k.gm, "4567 6545", 22);
    arpeggio(s, at(LogoFade, 24), chArp, Voice::harp, k.a7, "4567 6545", 24);
    melody(s, at(LogoFade, 0), chLead, Voice::flute,
           "F-6 ... ... ... ... ... ... ... D-6 ... ... ... F-6 ... ... ... | "
           "G-6 ... ... ... ... ... E-6 ... C#6 ... ... ... E-6 ... /C#6 ... | "
           "D-6 ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... | "
           "~~~ ~~~ ~~~ ~~~ ~~~ ~~~ ~~~ ~~~ ... ... ... ... ... ... ... ...", 58, FlutePhrasing);
    sweep(s, at(LogoFade, 16), at(LogoFade, 31), "C-3", 4, 10, 38);
    echo(s, chLead, chEcho, at(LogoFade, 0), at(LogoFade, 28), 3, 55);

    // The tonic, struck together; the echo lets go of the dominant.
    const int tonic = at(LogoFade, 32);
    release(s, tonic, chEcho);
    crash(s, tonic, 60);
    drums(s, tonic, chKick, "X", kickHit);
    melody(s, tonic, chBass, Voice::bass, "D-2", 56);
    padChord(s, tonic, k.dmaj, 30);
    chordStabs(s, tonic, k.dmaj, "X", 32);
    play(s, tonic, chArp, Voice::bell, note("F#5"), 30);
    play(s, tonic, chBell, Voice::bell, note("A-4"), 32);
    // It rings: the strings swell into it, everything else is left to sound.
    slide(s, chPadA, tonic + 1, tonic + 12, 30, 48);
    slide(s, chPadB, tonic + 1, tonic + 12, 30, 48);
    // In the last order the chord fades for a player that runs on past the show's stop.
    globalSlide(s, at(TunnelEnd, 16), at(TunnelEnd, 63), 64, 6);
    padRelease(s, at(TunnelEnd, 48));
    release(s, at(TunnelEnd, 48), chBass);
    release(s, at(TunnelEnd, 48), chLead);
}

}  // namespace

Module composeFirstModule() {
    Song s;
    startSong(s, "vorex part 1", FirstModuleOrders, FirstModuleBpm);
    setUpChannels(s, 200);
    const FirstChords k;
    firstOpening(s, k);
    firstGroove(s, k);
    firstWindDown(s, k);
    firstTail(s);
    return finishSong(s);
}

Module composeSecondModule() {
    Song s;
    startSong(s, "vorex part 2", SecondModuleOrders, SecondModuleBpm);
    setUpChannels(s, 180);  // the denser song: a little lower, to keep its peaks clear of -1 dBTP
    const SecondChords k;
    secondRise(s, k);
    secondCredits(s, k);
    secondBreakdown(s, k);
    secondTunnel(s, k);
    secondShadow(s, k);
    secondFlute(s, k);
    secondFinale(s, k);
    return finishSong(s);
}

}  // namespace music
