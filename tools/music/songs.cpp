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

// Mix: how loud each channel plays a full velocity (times `trim` percent), and where it sits.
// The hats and the snare sit low: their noise is the steepest thing in the mix, and struck with
// the lead it would click; the arpeggios and pads carry the loudness instead.
void setUpChannels(Song& s, int trim) {
    s.level = {};
    s.level[chKick] = 64;
    s.level[chSnare] = 34;
    s.level[chHats] = 18;
    s.level[chBass] = 64;
    s.level[chPadA] = s.level[chPadB] = s.level[chPadC] = 54;
    s.level[chArp] = s.level[chArpEcho] = 62;
    s.level[chLead] = s.level[chLeadEcho] = 46;
    s.level[chBell] = 52;
    s.level[chFx] = 56;
    for (int& level : s.level) level = level * trim / 100;
    s.level[chControl] = 64;
    s.pan.fill(-1);
    s.pan[chSnare] = 140;
    s.pan[chHats] = 172;
    s.pan[chPadA] = 64;
    s.pan[chPadB] = 128;
    s.pan[chPadC] = 192;
    s.pan[chArp] = 92;
    s.pan[chArpEcho] = 176;
    s.pan[chLeadEcho] = 84;
    s.pan[chBell] = 156;
}

// Four bars of the same drum or bass text from the start of `order`.
void eachBar(Song& s, int order, int channel, const char* text, Hit (*hit)(char), int firstBar = 0,
             int lastBar = 3) {
    for (int bar = firstBar; bar <= lastBar; ++bar) drums(s, at(order, bar * 16), channel, text, hit);
}

void crash(Song& s, int row, int velocity) { play(s, row, chFx, Voice::crash, note("C-4"), velocity); }

// ---- module 1: A minor, 125 BPM -----------------------------------------------------------------

struct FirstChords {
    Chord am7 = chord("A-1", {"G-3", "C-4", "E-4"}, {"A-4", "C-5", "E-5", "B-5"});
    Chord fmaj7 = chord("F-1", {"A-3", "C-4", "E-4"}, {"F-4", "A-4", "C-5", "E-5"});
    Chord dm9 = chord("D-2", {"A-3", "C-4", "F-4"}, {"F-4", "A-4", "C-5", "E-5"});
    Chord esus = chord("E-1", {"A-3", "B-3", "E-4"}, {"E-4", "A-4", "B-4", "E-5"});
    Chord e7 = chord("E-1", {"G#3", "B-3", "D-4"}, {"E-4", "G#4", "B-4", "D-5"});
    Chord am = chord("A-1", {"A-3", "C-4", "E-4"}, {"A-4", "C-5", "E-5", "A-5"});
    Chord f = chord("F-1", {"A-3", "C-4", "F-4"}, {"F-4", "A-4", "C-5", "F-5"});
    Chord c = chord("C-2", {"G-3", "C-4", "E-4"}, {"G-4", "C-5", "E-5", "G-5"});
    Chord g = chord("G-1", {"G-3", "B-3", "D-4"}, {"G-4", "B-4", "D-5", "G-5"});
};

constexpr const char* ArpUpDown = "0123 4321 0123 4321";
constexpr const char* ArpEighths = "0.1. 2.3. 4.3. 2.1.";
constexpr const char* ArpWide = "0213 2435 4321 3210";

