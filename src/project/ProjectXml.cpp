#include "project/ProjectXml.h"

#include <cmath>

namespace
{
    const char* const kNotProjectXml = "not a Whirligander project XML";

    //==============================================================================
    /** True when the text holds no document type declaration or entity declaration and its
        elements nest no deeper than the limit. JUCE's parser recurses once per level, so a
        deeply nested file must be refused before it is parsed.
    */
    bool isSafeXmlText (const juce::String& text)
    {
        auto p = text.getCharPointer();
        int depth = 0;

        auto skipPast = [&p] (const char* terminator)
        {
            const auto length = (int) std::strlen (terminator);

            while (! p.isEmpty())
            {
                if (p.compareUpTo (juce::CharPointer_ASCII (terminator), length) == 0)
                {
                    p += length;
                    return true;
                }

                ++p;
            }

            return false;
        };

        while (! p.isEmpty())
        {
            if (*p != '<')
            {
                ++p;
                continue;
            }

            if (p.compareUpTo (juce::CharPointer_ASCII ("<!--"), 4) == 0)
            {
                p += 4;
                if (! skipPast ("-->")) return false;
                continue;
            }

            if (p.compareUpTo (juce::CharPointer_ASCII ("<![CDATA["), 9) == 0)
            {
                p += 9;
                if (! skipPast ("]]>")) return false;
                continue;
            }

            if (p.compareUpTo (juce::CharPointer_ASCII ("<?"), 2) == 0)
            {
                p += 2;
                if (! skipPast ("?>")) return false;
                continue;
            }

            ++p;

            // "<!DOCTYPE", "<!ENTITY" and any other declaration.
            if (*p == '!')
                return false;

            const bool isEndTag = (*p == '/');

            // Walk to the end of the tag, stepping over quoted attribute values.
            juce::juce_wchar quote = 0, previous = 0;

            while (! p.isEmpty())
            {
                const auto c = *p;

                if (quote != 0)
                {
                    if (c == quote)
                        quote = 0;
                }
                else if (c == '"' || c == '\'')
                {
                    quote = c;
                }
                else if (c == '>')
                {
                    break;
                }

                previous = c;
                ++p;
            }

            if (p.isEmpty())
                return true; // unterminated: the parser refuses it

            ++p;

            if (isEndTag)
                --depth;
            else if (previous != '/' && ++depth > kMaxProjectXmlDepth)
                return false;
        }

        return true;
    }

    //==============================================================================
    int readClampedInt (const juce::XmlElement& e, const char* name, int fallback, int low, int high)
    {
        return juce::jlimit (low, high, e.getIntAttribute (name, fallback));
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

    if (projectXml.getFullPathName().isEmpty() || ! projectXml.existsAsFile())
    {
        failure.error = "project file does not exist";
        return failure;
    }

    if (projectXml.getSize() > kMaxProjectXmlBytes)
    {
        failure.error = kNotProjectXml;
        return failure;
    }

    auto description = readProjectXmlText (projectXml.loadFileAsString(), defaultTrackCount);
    description.projectFile = projectXml;
    return description;
}

ProjectDescription readProjectXmlText (const juce::String& xmlText, int defaultTrackCount)
{
    ProjectDescription d;

    if (xmlText.getNumBytesAsUTF8() > (size_t) kMaxProjectXmlBytes || ! isSafeXmlText (xmlText))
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

    // Compared before narrowing, so that huge values cannot wrap into range.
    const auto storedTrackCount = root->hasAttribute ("trackCount")
                                      ? root->getStringAttribute ("trackCount").getLargeIntValue()
                                      : (juce::int64) defaultTrackCount;

    if (storedTrackCount > kMaxTrackSlots)
    {
        d.error = "too many tracks";
        return d;
    }

    d.trackCount = (int) storedTrackCount;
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

            const auto storedIndex = e->getStringAttribute ("index").getLargeIntValue();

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
            t.lengthSamples = juce::jmax (0, e->getIntAttribute ("lengthSamples", 0));
            t.inputSource = e->getIntAttribute ("inputSource", -1);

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
                const auto bars = e->getIntAttribute ("bars", 0);
                const auto trackBeatsPerBar = e->getIntAttribute ("beatsPerBar", 0);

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
