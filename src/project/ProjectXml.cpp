#include "project/ProjectXml.h"
#include "services/RegularFile.h"
#include "services/XmlTextGuard.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
    const char* const kNotProjectXml = "not a Whirligander project XML";

    //==============================================================================
    /** An integer attribute read the way the framework reads one (leading blanks, an optional
        minus sign, then decimal digits up to the first other character), but saturating at the
        64-bit range instead of overflowing, so that no stored text can wrap into range.
    */
    juce::int64 readWholeNumber (const juce::XmlElement& e, const char* name, juce::int64 fallback)
    {
        if (! e.hasAttribute (name))
            return fallback;

        auto p = e.getStringAttribute (name).getCharPointer();

        while (p.isWhitespace())
            ++p;

        const bool negative = (*p == '-');

        if (negative)
            ++p;

        constexpr auto limit = std::numeric_limits<juce::int64>::max() / 10 - 9;
        juce::int64 value = 0;

        for (; p.isDigit(); ++p)
            if (value < limit)
                value = value * 10 + (*p - '0');

        return negative ? -value : value;
    }

    int readClampedInt (const juce::XmlElement& e, const char* name, int fallback, int low, int high)
    {
        return (int) juce::jlimit ((juce::int64) low, (juce::int64) high, readWholeNumber (e, name, fallback));
    }

    /** An int attribute brought into the int range before narrowing. */
    int readInt (const juce::XmlElement& e, const char* name, int fallback)
    {
        return readClampedInt (e, name, fallback, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    }

    /** A sidecar name from the file, or the track's own name when the stored one would lead
        out of the loop folder. Empty stays empty (no such file).
    */
    juce::String readSidecarAttribute (const juce::XmlElement& e, const char* name, const juce::String& canonical)
    {
        const auto stored = e.getStringAttribute (name);

        if (stored.isEmpty() || isPlainFileName (stored))
            return stored;

        return canonical;
    }
}

//==============================================================================
std::unique_ptr<juce::XmlElement> createProjectXml (const ProjectContent& content)
{
    auto root = std::make_unique<juce::XmlElement> ("whirligander-project");
    root->setAttribute ("version", "1");
    root->setAttribute ("sampleRate", content.sampleRate);
    root->setAttribute ("saved", juce::Time::getCurrentTime().toISO8601 (true));
    root->setAttribute ("trackCount", content.trackCount);

    if (content.beatsPerBar >= 1)
        root->setAttribute ("beatsPerBar", content.beatsPerBar);

    auto* tracks = root->createNewChildElement ("tracks");

    for (const auto& track : content.tracks)
    {
        auto* e = tracks->createNewChildElement ("track");
        e->setAttribute ("index", track.index + 1);
        e->setAttribute ("file", audioSidecarName (track.index));
        e->setAttribute ("lengthSamples", track.lengthSamples);
        e->setAttribute ("lengthSeconds", content.sampleRate > 0.0 ? track.lengthSamples / content.sampleRate : 0.0);
        e->setAttribute ("channels", track.audio.getNumChannels());
        e->setAttribute ("inputSource", track.inputSource);
        e->setAttribute ("inputSourceName", track.inputSourceName);
        e->setAttribute ("gain", (double) track.gain);
        e->setAttribute ("muted", track.muted ? "1" : "0");

        if (track.midiInDeviceId.isNotEmpty())   e->setAttribute ("midiInDeviceId", track.midiInDeviceId);
        if (track.midiInChannel != 0)            e->setAttribute ("midiInChannel", track.midiInChannel);
        if (track.midiOutDeviceId.isNotEmpty())  e->setAttribute ("midiOutDeviceId", track.midiOutDeviceId);
        if (track.midiOutChannel != 0)           e->setAttribute ("midiOutChannel", track.midiOutChannel);
        if (track.beats > 0)                     e->setAttribute ("beats", track.beats);
        if (track.midi.getNumEvents() > 0)       e->setAttribute ("midiFile", midiSidecarName (track.index));
    }

    return root;
}

void encodeProjectXml (const ProjectContent& content, juce::MemoryBlock& out)
{
    out.reset();
    juce::MemoryOutputStream stream (out, false);
    createProjectXml (content)->writeTo (stream);
}

//==============================================================================
ProjectDescription readProjectFile (const juce::File& projectXml, int defaultTrackCount)
{
    ProjectDescription failure;
    failure.projectFile = projectXml;

    // Only a regular file is read (a FIFO in its place would block, a link to a device
    // never end), and never more than the reader accepts.
    if (! isRegularFile (projectXml))
    {
        failure.error = "project file does not exist";
        return failure;
    }

    juce::MemoryBlock bytes;

    if (readRegularFile (projectXml, kMaxProjectXmlBytes, bytes).failed())
    {
        failure.error = kNotProjectXml;
        return failure;
    }

    auto description = readProjectXmlData (bytes.getData(), bytes.getSize(), defaultTrackCount);
    description.projectFile = projectXml;
    return description;
}