// Orders 0-1: the caption fades in and out over pads and a soft, echoing arpeggio.
void firstOpening(Song& s, const FirstChords& k) {
    padChord(s, at(CaptionIn, 0), k.am7, 14);
    for (int ch = chPadA; ch <= chPadC; ++ch) ramp(s, ch, at(CaptionIn, 1), at(CaptionIn, 24), 14, 46);
    play(s, at(CaptionIn, 0), chBass, Voice::bass, k.am7.bass, 30);
    arpeggio(s, at(CaptionIn, 16), chArp, Voice::bell, k.am7, ArpEighths, 26);
    padChord(s, at(CaptionIn, 32), k.fmaj7, 46);
    play(s, at(CaptionIn, 32), chBass, Voice::bass, k.fmaj7.bass, 30);
    arpeggio(s, at(CaptionIn, 32), chArp, Voice::bell, k.fmaj7, ArpEighths, 28);
    arpeggio(s, at(CaptionIn, 48), chArp, Voice::bell, k.fmaj7, ArpEighths, 28);
    melody(s, at(CaptionIn, 40), chBell, Voice::bell, "E-5 ... ... ... ... ... D-5 ... C-5 ... ... ... ... ... ... ... "
                                              "B-4 ... ... ... ... ... ... ... ... ... ... ... C-5 ... ... ...", 30);

    padChord(s, at(CaptionOut, 0), k.dm9, 46);
    play(s, at(CaptionOut, 0), chBass, Voice::bass, k.dm9.bass, 32);
    arpeggio(s, at(CaptionOut, 0), chArp, Voice::bell, k.dm9, ArpUpDown, 24);
    arpeggio(s, at(CaptionOut, 16), chArp, Voice::bell, k.dm9, ArpWide, 24);
    padChord(s, at(CaptionOut, 32), k.esus, 48);
    play(s, at(CaptionOut, 32), chBass, Voice::bass, k.esus.bass, 32);
    arpeggio(s, at(CaptionOut, 32), chArp, Voice::bell, k.esus, ArpUpDown, 26);
    padChord(s, at(CaptionOut, 48), k.e7, 50);
    arpeggio(s, at(CaptionOut, 48), chArp, Voice::bell, k.e7, ArpUpDown, 28);
    melody(s, at(CaptionOut, 8), chBell, Voice::bell, "A-5 ... ... ... G-5 ... ... ... F-5 ... ... ... ... ... ... ... "
                                             "E-5 ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... "
                                             "G#5 ... ... ... B-5 ...", 28);
    sweep(s, at(CaptionOut, 40), at(CaptionOut, 63), "C-3", 3, 4, 22);
    drums(s, at(CaptionOut, 56), chSnare, "gogo xxXX", snareHit);
    echo(s, chArp, chArpEcho, at(CaptionIn, 0), at(CaptionOut, 63), 3, 45);
    echo(s, chBell, chArpEcho, at(CaptionIn, 0), at(CaptionOut, 63), 6, 40);
}

constexpr const char* FirstKick = "X...X...X...X...";
constexpr const char* FirstKickTurn = "X...X...X.x.X...";
constexpr const char* FirstSnare = "....X..g....X...";
constexpr const char* FirstHats = "dcCc dcCc dcCc dcOc";
// Under the hook the groove lifts: ghost notes on the snare, the open hat on the off-beats.
constexpr const char* FirstSnareLift = "....X..g.g..X..g";
constexpr const char* FirstHatsLift = "c.O. cdCd c.O. cdOd";

void firstGrooveBar(Song& s, int row, const Chord& c, const char* bass, bool turn, bool lift) {
    drums(s, row, chKick, turn ? FirstKickTurn : FirstKick, kickHit);
    drums(s, row, chSnare, lift ? FirstSnareLift : FirstSnare, snareHit);
    drums(s, row, chHats, lift ? FirstHatsLift : FirstHats, hatHit);
    bassFigure(s, row, c.bass, bass, 52);
    padChord(s, row, c, 40);
}

// Order 2: the title's hit on row 0, the groove from there; order 3: the hook on top.
void firstGroove(Song& s, const FirstChords& k) {
    const Chord* bars[] = {&k.am, &k.f, &k.c, &k.g};
    for (int order = TitleIn; order < PictureFade; ++order) {
        crash(s, at(order, 0), order == TitleIn ? 60 : 46);
        const char* bass = order == TitleIn ? "R..r..O.R..r.Or." : "R.Or.OR.R.Or.ORo";
        for (int bar = 0; bar < 4; ++bar) {
            const int row = at(order, bar * 16);
            firstGrooveBar(s, row, *bars[bar], bass, bar == 3, order == TitleIn + 1);
            arpeggio(s, row, chArp, order == TitleIn + 1 ? Voice::harp : Voice::bell, *bars[bar],
                     bar % 2 ? ArpWide : ArpUpDown, 26);
        }
    }
    melody(s, at(TitleIn, 8), chBell, Voice::bell, "E-5 ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... "
                                             "C-5 ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... "
                                             "G-5 ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... "
                                             "D-5 ...", 30);
    melody(s, at(TitleIn + 1, 0), chLead, Voice::lead,
           "A-4 ... ... C-5 ... ... E-5 ... ... ... D-5 ... C-5 ... D-5 ... | "
           "C-5 ... ... ... A-4 ... ... ... ... ... ... ... === ... G-4 ... | "
           "G-4 ... ... C-5 ... ... E-5 ... ... ... G-5 ... F-5 ... E-5 ... | "
           "D-5 ... ... ... ... ... B-4 ... ... ... D-5 ... ... ... === ...", 56);
    drums(s, at(TitleIn, 60), chSnare, "MmLL", tomHit);
    drums(s, at(TitleIn + 1, 56), chSnare, "HhMm LlLL", tomHit);
    echo(s, chArp, chArpEcho, at(TitleIn, 0), at(TitleIn + 1, 63), 3, 40);
    echo(s, chBell, chArpEcho, at(TitleIn, 0), at(TitleIn + 1, 63), 6, 35);
    echo(s, chLead, chLeadEcho, at(TitleIn + 1, 0), at(TitleIn + 1, 63), 3, 38);
}

