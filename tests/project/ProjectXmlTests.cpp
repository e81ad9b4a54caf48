/*
 * Tests the project records' sidecar naming, the project XML writer, and the reader. The reader is
 * checked for round trips through a file, lenient handling of old or sparse documents, clamping of
 * numbers, keeping sidecar names inside the folder, and refusing malformed or hostile text, deep
 * nesting, too many tracks and oversized files. The two helpers below build XML text from pieces,
 * and makeTestContent supplies the four-track loop most writer tests read back. A failed read is
 * always checked for its error text and for an empty track list.
 */
#include <gtest/gtest.h>
#include "project/ProjectXml.h"
#include "ProjectTestSupport.h"

using namespace ProjectTestSupport;

namespace
{
    // Root attributes are pasted verbatim after version="1", so an empty string leaves only a
    // trailing space before ">", which is still well-formed; track elements go inside a single
    // tracks element.
    juce::String wrapTracks (const juce::String& rootAttributes, const juce::String& tracks)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<whirligander-project version=\"1\" "
               + rootAttributes + "><tracks>" + tracks + "</tracks></whirligander-project>";
    }

    // Writes depth opening tags, then depth closing tags, so the elements nest depth levels deep;
    // for example nested ("x", 2) gives "<x><x></x></x>". The text is built in a std::string and
    // converted once at the end.
    juce::String nested (const juce::String& tag, int depth)
    {
        std::string text;
        for (int i = 0; i < depth; ++i) text += "<" + tag.toStdString() + ">";
        for (int i = 0; i < depth; ++i) text += "</" + tag.toStdString() + ">";
        return juce::String (text);
    }
}

//==============================================================================
TEST (ProjectRecords, SidecarNamesPadToTwoDigits)
{
    // Track index 0 becomes track-01, so names are one-based; 99 gives track-100, so two digits is
    // a minimum width, not a cap.
    EXPECT_EQ (audioSidecarName (0), "track-01.wav");
    EXPECT_EQ (midiSidecarName (0), "track-01.mid");
    EXPECT_EQ (audioSidecarName (9), "track-10.wav");
    EXPECT_EQ (audioSidecarName (99), "track-100.wav");
}

TEST (ProjectRecords, SidecarNamePatternMatchesOnlyNumberedTracks)
{
    // Matching ignores case but needs the whole name to be track-, at least two digits, then .wav
    // or .mid: one digit, letters, other extensions, prefixes and suffixes all fail.
    const std::pair<const char*, bool> cases[] = {
        { "track-01.wav", true }, { "TRACK-03.WAV", true }, { "track-100.mid", true }, { "Track-07.Mid", true },
        { "track-1.wav", false }, { "track-guitar.wav", false }, { "track-01.wav.bak", false },
        { "track-01.aif", false }, { "my-track-01.wav", false }, { "track-0a.wav", false }, { "project.xml", false },
    };

    for (const auto& [name, expected] : cases)
        EXPECT_EQ (isSidecarFileName (name), expected) << name;
}

TEST (ProjectRecords, TrackContentMovesWithoutCopyingSamples)
{
    auto track = makeTrack (0, 2, 1000);
    // The pointer is taken before the move; finding the same address afterwards shows the sample
    // storage was handed over rather than reallocated.
    const auto* samples = track.audio.getReadPointer (0);

    std::vector<TrackContent> tracks;
    tracks.push_back (std::move (track));

    EXPECT_EQ (tracks.front().audio.getReadPointer (0), samples);
}

