// Every start and every opening of the plug-in's editor reads the settings file. The bindings
// are its largest values, and the framework's XML reader slows with the square of an escaped
// value's length, so an import is limited to ControlsFile::kMaxStoredBytes of stored bindings.
// These open a settings file holding bindings of that stored size, in the two shapes that
// cost most: one binding whose device name is "<a" repeated (an escape every few bytes) and
// many plain bindings. The same shapes at the earlier limit of 1 MiB (a range argument) give
// the figure to compare with in the same run (--benchmark_filter=OpenSettingsFile).

#include <benchmark/benchmark.h>
#include "controls/BindingMaps.h"
#include "controls/ControlsFile.h"
#include "services/AppSettings.h"
#include "support/MidiTriggers.h"

#include <functional>

namespace
{
    using MapMaker = std::function<MidiBindingMap (int)>;

    juce::int64 storedBytes (const MidiBindingMap& map)
    {
        return getStoredSettingsValueBytes (midiBindingsToJson (map));
    }

    /** The largest map the maker gives whose stored form fits in limit bytes. */
    MidiBindingMap largestWithin (juce::int64 limit, const MapMaker& make)
    {
        int low = 0, high = 1;

        while (storedBytes (make (high)) <= limit)
            high *= 2;

        while (high - low > 1)
        {
            const auto middle = low + (high - low) / 2;
            (storedBytes (make (middle)) <= limit ? low : high) = middle;
        }

        return make (low);
    }

    MidiBindingMap escapedDeviceName (int repeats)
    {
        return { { "global.playAll", makeMidiTrigger (MidiTrigger::Cc, 1, 7, "hw:1,0",
                                                      juce::String::repeatedString ("<a", repeats)) } };
    }

    MidiBindingMap plainBindings (int count)
    {
        MidiBindingMap map;

        for (int i = 0; i < count; ++i)
            map["track." + juce::String (i + 1) + ".tap"] = makeMidiTrigger (MidiTrigger::Note, 1 + i % 16, i % 128, "hw:1,0",
                                                                             "Controller " + juce::String (i % 4));
        return map;
    }

    /** A settings file in a fresh temporary folder holding the map as the window stores it. */
    struct SettingsFileWithBindings
    {
        SettingsFileWithBindings (const MidiBindingMap& map)
        {
            folder.createDirectory();
            openSettingsFile (file)->setValue (SettingsKeys::midiMappings, midiBindingsToJson (map));
        }

        ~SettingsFileWithBindings()  { folder.deleteRecursively(); }

        const juce::File folder { juce::File::getSpecialLocation (juce::File::tempDirectory)
                                      .getChildFile ("whirligander-settings-bench-" + juce::Uuid().toDashedString()) };
        const juce::File file { folder.getChildFile ("Whirligander.settings") };
    };

    void openSettingsFileHolding (benchmark::State& state, const MapMaker& make)
    {
        const auto map = largestWithin (state.range (0), make);
        const SettingsFileWithBindings settings (map);

        for (auto _ : state)
        {
            auto opened = openSettingsFile (settings.file);
            benchmark::DoNotOptimize (opened->getValue (SettingsKeys::midiMappings).length());
        }

        state.counters["storedBytes"] = (double) storedBytes (map);
        state.counters["bindings"] = (double) map.size();
    }

    void BM_OpenSettingsFileWithEscapedDeviceName (benchmark::State& state)
    {
        openSettingsFileHolding (state, escapedDeviceName);
    }

    void BM_OpenSettingsFileWithPlainBindings (benchmark::State& state)
    {
        openSettingsFileHolding (state, plainBindings);
    }
}

BENCHMARK (BM_OpenSettingsFileWithEscapedDeviceName)->Arg (ControlsFile::kMaxStoredBytes)->Arg (1 << 20)
    ->Unit (benchmark::kMillisecond);
BENCHMARK (BM_OpenSettingsFileWithPlainBindings)->Arg (ControlsFile::kMaxStoredBytes)->Arg (1 << 20)
    ->Unit (benchmark::kMillisecond);