// Order 4: the groove thins out bar by bar while the picture fades to black.
void firstWindDown(Song& s, const FirstChords& k) {
    crash(s, at(PictureFade, 0), 44);
    drums(s, at(PictureFade, 0), chKick, "X...X...X...X... X...X...X...X...", kickHit);
    drums(s, at(PictureFade, 0), chSnare, FirstSnare, snareHit);
    drums(s, at(PictureFade, 0), chHats, "dcCc dcCc dcCc dcOc d.c. d.c. d.c. d.c. d... d... d... d...", hatHit);
    bassFigure(s, at(PictureFade, 0), k.f.bass, "R..r..O.R..r.Or.", 48);
    bassFigure(s, at(PictureFade, 16), k.g.bass, "R..r..O.R..r.Or.", 46);
    bassFigure(s, at(PictureFade, 32), k.am.bass, "R...............", 44);
    padChord(s, at(PictureFade, 0), k.f, 40);
    padChord(s, at(PictureFade, 16), k.g, 40);
    padChord(s, at(PictureFade, 32), k.am, 42);
    arpeggio(s, at(PictureFade, 0), chArp, Voice::bell, k.f, ArpUpDown, 24);
    arpeggio(s, at(PictureFade, 16), chArp, Voice::bell, k.g, ArpUpDown, 22);
    arpeggio(s, at(PictureFade, 32), chArp, Voice::bell, k.am, ArpEighths, 20);
    melody(s, at(PictureFade, 0), chLead, Voice::lead,
           "C-5 ... ... A-4 ... ... C-5 ... ... ... D-5 ... E-5 ... ... ... | "
           "D-5 ... ... ... B-4 ... ... ... G-4 ... ... ... B-4 ... ... ... | "
           "A-4 ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... | "
           "... ... ... ... ... ... ... ... === ...", 52);
    echo(s, chArp, chArpEcho, at(PictureFade, 0), at(PictureFade, 63), 3, 40);
    echo(s, chLead, chLeadEcho, at(PictureFade, 0), at(PictureFade, 63), 3, 38);
    // The fade follows the picture's: about 6 dB every 8 rows, then the last step to silence,
    // so that the show's cut at order 5 lands on nothing.
    globalRamp(s, at(PictureFade, 16), at(PictureFade, 32), 64, 32);
    globalRamp(s, at(PictureFade, 32), at(PictureFade, 48), 32, 12);
    globalRamp(s, at(PictureFade, 48), at(PictureFade, 60), 12, 0);
    padRelease(s, at(PictureFade, 60));
    release(s, at(PictureFade, 60), chBass);
    release(s, at(PictureFade, 60), chLead);
}

// Order 5: silent for its first beats (the show cuts module 1 as the order begins), then a tail
// of bells for whoever plays the module on its own.
void firstTail(Song& s) {
    globalRamp(s, at(LensEnd, 8), at(LensEnd, 8), 0, 34);
    globalRamp(s, at(LensEnd, 9), at(LensEnd, 63), 34, 10);
    melody(s, at(LensEnd, 8), chBell, Voice::bell, "A-5 ... ... ... ... ... E-5 ... ... ... ... ... C-5 ... ... ... "
                                             "... ... ... ... ... ... ... ... A-4", 34);
    echo(s, chBell, chArpEcho, at(LensEnd, 8), at(LensEnd, 63), 3, 45);
}

// ---- module 2: D minor, 130 BPM -----------------------------------------------------------------