ProjectDescription readProjectXmlData (const void* data, size_t size, int defaultTrackCount)
{
    // A zero byte ends the text for every check, but not for the parser's blind steps, which
    // would walk on into what no check has seen; the writer never puts one in (nor UTF-16).
    if (data == nullptr || size > (size_t) kMaxProjectXmlBytes || std::memchr (data, 0, size) != nullptr)
    {
        ProjectDescription refused;
        refused.error = kNotProjectXml;
        return refused;
    }

    // The conversion a file read makes of its bytes.
    juce::MemoryInputStream stream (data, size, false);
    return readProjectXmlText (stream.readEntireStreamAsString(), defaultTrackCount);
}

ProjectDescription readProjectXmlText (const juce::String& xmlText, int defaultTrackCount)
{
    ProjectDescription d;

    if (xmlText.getNumBytesAsUTF8() > (size_t) kMaxProjectXmlBytes || ! isSafeXmlText (xmlText, kMaxProjectXmlDepth))
    {
        d.error = kNotProjectXml;
        return d;
    }

    // Parsed from the text alone: the document has no input source, so the parser never
    // opens another file.
    juce::XmlDocument document (xmlText);
    const auto root = document.getDocumentElement();

    if (root == nullptr || ! root->getTagName().equalsIgnoreCase ("whirligander-project"))
    {
        d.error = kNotProjectXml;
        return d;
    }

    const auto sampleRate = root->getDoubleAttribute ("sampleRate", 0.0);
    d.sampleRate = std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : 0.0;
    d.beatsPerBar = readClampedInt (*root, "beatsPerBar", 0, 0, 64);

    // Clamped before narrowing, so that no stored value can wrap into range: below 1 reads as
    // one track, above the slots there are is refused.
    const auto storedTrackCount = readWholeNumber (*root, "trackCount", defaultTrackCount);

    if (storedTrackCount > kMaxTrackSlots)
    {
        d.error = "too many tracks";
        return d;
    }

    d.trackCount = (int) juce::jmax ((juce::int64) 1, storedTrackCount);
    int legacyBeatsPerBar = 0;

    const juce::XmlElement* tracks = nullptr;

    for (auto* child : root->getChildIterator())
    {
        if (child->getTagName().equalsIgnoreCase ("tracks"))
        {
            tracks = child;
            break;
        }
    }

    if (tracks != nullptr)
    {
        for (auto* e : tracks->getChildIterator())
        {
            if (! e->getTagName().equalsIgnoreCase ("track"))
                continue;

            const auto storedIndex = readWholeNumber (*e, "index", 0);

            if (storedIndex < 1)
                continue;

            if (storedIndex > kMaxTrackSlots)
            {
                ProjectDescription refused;
                refused.error = "too many tracks";
                return refused;
            }

            TrackDescription t;
            t.index = (int) storedIndex - 1;
            t.lengthSamples = juce::jmax (0, readInt (*e, "lengthSamples", 0));
            t.channels = readClampedInt (*e, "channels", 0, 0, 256);
            t.inputSource = readInt (*e, "inputSource", -1);

            const auto gain = e->getDoubleAttribute ("gain", 1.0);
            t.gain = std::isfinite (gain) ? (float) juce::jlimit (0.0, 2.0, gain) : 1.0f;

            t.muted = e->getBoolAttribute ("muted", false);
            t.midiInDeviceId = e->getStringAttribute ("midiInDeviceId");
            t.midiInChannel = readClampedInt (*e, "midiInChannel", 0, 0, 16);
            t.midiOutDeviceId = e->getStringAttribute ("midiOutDeviceId");
            t.midiOutChannel = readClampedInt (*e, "midiOutChannel", 0, 0, 16);
            t.file = readSidecarAttribute (*e, "file", audioSidecarName (t.index));
            t.midiFile = readSidecarAttribute (*e, "midiFile", midiSidecarName (t.index));

            t.beats = readClampedInt (*e, "beats", 0, 0, 1024);

            if (t.beats == 0)
            {
                // Older files stored bars and beats per bar on each track.
                const auto bars = readInt (*e, "bars", 0);
                const auto trackBeatsPerBar = readInt (*e, "beatsPerBar", 0);

                if (bars > 0 && trackBeatsPerBar > 0)
                {
                    t.beats = (int) juce::jmin ((juce::int64) 1024, (juce::int64) bars * trackBeatsPerBar);

                    if (legacyBeatsPerBar == 0)
                        legacyBeatsPerBar = juce::jmin (64, trackBeatsPerBar);
                }
            }

            d.trackCount = juce::jmax (d.trackCount, t.index + 1);
            d.tracks.push_back (std::move (t));
        }
    }

    if (d.beatsPerBar == 0)
        d.beatsPerBar = legacyBeatsPerBar;

    if (d.trackCount < 2)
        d.trackCount = 1;

    d.ok = true;
    return d;
}
