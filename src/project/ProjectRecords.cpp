/*
 * Names the per-track sidecar files a save writes, and checks names read back: whether a name has
 * the sidecar shape, and whether it stays a plain name inside its folder.
 */
#include "project/ProjectRecords.h"

static juce::String sidecarName (int index, const char* extension)
{
    return "track-" + juce::String (index + 1).paddedLeft ('0', 2) + extension;
}

juce::String audioSidecarName (int index)  { return sidecarName (index, ".wav"); }
juce::String midiSidecarName (int index)   { return sidecarName (index, ".mid"); }

bool isSidecarFileName (const juce::String& fileName)
{
    const auto lower = fileName.toLowerCase();

    if (! lower.startsWith ("track-") || ! (lower.endsWith (".wav") || lower.endsWith (".mid")))
        return false;

    // Strips the six-character "track-" prefix and the four-character extension, so "track-01.wav"
    // leaves "01", while "track-1.wav" leaves "1" and fails.
    const auto digits = lower.substring (6, lower.length() - 4);
    return digits.length() >= 2 && digits.containsOnly ("0123456789");
}

bool isPlainFileName (const juce::String& name)
{
    // A leading "~" names a home folder to the framework on Linux and macOS.
    return name.isNotEmpty()
        && ! name.containsAnyOf ("/\\:")
        && ! name.startsWithChar ('~')
        && name != "." && name != ".."
        && name.trim().isNotEmpty();
}