struct SecondChords {
    Chord dm = chord("D-2", {"A-3", "D-4", "F-4"}, {"A-4", "D-5", "F-5", "A-5"});
    Chord bb = chord("A#1", {"A#3", "D-4", "F-4"}, {"A#4", "D-5", "F-5", "A#5"});
    Chord bbmaj7 = chord("A#1", {"A-3", "D-4", "F-4"}, {"A#4", "D-5", "F-5", "A-5"});
    Chord f = chord("F-2", {"A-3", "C-4", "F-4"}, {"A-4", "C-5", "F-5", "A-5"});
    Chord c = chord("C-2", {"G-3", "C-4", "E-4"}, {"G-4", "C-5", "E-5", "G-5"});
    Chord gm = chord("G-1", {"G-3", "A#3", "D-4"}, {"G-4", "A#4", "D-5", "G-5"});
    Chord eb = chord("D#2", {"G-3", "A#3", "D#4"}, {"G-4", "A#4", "D#5", "G-5"});
    Chord a = chord("A-1", {"A-3", "C#4", "E-4"}, {"A-4", "C#5", "E-5", "A-5"});
    Chord asus = chord("A-1", {"A-3", "D-4", "E-4"}, {"A-4", "D-5", "E-5", "A-5"});
    Chord dmaj = chord("D-2", {"F#3", "A-3", "D-4"}, {"A-4", "D-5", "F#5", "A-5"});
};

constexpr const char* Kick4 = "X...X...X...X...";
constexpr const char* Snare24 = "....X.......X...";
constexpr const char* SnareGhost = "....X..g.g..X..g";
constexpr const char* Hats16 = "cdCd cdCd cdCd cdOd";
constexpr const char* HatsOpen = "c.O. c.O. c.O. c.O.";
constexpr const char* Hats8 = "d.c. d.c. d.c. d.c.";
constexpr const char* BassGroove = "R..rO..rR..rO.rO";
constexpr const char* BassDrive = ".RoR.RoR.RoR.RoR";
constexpr const char* BassPulse = "R.R.R.R.R.R.R.R.";
constexpr const char* BassLong = "R...............";

// Four chords, one a bar, each with its bass figure, pads and arpeggio.
void harmony(Song& s, int order, std::array<const Chord*, 4> chords, const char* bass, int bassVelocity,
             int padVelocity, const char* arp, int arpVelocity, Voice arpVoice = Voice::bell) {
    for (int bar = 0; bar < 4; ++bar) {
        const int row = at(order, bar * 16);
        const Chord& c = *chords[static_cast<size_t>(bar)];
        if (bass) bassFigure(s, row, c.bass, bass, bassVelocity);
        padChord(s, row, c, padVelocity);
        if (arp) arpeggio(s, row, chArp, arpVoice, c, arp, arpVelocity);
    }
}

// Order 0: a noise sweep into the hit at row 16 (the water has risen), then a slow build.
void secondRise(Song& s, const SecondChords& k) {
    sweep(s, at(Rise, 0), at(Rise, 15), "C-3", 4, 6, 24);
    padChord(s, at(Rise, 0), k.asus, 12);
    for (int ch = chPadA; ch <= chPadC; ++ch) ramp(s, ch, at(Rise, 1), at(Rise, 15), 12, 44);
    drums(s, at(Rise, 8), chSnare, "gooxxxXX", snareHit);

    crash(s, at(Rise, 16), 62);
    drums(s, at(Rise, 16), chKick, "X", kickHit);
    play(s, at(Rise, 16), chBass, Voice::bass, k.dm.bass, 54);
    padChord(s, at(Rise, 16), k.dm, 44);
    melody(s, at(Rise, 16), chBell, Voice::bell, "D-5 ... ... ... ... ... A-4 ... ... ... F-5 ... ... ... ... ... "
                                              "D-5 ... ... ... ... ... C-5 ... A-4 ... ... ... ... ... ... ... "
                                              "C-5 ... ... ... ... ... ... ... E-5 ... ... ... G-5 ... ... ...", 34);
    play(s, at(Rise, 32), chBass, Voice::bass, k.bbmaj7.bass, 50);
    padChord(s, at(Rise, 32), k.bbmaj7, 44);
    arpeggio(s, at(Rise, 32), chArp, Voice::bell, k.bbmaj7, ArpEighths, 26);
    drums(s, at(Rise, 32), chHats, "d.d. d.d. d.d. d.d. d.c. d.c. d.c. d.c.", hatHit);
    bassFigure(s, at(Rise, 48), k.c.bass, "R.......R.......", 50);
    padChord(s, at(Rise, 48), k.c, 44);
    arpeggio(s, at(Rise, 48), chArp, Voice::bell, k.c, ArpUpDown, 26);
    drums(s, at(Rise, 48), chKick, "x...x...x...x...", kickHit);
    drums(s, at(Rise, 60), chSnare, "oxxX", snareHit);
    echo(s, chArp, chArpEcho, at(Rise, 0), at(Rise, 63), 3, 40);
    echo(s, chBell, chArpEcho, at(Rise, 16), at(Rise, 31), 6, 40);
}

