/*
 * Fills the table of built-in kits during static initialisation, joining each pad's label and MIDI
 * note to the bytes and byte count of a compiled-in WAV file. The macro builds one DrumPad
 * aggregate and, by token pasting, takes the size from the symbol named after the resource with
 * Size appended, so every sample resource needs that companion symbol in DrumSampleData. The
 * engine reads the table by kit index and pad position, and decodeDrumSample turns a pad's bytes
 * into a buffer when its kit loads. The table is const and never changes after initialisation.
 */
#include "engine/DrumKits.h"

#include "DrumSampleData.h"

// Each pad: name, MIDI note, and its compiled-in sample <kit code>_p<pad>_wav.
#define WHIRLIGANDER_DRUM_PAD(padName, note, resource) \
    DrumPad { padName, note, DrumSampleData::resource, DrumSampleData::resource##Size }

// Each kit lists its pads in pad order, so a pad's index is its position in the list; the double
// braces open the std::array and the plain array inside it. A list longer than sixteen pads does
// not compile. The notes follow the General MIDI percussion map (36 kick, 38 snare, 42 closed
// hat), and pads may share a note: Hard Trap's pads 12 and 13 both use 36, and the engine tells
// them apart by pad index. Moving or inserting a kit changes which kit every stored kit index
// selects.
const std::array<DrumKit, kNumDrumKits> kDrumKits {{
    { "Hard Trap", {{
        WHIRLIGANDER_DRUM_PAD ("Hat",       42, ht_p00_wav),
        WHIRLIGANDER_DRUM_PAD ("Hat 2",     42, ht_p01_wav),
        WHIRLIGANDER_DRUM_PAD ("Open Hat",  46, ht_p02_wav),
        WHIRLIGANDER_DRUM_PAD ("Cymbal",    49, ht_p03_wav),
        WHIRLIGANDER_DRUM_PAD ("Cymbal 2",  51, ht_p04_wav),
        WHIRLIGANDER_DRUM_PAD ("Cowbell",   56, ht_p05_wav),
        WHIRLIGANDER_DRUM_PAD ("Rim",       37, ht_p06_wav),
        WHIRLIGANDER_DRUM_PAD ("Low Tom",   45, ht_p07_wav),
        WHIRLIGANDER_DRUM_PAD ("Clap",      39, ht_p08_wav),
        WHIRLIGANDER_DRUM_PAD ("Clap 2",    39, ht_p09_wav),
        WHIRLIGANDER_DRUM_PAD ("Snare",     38, ht_p10_wav),
        WHIRLIGANDER_DRUM_PAD ("Snare 2",   40, ht_p11_wav),
        WHIRLIGANDER_DRUM_PAD ("Kick",      36, ht_p12_wav),
        WHIRLIGANDER_DRUM_PAD ("Kick 2",    36, ht_p13_wav),
        WHIRLIGANDER_DRUM_PAD ("808",       35, ht_p14_wav),
        WHIRLIGANDER_DRUM_PAD ("808 Sub",   35, ht_p15_wav)
    }} },
    { "Bounce", {{
        WHIRLIGANDER_DRUM_PAD ("Hat",       42, bn_p00_wav),
        WHIRLIGANDER_DRUM_PAD ("Open Hat",  46, bn_p01_wav),
        WHIRLIGANDER_DRUM_PAD ("Cymbal",    49, bn_p02_wav),
        WHIRLIGANDER_DRUM_PAD ("808 Round", 35, bn_p03_wav),
        WHIRLIGANDER_DRUM_PAD ("Low Tom",   45, bn_p04_wav),
        WHIRLIGANDER_DRUM_PAD ("High Tom",  50, bn_p05_wav),
        WHIRLIGANDER_DRUM_PAD ("Tom",       47, bn_p06_wav),
        WHIRLIGANDER_DRUM_PAD ("Clap 2",    39, bn_p07_wav),
        WHIRLIGANDER_DRUM_PAD ("Snare",     38, bn_p08_wav),
        WHIRLIGANDER_DRUM_PAD ("Snare 2",   40, bn_p09_wav),
        WHIRLIGANDER_DRUM_PAD ("Snare 3",   38, bn_p10_wav),
        WHIRLIGANDER_DRUM_PAD ("Clap",      39, bn_p11_wav),
        WHIRLIGANDER_DRUM_PAD ("Kick",      36, bn_p12_wav),
        WHIRLIGANDER_DRUM_PAD ("Kick 2",    36, bn_p13_wav),
        WHIRLIGANDER_DRUM_PAD ("808 Long",  35, bn_p14_wav),
        WHIRLIGANDER_DRUM_PAD ("808 Punch", 35, bn_p15_wav)
    }} },
    { "Soulful Vintage", {{
        WHIRLIGANDER_DRUM_PAD ("Hat",       42, sv_p00_wav),
        WHIRLIGANDER_DRUM_PAD ("Hat 2",     42, sv_p01_wav),
        WHIRLIGANDER_DRUM_PAD ("Open Hat",  46, sv_p02_wav),
        WHIRLIGANDER_DRUM_PAD ("Cymbal",    49, sv_p03_wav),
        WHIRLIGANDER_DRUM_PAD ("Maraca",    70, sv_p04_wav),
        WHIRLIGANDER_DRUM_PAD ("High Tom",  50, sv_p05_wav),
        WHIRLIGANDER_DRUM_PAD ("Low Tom",   45, sv_p06_wav),
        WHIRLIGANDER_DRUM_PAD ("Clap",      39, sv_p07_wav),
        WHIRLIGANDER_DRUM_PAD ("Clap 2",    39, sv_p08_wav),
        WHIRLIGANDER_DRUM_PAD ("Snare",     38, sv_p09_wav),
        WHIRLIGANDER_DRUM_PAD ("Snare 2",   40, sv_p10_wav),
        WHIRLIGANDER_DRUM_PAD ("Snare 3",   38, sv_p11_wav),
        WHIRLIGANDER_DRUM_PAD ("Kick",      36, sv_p12_wav),
        WHIRLIGANDER_DRUM_PAD ("Kick 2",    36, sv_p13_wav),
        WHIRLIGANDER_DRUM_PAD ("Kick 3",    36, sv_p14_wav),
        WHIRLIGANDER_DRUM_PAD ("808",       35, sv_p15_wav)
    }} },
    { "Funk", {{
        WHIRLIGANDER_DRUM_PAD ("Perc 1",    54, fk_p00_wav),
        WHIRLIGANDER_DRUM_PAD ("Perc 2",    56, fk_p01_wav),
        WHIRLIGANDER_DRUM_PAD ("Perc 3",    70, fk_p02_wav),
        WHIRLIGANDER_DRUM_PAD ("Perc 4",    75, fk_p03_wav),
        WHIRLIGANDER_DRUM_PAD ("Hi Tom",    50, fk_p04_wav),
        WHIRLIGANDER_DRUM_PAD ("Mid Tom",   47, fk_p05_wav),
        WHIRLIGANDER_DRUM_PAD ("Lo Tom",    45, fk_p06_wav),
        WHIRLIGANDER_DRUM_PAD ("Crash",     49, fk_p07_wav),
        WHIRLIGANDER_DRUM_PAD ("Kick 2",    35, fk_p08_wav),
        WHIRLIGANDER_DRUM_PAD ("Rim",       37, fk_p09_wav),
        WHIRLIGANDER_DRUM_PAD ("Pedal Hat", 44, fk_p10_wav),
        WHIRLIGANDER_DRUM_PAD ("Ride",      51, fk_p11_wav),
        WHIRLIGANDER_DRUM_PAD ("Kick",      36, fk_p12_wav),
        WHIRLIGANDER_DRUM_PAD ("Snare",     38, fk_p13_wav),
        WHIRLIGANDER_DRUM_PAD ("Hat",       42, fk_p14_wav),
        WHIRLIGANDER_DRUM_PAD ("Open Hat",  46, fk_p15_wav)
    }} },
    { "Deep House", {{
        WHIRLIGANDER_DRUM_PAD ("Perc 1",    54, dh_p00_wav),
        WHIRLIGANDER_DRUM_PAD ("Perc 2",    56, dh_p01_wav),
        WHIRLIGANDER_DRUM_PAD ("Perc 3",    70, dh_p02_wav),
        WHIRLIGANDER_DRUM_PAD ("Perc 4",    75, dh_p03_wav),
        WHIRLIGANDER_DRUM_PAD ("Hi Tom",    50, dh_p04_wav),
        WHIRLIGANDER_DRUM_PAD ("Mid Tom",   47, dh_p05_wav),
        WHIRLIGANDER_DRUM_PAD ("Lo Tom",    45, dh_p06_wav),
        WHIRLIGANDER_DRUM_PAD ("Crash",     49, dh_p07_wav),
        WHIRLIGANDER_DRUM_PAD ("Kick 2",    35, dh_p08_wav),
        WHIRLIGANDER_DRUM_PAD ("Rim",       37, dh_p09_wav),
        WHIRLIGANDER_DRUM_PAD ("Pedal Hat", 44, dh_p10_wav),
        WHIRLIGANDER_DRUM_PAD ("Ride",      51, dh_p11_wav),
        WHIRLIGANDER_DRUM_PAD ("Kick",      36, dh_p12_wav),
        WHIRLIGANDER_DRUM_PAD ("Snare",     38, dh_p13_wav),
        WHIRLIGANDER_DRUM_PAD ("Hat",       42, dh_p14_wav),
        WHIRLIGANDER_DRUM_PAD ("Open Hat",  46, dh_p15_wav)
    }} }
}};

#undef WHIRLIGANDER_DRUM_PAD