//==============================================================================
TEST (ProjectXmlWriter, WritesOptionalAttributesOnlyWhenSet)
{
    auto content = makeTestContent();
    // A beatsPerBar of 0 counts as unset, so the writer must leave the root attribute out.
    content.beatsPerBar = 0;
    const auto root = createProjectXml (content);

    EXPECT_EQ (root->getTagName(), "whirligander-project");
    EXPECT_FALSE (root->hasAttribute ("beatsPerBar"));
    EXPECT_EQ (root->getStringAttribute ("sampleRate"), "48000.0");

    auto* tracks = root->getChildByName ("tracks");
    ASSERT_NE (tracks, nullptr);
    ASSERT_EQ (tracks->getNumChildElements(), 4);

    const auto* first = tracks->getChildElement (0);
    // The first track has index 0 but is written as "1": indices in the file are one-based. Being
    // mono, untagged and MIDI-free, it gets none of the MIDI or beats attributes.
    EXPECT_EQ (first->getStringAttribute ("index"), "1");
    EXPECT_EQ (first->getStringAttribute ("file"), "track-01.wav");
    EXPECT_EQ (first->getStringAttribute ("channels"), "1");
    EXPECT_FALSE (first->hasAttribute ("midiFile"));
    EXPECT_FALSE (first->hasAttribute ("beats"));
    EXPECT_FALSE (first->hasAttribute ("midiInDeviceId"));
    EXPECT_FALSE (first->hasAttribute ("midiOutChannel"));

    const auto* tagged = tracks->getChildElement (1);
    // This is index 2 from makeTestContent, so its sidecars are track-03. Its gain of 0.8f is
    // written at double precision, and lengthSeconds is 96000 / 48000 = 2.0.
    EXPECT_EQ (tagged->getStringAttribute ("gain"), "0.800000011920929");
    EXPECT_EQ (tagged->getStringAttribute ("midiFile"), "track-03.mid");
    EXPECT_EQ (tagged->getStringAttribute ("beats"), "4");
    EXPECT_EQ (tagged->getStringAttribute ("lengthSeconds"), "2.0");
    // Index 5 never sets inputSourceName, yet the attribute is still present, unlike the MIDI
    // attributes, which appear only when set.
    EXPECT_TRUE (tracks->getChildElement (2)->hasAttribute ("inputSourceName"));
}

TEST (ProjectXmlWriter, EmptyLoopStillHasTracksElement)
{
    // A default content with no tracks must still produce an empty tracks child.
    ProjectContent content;
    content.sampleRate = 44100.0;
    const auto root = createProjectXml (content);
    ASSERT_NE (root->getChildByName ("tracks"), nullptr);
    EXPECT_EQ (root->getChildByName ("tracks")->getNumChildElements(), 0);
}

TEST (ProjectXmlReader, WriteThenReadGivesBackEveryField)
{
    TempFolder temp;
    const auto content = makeTestContent();
    juce::MemoryBlock block;
    encodeProjectXml (content, block);
    ASSERT_TRUE ((temp / "project.xml").replaceWithData (block.getData(), block.getSize()));

    // The default of 2 must lose to the file's trackCount of 12.
    const auto d = readProjectFile (temp / "project.xml", 2);
    ASSERT_TRUE (d.ok) << d.error;
    EXPECT_EQ (d.error, "");
    EXPECT_EQ (d.projectFile, temp / "project.xml");
    EXPECT_EQ (d.trackCount, 12);
    EXPECT_EQ (d.sampleRate, 48000.0);
    EXPECT_EQ (d.beatsPerBar, 4);
    ASSERT_EQ (d.tracks.size(), content.tracks.size());

    for (size_t i = 0; i < d.tracks.size(); ++i)
    {
        const auto& in = content.tracks[i];
        const auto& out = d.tracks[i];
        // The file stores one-based indices, so equal indices here show the reader subtracts the
        // one back.
        EXPECT_EQ (out.index, in.index);
        EXPECT_EQ (out.lengthSamples, in.lengthSamples);
        EXPECT_EQ (out.inputSource, in.inputSource);
        EXPECT_EQ (out.gain, in.gain);
        EXPECT_EQ (out.muted, in.muted);
        EXPECT_EQ (out.midiInDeviceId, in.midiInDeviceId);
        EXPECT_EQ (out.midiInChannel, in.midiInChannel);
        EXPECT_EQ (out.midiOutDeviceId, in.midiOutDeviceId);
        EXPECT_EQ (out.midiOutChannel, in.midiOutChannel);
        EXPECT_EQ (out.beats, in.beats);
        EXPECT_EQ (out.file, audioSidecarName (in.index));
        // A MIDI sidecar is named only for tracks with events, here indices 2 and 5; the others
        // read back an empty midiFile.
        EXPECT_EQ (out.midiFile, in.midi.getNumEvents() > 0 ? midiSidecarName (in.index) : juce::String());
    }
}