// Orders 1-3: the credits groove, one lead phrase per credit.
void secondCredits(Song& s, const SecondChords& k) {
    static const char* const phrases[CreditPairs] = {
        "D-5 ... ... F-5 ... ... A-5 ... ... ... G-5 ... F-5 ... E-5 ... | "
        "F-5 ... ... ... ... ... D-5 ... ... ... ... ... ... ... === ... | "
        "C-5 ... ... F-5 ... ... A-5 ... ... ... C-6 ... A-5 ... G-5 ... | "
        "G-5 ... ... ... ... ... ... ... ... ... ... ... E-5 ... ... ...",
        "D-5 ... ... F-5 ... ... A-5 ... ... ... G-5 ... F-5 ... E-5 ... | "
        "F-5 ... ... ... ... ... D-5 ... ... ... ... ... ... ... === ... | "
        "C-5 ... ... F-5 ... ... A-5 ... ... ... D-6 ... C-6 ... A-5 ... | "
        "C-6 ... ... ... ... ... ... ... G-5 ... ... ... E-5 ... ... ...",
        "D-6 ... ... ... ... ... C-6 ... A#5 ... ... ... A-5 ... G-5 ... | "
        "F-5 ... ... ... ... ... G-5 ... A-5 ... ... ... ... ... D-5 ... | "
        "E-5 ... ... G-5 ... ... C-6 ... ... ... ... ... A#5 ... ... ... | "
        "A-5 ... ... ... ... ... ... ... ... ... ... ... === ... ... ...",
    };
    for (int order = FirstCredit; order < WaterAlone; ++order) {
        crash(s, at(order, 0), order == FirstCredit ? 50 : 40);
        eachBar(s, order, chKick, Kick4, kickHit);
        eachBar(s, order, chSnare, SnareGhost, snareHit);
        eachBar(s, order, chHats, Hats16, hatHit);
        if (order < FirstCredit + 2) {
            harmony(s, order, {&k.dm, &k.bb, &k.f, &k.c}, BassGroove, 50, 40, ArpUpDown, 26, Voice::harp);
        } else {
            harmony(s, order, {&k.gm, &k.bb, &k.c, &k.a}, BassGroove, 50, 40, ArpUpDown, 26, Voice::harp);
        }
        melody(s, at(order, 0), chLead, Voice::lead, phrases[order - FirstCredit], 54);
    }
    drums(s, at(FirstCredit + 2, 56), chSnare, "HhMm", tomHit);
    drums(s, at(FirstCredit + 2, 60), chSnare, "xxXX", snareHit);
    echo(s, chArp, chArpEcho, at(FirstCredit, 0), at(FirstCredit + 2, 63), 3, 40);
    echo(s, chLead, chLeadEcho, at(FirstCredit, 0), at(FirstCredit + 2, 63), 3, 36);
}

// Order 4: the water alone, a breakdown; order 5: everything sinks while the picture fades.
void secondBreakdown(Song& s, const SecondChords& k) {
    crash(s, at(WaterAlone, 0), 40);
    harmony(s, WaterAlone, {&k.bbmaj7, &k.c, &k.dm, &k.dm}, BassLong, 44, 44, ArpEighths, 26);
    eachBar(s, WaterAlone, chHats, "d.d. d.d. d.d. d.d.", hatHit);
    melody(s, at(WaterAlone, 0), chBell, Voice::bell,
           "F-5 ... ... ... ... ... ... ... D-5 ... ... ... A-4 ... ... ... | "
           "E-5 ... ... ... ... ... ... ... G-5 ... ... ... ... ... ... ... | "
           "A-5 ... ... ... ... ... ... ... ... ... ... ... F-5 ... ... ... | "
           "D-5 ... ... ... ... ... E-5 ... F-5 ... ... ... E-5 ... ... ...", 36);

    harmony(s, WaterFade, {&k.bb, &k.gm, &k.asus, &k.a}, BassLong, 42, 42, nullptr, 0);
    arpeggio(s, at(WaterFade, 0), chArp, Voice::bell, k.bb, ArpEighths, 24);
    arpeggio(s, at(WaterFade, 16), chArp, Voice::bell, k.gm, ArpEighths, 22);
    melody(s, at(WaterFade, 32), chBell, Voice::bell, "E-5 ... ... ... ... ... ... ... D-5 ... ... ... ... ... ... ... "
                                              "C#5 ... ... ... ... ... ... ... ... ... ... ... ... ... ... ...", 32);
    globalRamp(s, at(WaterFade, 0), at(WaterFade, 63), 64, 26);
    padRelease(s, at(WaterFade, 60));
    release(s, at(WaterFade, 60), chBass);
    echo(s, chArp, chArpEcho, at(WaterAlone, 0), at(WaterFade, 63), 3, 45);
    echo(s, chBell, chArpEcho, at(WaterAlone, 0), at(WaterFade, 63), 6, 40);
}

