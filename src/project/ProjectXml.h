#pragma once

#include "project/ProjectRecords.h"
#include <memory>

//==============================================================================
/** The root element of project.xml for a loop ("whirligander-project" with its "tracks").
    The caller writes it out (see encodeProjectXml). Cannot fail. Any thread.
*/
std::unique_ptr<juce::XmlElement> createProjectXml (const ProjectContent& content);

/** Writes project.xml for the loop into out (emptied first) with the default XML text format:
    UTF-8 declaration, CR LF line ends, attribute lists wrapped at 60 characters.
*/
void encodeProjectXml (const ProjectContent& content, juce::MemoryBlock& out);

/** Reads a project.xml file. defaultTrackCount is used when the root has no "trackCount"
    (2 for the loop loader, 1 for the plug-in state). Never throws; failures come back with
    ok = false and the reason in error. Any thread.
*/
ProjectDescription readProjectFile (const juce::File& projectXml, int defaultTrackCount);

/** The same reader on the bytes of a project.xml in memory; projectFile stays empty. Bytes
    holding a zero are refused.
*/
ProjectDescription readProjectXmlData (const void* data, size_t size, int defaultTrackCount);

/** The same reader on project.xml text already in memory; projectFile stays empty. */
ProjectDescription readProjectXmlText (const juce::String& xmlText, int defaultTrackCount);

/** Largest project.xml the reader accepts, in bytes. */
inline constexpr juce::int64 kMaxProjectXmlBytes = 4 * 1024 * 1024;

/** Deepest element nesting the reader accepts. */
inline constexpr int kMaxProjectXmlDepth = 16;