//==============================================================================
TEST (ProjectXmlReader, ReadsOldAndSparseFilesByTheirRules)
{
    // The trailing fields default to what a track with no attributes reads as: beats 0, gain 1,
    // inputSource -1, not muted.
    struct Case
    {
        const char* name;
        juce::String xml;
        int defaultTrackCount;
        int trackCount, beatsPerBar;
        size_t numTracks;
        int firstBeats = 0;
        float firstGain = 1.0f;
        int firstInputSource = -1;
        bool firstMuted = false;
    };

    // Worked rules: legacy bars 4 times beatsPerBar 3 gives 12 beats, and the root takes the first
    // track's 3, not the second's 5. Explicit beats of 6 override bars, and the track's
    // beatsPerBar then does not reach the root. A root beatsPerBar of 7 beats legacy values. Index
    // 5 raises trackCount from 2 to 5. A zero, negative or out-of-range trackCount becomes 1. A
    // missing one takes the caller's default (2 or 1). Tracks with a missing, zero or non-numeric
    // index, and elements other than track, are dropped.
    const Case cases[] = {
        { "no beatsPerBar on root", wrapTracks ("trackCount=\"2\"", "<track index=\"1\"/>"), 2, 2, 0, 1 },
        { "legacy bars", wrapTracks ("trackCount=\"2\"", "<track index=\"1\" bars=\"4\" beatsPerBar=\"3\"/><track index=\"2\" bars=\"2\" beatsPerBar=\"5\"/>"), 2, 2, 3, 2, 12 },
        { "beats win over bars", wrapTracks ("", "<track index=\"1\" beats=\"6\" bars=\"4\" beatsPerBar=\"3\"/>"), 2, 2, 0, 1, 6 },
        { "root beatsPerBar wins over legacy", wrapTracks ("beatsPerBar=\"7\"", "<track index=\"1\" bars=\"4\" beatsPerBar=\"3\"/>"), 2, 2, 7, 1, 12 },
        { "index beyond trackCount", wrapTracks ("trackCount=\"2\"", "<track index=\"5\"/>"), 2, 5, 0, 1 },
        { "trackCount 0 without tracks", wrapTracks ("trackCount=\"0\"", ""), 2, 1, 0, 0 },
        { "negative trackCount", wrapTracks ("trackCount=\"-4\"", ""), 2, 1, 0, 0 },
        { "trackCount below the int range", wrapTracks ("trackCount=\"-2147483649\"", ""), 2, 1, 0, 0 },
        { "trackCount far below the 64-bit range", wrapTracks ("trackCount=\"-99999999999999999999999\"", ""), 2, 1, 0, 0 },
        { "loader default", wrapTracks ("", "<track index=\"1\"/>"), 2, 2, 0, 1 },
        { "state default", wrapTracks ("", "<track index=\"1\"/>"), 1, 1, 0, 1 },
        { "missing gain and input", wrapTracks ("", "<track index=\"1\"/>"), 2, 2, 0, 1, 0, 1.0f, -1 },
        { "muted true", wrapTracks ("", "<track index=\"1\" muted=\"true\" inputSource=\"4\" gain=\"0.5\"/>"), 2, 2, 0, 1, 0, 0.5f, 4, true },
        { "muted no", wrapTracks ("", "<track index=\"1\" muted=\"no\"/>"), 2, 2, 0, 1 },
        { "tracks without index dropped", wrapTracks ("", "<track/><track index=\"0\"/><track index=\"x\"/><other index=\"1\"/>"), 2, 2, 0, 0 },
        { "no tracks element", "<whirligander-project trackCount=\"3\"/>", 2, 3, 0, 0 },
        { "capital tags", "<WHIRLIGANDER-PROJECT trackCount=\"1\"><TRACKS><TRACK index=\"1\"/></TRACKS></WHIRLIGANDER-PROJECT>", 2, 1, 0, 1 },
        { "comments and CDATA", wrapTracks ("", "<!-- <a><b> --><track index=\"1\"><![CDATA[<x><y>]]></track>"), 2, 2, 0, 1 },
        { "entities", wrapTracks ("", "<track index=\"1\" file=\"a&amp;b&#x41;&#66;&LT;.wav\"/>&quot;&apos;&gt;"), 2, 2, 0, 1 },
        { "declaration and instructions before the root", "<?xml version=\"1.0\"?>\r\n<?other x?>\r\n<whirligander-project><tracks><track index=\"1\"/></tracks></whirligander-project>", 2, 2, 0, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The second argument is the track count used only when the root carries none.
        const auto d = readProjectXmlText (c.xml, c.defaultTrackCount);
        ASSERT_TRUE (d.ok) << d.error;
        EXPECT_EQ (d.trackCount, c.trackCount);
        EXPECT_EQ (d.beatsPerBar, c.beatsPerBar);
        ASSERT_EQ (d.tracks.size(), c.numTracks);

        if (c.numTracks > 0)
        {
            EXPECT_EQ (d.tracks[0].beats, c.firstBeats);
            EXPECT_EQ (d.tracks[0].gain, c.firstGain);
            EXPECT_EQ (d.tracks[0].inputSource, c.firstInputSource);
            EXPECT_EQ (d.tracks[0].muted, c.firstMuted);
        }
    }
}

TEST (ProjectXmlReader, ClampsNumbersFromTheFile)
{
    // beatsPerBar is capped at 64 and a NaN sampleRate reads as 0. Gain is held to 0..2, with an
    // infinite or NaN gain falling back to 1. MIDI channels are held to 0..16, beats is capped at
    // 1024 (including bars 1000000 times 1000000), and a negative length becomes 0.
    const auto d = readProjectXmlText (wrapTracks ("beatsPerBar=\"100\" sampleRate=\"nan\"",
        "<track index=\"1\" gain=\"5\" midiInChannel=\"17\" midiOutChannel=\"-3\" beats=\"5000\" lengthSamples=\"-10\"/>"
        "<track index=\"2\" gain=\"-1\" bars=\"1000000\" beatsPerBar=\"1000000\"/>"
        "<track index=\"3\" gain=\"1e999\"/>"
        "<track index=\"4\" gain=\"nan\"/>"), 2);

    ASSERT_TRUE (d.ok) << d.error;
    EXPECT_EQ (d.beatsPerBar, 64);
    EXPECT_EQ (d.sampleRate, 0.0);
    ASSERT_EQ (d.tracks.size(), 4u);
    EXPECT_EQ (d.tracks[0].gain, 2.0f);
    EXPECT_EQ (d.tracks[0].midiInChannel, 16);
    EXPECT_EQ (d.tracks[0].midiOutChannel, 0);
    EXPECT_EQ (d.tracks[0].beats, 1024);
    EXPECT_EQ (d.tracks[0].lengthSamples, 0);
    EXPECT_EQ (d.tracks[1].gain, 0.0f);
    EXPECT_EQ (d.tracks[1].beats, 1024);
    EXPECT_EQ (d.tracks[2].gain, 1.0f);
    EXPECT_EQ (d.tracks[3].gain, 1.0f);
}

TEST (ProjectXmlReader, SidecarNamesThatLeaveTheFolderBecomeTheTracksOwn)
{
    // Any stored name with a slash or backslash, a colon, exactly "..", or a leading tilde is
    // replaced by the track's own sidecar name; for index 2 that is track-02. Plain names,
    // including ones with spaces, an inner tilde or another track's number, are kept. midiFile
    // follows the same rule with .mid.
    const std::pair<const char*, const char*> cases[] = {
        { "../../etc/passwd", "track-02.wav" },
        { "/etc/passwd", "track-02.wav" },
        { "sub/take.wav", "track-02.wav" },
        { "..\\take.wav", "track-02.wav" },
        { "C:take.wav", "track-02.wav" },
        { "..", "track-02.wav" },
        { "~", "track-02.wav" },
        { "~root", "track-02.wav" },
        { "~take.wav", "track-02.wav" },
        { "my take.wav", "my take.wav" },
        { "take~2.wav", "take~2.wav" },
        { "track-07.wav", "track-07.wav" },
    };

    for (const auto& [stored, expected] : cases)
    {
        const auto d = readProjectXmlText (wrapTracks ("", "<track index=\"2\" file=\"" + juce::String (stored)
                                                           + "\" midiFile=\"" + juce::String (stored).replace (".wav", ".mid") + "\"/>"), 2);
        ASSERT_TRUE (d.ok);
        ASSERT_EQ (d.tracks.size(), 1u);
        EXPECT_EQ (d.tracks[0].file, expected) << stored;
        EXPECT_EQ (d.tracks[0].midiFile, juce::String (expected).replace (".wav", ".mid")) << stored;
    }
}

//==============================================================================
TEST (ProjectXmlReader, RefusesBadAndHostileText)
{
    // Every structural problem yields this one message; only over-large counts yield "too many
    // tracks".
    const juce::String notProject = "not a Whirligander project XML";

    // A DOCTYPE is refused outright, so its entities are never expanded. More than 16 levels of
    // nesting is refused, including cases where unmatched quotes, a "<" inside a quoted value, or
    // stray end tags before the root could throw off a depth count.
    const std::pair<juce::String, juce::String> cases[] = {
        { "", notProject },
        { "just some text", notProject },
        { "<whirligander-project><tracks>", notProject },
        { "<other-root trackCount=\"2\"/>", notProject },
        { "<?xml version=\"1.0\"?><!DOCTYPE whirligander-project [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
          "<whirligander-project><tracks><track index=\"1\" file=\"&x;\"/></tracks></whirligander-project>", notProject },
        { "<!doctype whirligander-project><whirligander-project/>", notProject },
        { "<whirligander-project>" + nested ("x", 16) + "</whirligander-project>", notProject },
        { "<whirligander-project>" + nested ("x", 200000) + "</whirligander-project>", notProject },
        // Quotes and end tags the scan cannot pair must not hide deep nesting behind them.
        { "<whirligander-project><a \" >" + juce::String::repeatedString ("<a>", 100000), notProject },
        { "<whirligander-project><a b='1' ' >" + nested ("x", 100000) + "</whirligander-project>", notProject },
        { "<whirligander-project><a b=\"<\">" + nested ("x", 100000) + "</whirligander-project>", notProject },
        { "<whirligander-project><a b=\"1>" + nested ("x", 100000), notProject },
        { "</x></x></x></x><whirligander-project>" + nested ("x", 100000) + "</whirligander-project>", notProject },
        // Entity references the parser steps on blindly, or that make no character.
        { wrapTracks ("", "<track index=\"1\" file=\"a&#x\"/>"), notProject },
        { wrapTracks ("", "<track index=\"1\"/>&#xZ;"), notProject },
        { wrapTracks ("", "<track index=\"1\"/>&#x110000;"), notProject },
        { wrapTracks ("", "<track index=\"1\"/>&#xD800;"), notProject },
        { wrapTracks ("", "<track index=\"1\"/>&#0;"), notProject },
        { wrapTracks ("", "<track index=\"1\"/>&nbsp;"), notProject },
        { wrapTracks ("", "<track index=\"1\"/>a & b"), notProject },
        // Tags the parser would read on from as it can.
        { wrapTracks ("", "<track index=\"1\" &qu\xff;/>"), notProject },
        { wrapTracks ("", "<track index=\"1\"file=\"a\"/>"), notProject },
        { wrapTracks ("", "<track index/>"), notProject },
        { wrapTracks ("", "<track index=1/>"), notProject },
        { wrapTracks ("", "< track/>"), notProject },
        { wrapTracks ("", "<track/></track x=\"1\">"), notProject },
        // The parser never finishes on a processing instruction after character data.
        { "<whirligander-project><a>x<?p?>y</a></whirligander-project>", notProject },
        { wrapTracks ("trackCount=\"129\"", ""), "too many tracks" },
        { wrapTracks ("trackCount=\"99999999999\"", ""), "too many tracks" },
        { wrapTracks ("trackCount=\"99999999999999999999999\"", ""), "too many tracks" },
        { wrapTracks ("", "<track index=\"129\"/>"), "too many tracks" },
        { wrapTracks ("", "<track index=\"4294967297\"/>"), "too many tracks" },
    };

    for (const auto& [xml, error] : cases)
    {
        const auto d = readProjectXmlText (xml, 2);
        EXPECT_FALSE (d.ok) << xml.substring (0, 120);
        EXPECT_EQ (d.error, error) << xml.substring (0, 120);
        // A failed read must not hand back any tracks parsed before the failure.
        EXPECT_TRUE (d.tracks.empty());
    }
}

TEST (ProjectXmlReader, AcceptsTheDeepestAllowedNestingAndTheLargestSlotCount)
{
    // Root, "tracks", "track" and 13 more levels make 16.
    const auto deep = readProjectXmlText (wrapTracks ("trackCount=\"128\"", "<track index=\"128\">" + nested ("x", 13) + "</track>"), 2);
    ASSERT_TRUE (deep.ok) << deep.error;
    EXPECT_EQ (deep.trackCount, 128);
    // trackCount 128 is the largest accepted, and one-based index 128 reads back as slot 127.
    EXPECT_EQ (deep.tracks.at (0).index, 127);

    // Fourteen extra levels make 17, one past the limit.
    const auto tooDeep = readProjectXmlText (wrapTracks ("", "<track index=\"1\">" + nested ("x", 14) + "</track>"), 2);
    EXPECT_FALSE (tooDeep.ok);
}

TEST (ProjectXmlReader, RefusesMissingFoldersAndOversizedFiles)
{
    TempFolder temp;
    (temp / "folder.xml").createDirectory();

    auto big = temp / "big.xml";
    juce::String padding;
    // The comment alone is as long as the byte limit, so the text is still valid XML but too
    // large; its refusal comes from size alone and uses the generic message.
    padding << wrapTracks ("trackCount=\"2\"", "") << "<!--" << juce::String::repeatedString ("x", (int) kMaxProjectXmlBytes) << "-->";
    ASSERT_TRUE (big.replaceWithText (padding));

    // An empty File, a missing path and a directory all report the same missing-file error.
    const std::pair<juce::File, juce::String> cases[] = {
        { juce::File(), "project file does not exist" },
        { temp / "missing.xml", "project file does not exist" },
        { temp / "folder.xml", "project file does not exist" },
        { big, "not a Whirligander project XML" },
    };

    for (const auto& [file, error] : cases)
    {
        const auto d = readProjectFile (file, 2);
        EXPECT_FALSE (d.ok);
        EXPECT_EQ (d.error, error) << file.getFullPathName();
        // projectFile echoes the requested file even when the read fails.
        EXPECT_EQ (d.projectFile, file);
    }
}