// Order 6: the tunnel fades in over a build-up; order 7: full drive.
void secondTunnel(Song& s, const SecondChords& k) {
    globalRamp(s, at(TunnelIn, 0), at(TunnelIn, 0), 26, 64);
    harmony(s, TunnelIn, {&k.dm, &k.dm, &k.bb, &k.c}, nullptr, 0, 26, nullptr, 0);
    for (int ch = chPadA; ch <= chPadC; ++ch) ramp(s, ch, at(TunnelIn, 1), at(TunnelIn, 63), 26, 40, 4);
    drums(s, at(TunnelIn, 0), chKick, "o...o...o...o... x...x...x...x... x...x...x...x... X...X...X...X...", kickHit);
    bassFigure(s, at(TunnelIn, 0), k.dm.bass, BassLong, 44);
    bassFigure(s, at(TunnelIn, 16), k.dm.bass, "..O...O...O...O.", 44);
    bassFigure(s, at(TunnelIn, 32), k.bb.bass, "..O...O...O...O.", 46);
    bassFigure(s, at(TunnelIn, 48), k.c.bass, ".RoR.RoR.RoR.RoR", 48);
    drums(s, at(TunnelIn, 16), chHats, "d.d. d.d. d.d. d.d. dcdc dcdc dcdc dcdc dcdc dcdc dcdc dcOc", hatHit);
    drums(s, at(TunnelIn, 32), chSnare, "....x.......x... o.o.x.x.xxxxXXXX", snareHit);
    const Chord* build[] = {&k.dm, &k.dm, &k.bb, &k.c};
    for (int bar = 0; bar < 4; ++bar) {
        arpeggio(s, at(TunnelIn, bar * 16), chArp, Voice::bell, *build[bar], ArpUpDown, 18 + 4 * bar);
    }
    sweep(s, at(TunnelIn, 32), at(TunnelIn, 63), "C-3", 2, 4, 22);

    crash(s, at(TunnelIn + 1, 0), 60);
    eachBar(s, TunnelIn + 1, chKick, Kick4, kickHit);
    eachBar(s, TunnelIn + 1, chSnare, Snare24, snareHit, 0, 2);
    drums(s, at(TunnelIn + 1, 48), chSnare, "....X...", snareHit);
    drums(s, at(TunnelIn + 1, 56), chSnare, "HhMm", tomHit);
    drums(s, at(TunnelIn + 1, 60), chSnare, "X.xx", snareHit);
    eachBar(s, TunnelIn + 1, chHats, HatsOpen, hatHit);
    harmony(s, TunnelIn + 1, {&k.dm, &k.bb, &k.f, &k.c}, BassDrive, 50, 40, ArpUpDown, 24);
    // Off-beat chord stabs: the lead struck short with the tracker's own arpeggio.
    const struct {
        const char* root;
        uint8_t shape;
    } stabs[] = {{"D-5", 0x37}, {"A#4", 0x47}, {"F-5", 0x47}, {"C-5", 0x47}};
    for (int bar = 0; bar < 4; ++bar) {
        for (int beat : {2, 6, 10, 13}) {
            play(s, at(TunnelIn + 1, bar * 16 + beat), chLead, Voice::lead, note(stabs[bar].root), 40, fxcode::Arpeggio,
                 stabs[bar].shape);
            release(s, at(TunnelIn + 1, bar * 16 + beat + 1), chLead);
        }
    }
    echo(s, chArp, chArpEcho, at(TunnelIn, 0), at(TunnelIn + 1, 63), 3, 40);
}

// Orders 8-9: tension while the shadow rises; the drums build again.
void secondShadow(Song& s, const SecondChords& k) {
    eachBar(s, ShadowRise, chKick, Kick4, kickHit);
    eachBar(s, ShadowRise, chSnare, "........X.......", snareHit);
    eachBar(s, ShadowRise, chHats, Hats8, hatHit);
    harmony(s, ShadowRise, {&k.gm, &k.eb, &k.bb, &k.a}, BassPulse, 46, 40, "0123 0123 0123 0123", 22);
    melody(s, at(ShadowRise, 0), chLead, Voice::lead,
           "D-5 ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... | "
           "D#5 ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... | "
           "F-5 ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... | "
           "E-5 ... ... ... ... ... ... ... G-5 ... ... ... ... ... ... ...", 46);

    crash(s, at(ShadowRise + 1, 0), 54);
    eachBar(s, ShadowRise + 1, chKick, Kick4, kickHit);
    eachBar(s, ShadowRise + 1, chSnare, Snare24, snareHit, 0, 2);
    drums(s, at(ShadowRise + 1, 48), chSnare, "....X...xxxxXXXX", snareHit);
    eachBar(s, ShadowRise + 1, chHats, Hats16, hatHit);
    harmony(s, ShadowRise + 1, {&k.gm, &k.eb, &k.bb, &k.a}, BassDrive, 50, 42, "4567 6545 4567 6545", 22);
    melody(s, at(ShadowRise + 1, 0), chLead, Voice::lead,
           "G-5 ... ... ... ... ... ... ... A#5 ... ... ... ... ... ... ... | "
           "A#5 ... ... ... ... ... ... ... G-5 ... ... ... ... ... ... ... | "
           "D-6 ... ... ... ... ... ... ... F-6 ... ... ... ... ... ... ... | "
           "E-6 ... ... ... ... ... ... ... C#6 ... ... ... ... ... === ...", 48);
    sweep(s, at(ShadowRise + 1, 32), at(ShadowRise + 1, 63), "C-3", 3, 6, 22);
    echo(s, chArp, chArpEcho, at(ShadowRise, 0), at(ShadowRise + 1, 63), 3, 40);
    echo(s, chLead, chLeadEcho, at(ShadowRise, 0), at(ShadowRise + 1, 63), 3, 36);
}

// Orders 10-12: the figure rises and the flute enters; its melody over the groove.
void secondFlute(Song& s, const SecondChords& k) {
    static const char* const phrases[Finale - FigureRise + 1] = {
        "D-5 ... ... ... ... ... E-5 ... F-5 ... ... ... ... ... A-5 ... | "
        "A-5 ... ... ... ... ... G-5 ... F-5 ... ... ... D-5 ... ... ... | "
        "C-5 ... ... ... ... ... F-5 ... A-5 ... ... ... C-6 ... ... ... | "
        "C-6 ... ... ... ... ... ... ... G-5 ... ... ... E-5 ... ... ...",
        "D-6 ... ... ... C-6 ... A-5 ... G-5 ... A-5 ... F-5 ... ... ... | "
        "F-5 ... ... ... G-5 ... A-5 ... A#5 ... ... ... ... ... A-5 ... | "
        "A-5 ... ... ... ... ... G-5 ... F-5 ... ... E-5 F-5 ... ... ... | "
        "E-5 ... ... ... ... ... ... ... C-5 ... ... ... ... ... E-5 ...",
        "G-5 ... ... ... ... ... A-5 ... A#5 ... ... ... ... ... D-6 ... | "
        "D-6 ... ... ... ... ... C-6 ... A#5 ... A-5 ... A#5 ... ... ... | "
        "C-6 ... ... ... ... ... D-6 ... E-6 ... ... ... ... ... G-6 ... | "
        "E-6 ... ... ... ... ... ... ... C#6 ... E-6 ... A-5 ... ... ...",
    };
    for (int order = FigureRise; order <= Finale; ++order) {
        if (order == FigureRise) crash(s, at(order, 0), 56);
        eachBar(s, order, chKick, Kick4, kickHit);
        eachBar(s, order, chSnare, order == FigureRise ? Snare24 : SnareGhost, snareHit);
        eachBar(s, order, chHats, order == FigureRise ? Hats8 : Hats16, hatHit);
        if (order < Finale) {
            harmony(s, order, {&k.dm, &k.bb, &k.f, &k.c}, BassGroove, 50, 40, ArpEighths, 22, Voice::harp);
        } else {
            harmony(s, order, {&k.gm, &k.bb, &k.c, &k.a}, BassGroove, 50, 40, ArpUpDown, 22, Voice::harp);
        }
        melody(s, at(order, 0), chLead, Voice::flute, phrases[order - FigureRise], 58);
    }
    drums(s, at(Finale, 56), chSnare, "H.HhM.Mm", tomHit);
    drums(s, at(Finale, 62), chSnare, "LL", tomHit);
    sweep(s, at(Finale, 48), at(Finale, 63), "C-3", 4, 6, 22);
    echo(s, chArp, chArpEcho, at(FigureRise, 0), at(Finale, 63), 3, 40);
    echo(s, chLead, chLeadEcho, at(FigureRise, 0), at(Finale, 63), 3, 34);
}

// Order 13: the climax, then the music settles while the logo appears; order 14: the final
// chord, struck at once (the show hears one second of it) and left to ring out.
void secondFinale(Song& s, const SecondChords& k) {
    crash(s, at(LogoFade, 0), 64);
    drums(s, at(LogoFade, 0), chKick, "X...X...X...X... X...X...X...X... X............... X.......X.......", kickHit);
    drums(s, at(LogoFade, 0), chSnare, "....X..g....X... ....X..g....X.xx ................ o.o.o.o.xxxxXXXX",
          snareHit);
    drums(s, at(LogoFade, 0), chHats, "cdCd cdCd cdCd cdOd cdCd cdCd cdCd cdOd d.d. d.d. d.d. d.d.", hatHit);
    bassFigure(s, at(LogoFade, 0), k.bb.bass, BassDrive, 50);
    bassFigure(s, at(LogoFade, 16), k.c.bass, BassDrive, 50);
    bassFigure(s, at(LogoFade, 32), k.dm.bass, BassLong, 48);
    bassFigure(s, at(LogoFade, 48), k.a.bass, "R.......R.R.R.R.", 48);
    padChord(s, at(LogoFade, 0), k.bb, 42);
    padChord(s, at(LogoFade, 16), k.c, 42);
    padChord(s, at(LogoFade, 32), k.dm, 42);
    padChord(s, at(LogoFade, 48), k.asus, 42);
    padChord(s, at(LogoFade, 56), k.a, 46);
    arpeggio(s, at(LogoFade, 0), chArp, Voice::bell, k.bb, "4567 6545 4567 6545", 22);
    arpeggio(s, at(LogoFade, 16), chArp, Voice::bell, k.c, "4567 6545 4567 6545", 22);
    arpeggio(s, at(LogoFade, 32), chArp, Voice::bell, k.dm, ArpEighths, 22);
    arpeggio(s, at(LogoFade, 48), chArp, Voice::bell, k.a, ArpEighths, 22);
    melody(s, at(LogoFade, 0), chLead, Voice::flute,
           "F-6 ... ... ... ... ... ... ... D-6 ... ... ... F-6 ... ... ... | "
           "G-6 ... ... ... ... ... ... ... E-6 ... ... ... C-6 ... ... ... | "
           "D-6 ... ... ... ... ... ... ... ... ... ... ... A-5 ... ... ... | "
           "A-5 ... ... ... ... ... ... ... C#6 ... ... ... E-6 ... ... ...", 58);
    sweep(s, at(LogoFade, 48), at(LogoFade, 63), "C-3", 4, 6, 22);
    echo(s, chArp, chArpEcho, at(LogoFade, 0), at(LogoFade, 63), 3, 40);
    echo(s, chLead, chLeadEcho, at(LogoFade, 0), at(LogoFade, 63), 3, 34);

    const int hit = at(TunnelEnd, 0);
    crash(s, hit, 64);
    drums(s, hit, chKick, "X", kickHit);
    drums(s, hit, chSnare, "x", snareHit);
    play(s, hit, chBass, Voice::bass, k.dmaj.bass, 56);
    padChord(s, hit, k.dmaj, 50);
    melody(s, hit, chLead, Voice::flute, "D-6", 58);
    play(s, hit, chArp, Voice::bell, note("A-5"), 28);
    play(s, hit, chBell, Voice::bell, note("F#5"), 32);
    play(s, hit, chArpEcho, Voice::bell, note("D-5"), 32);
    play(s, at(TunnelEnd, 3), chArp, Voice::bell, note("E-6"), 30);
    play(s, at(TunnelEnd, 6), chBell, Voice::bell, note("A-5"), 26);
    play(s, at(TunnelEnd, 12), chArp, Voice::bell, note("D-6"), 22);
    globalRamp(s, at(TunnelEnd, 8), at(TunnelEnd, 63), 64, 6);
    padRelease(s, at(TunnelEnd, 44));
    release(s, at(TunnelEnd, 44), chBass);
    release(s, at(TunnelEnd, 44), chLead);
}

}  // namespace

Module composeFirstModule() {
    Song s;
    startSong(s, "vorex part 1", FirstModuleOrders, FirstModuleBpm);
    setUpChannels(s, 225);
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
    setUpChannels(s, 190);  // the denser song: a little lower, to keep its peaks clear of -1 dBTP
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
