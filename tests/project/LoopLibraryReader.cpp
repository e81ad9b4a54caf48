// A second process that reads a loop library the way the looper does while a test saves into
// it. Not part of the gtest binary.
//
//   WhirliganderLoopReader <library> <request FIFO> <work folder>
//
// For every byte read from the FIFO it lists the library, opens its first loop and exports
// it to a zip in the work folder (made and emptied by the reader), then prints one line: "listed <n>; opened <what>; exported <what>", where
// <what> is LoopVersions::describe of the folder opened and of the zip unpacked. It ends when
// the FIFO has no writer left.

#include "project/LoopFolder.h"
#include "project/LoopLibrary.h"
#include "project/LoopZip.h"
#include "LoopVersions.h"

#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace
{
    /** The library as its menu lists it: stopped saves finished, folders without a loop left out. */
    juce::Array<juce::File> listLibrary (const juce::File& library)
    {
        auto folders = library.findChildFiles (juce::File::findDirectories, false, "*", juce::File::FollowSymlinks::no);

        for (const auto& folder : folders)
            finishInterruptedSave (folder);

        removeFoldersWithoutProjectFile (folders);
        return folders;
    }

    /** The loop as it is opened: a stopped save finished first, then project.xml and its takes read. */
    juce::String openLoop (const juce::File& folder)
    {
        finishInterruptedSave (folder);
        return LoopVersions::describe (folder);
    }

    juce::String exportAndUnpack (const juce::File& folder, const juce::File& work)
    {
        work.deleteRecursively();
        work.createDirectory();
        const auto zip = work.getChildFile ("loop.zip");
        const auto exported = exportProjectZip (folder, zip);

        if (! exported.ok)
            return "not exported: " + exported.error;

        juce::ZipFile archive (zip);
        const auto unpacked = work.getChildFile ("unpacked");

        if (archive.uncompressTo (unpacked).failed())
            return "not unpacked";

        return LoopVersions::describe (unpacked.getChildFile (folder.getFileName()));
    }

    juce::String readOnce (const juce::File& library, const juce::File& work)
    {
        const auto loops = listLibrary (library);
        auto line = "listed " + juce::String (loops.size());

        if (! loops.isEmpty())
            line << "; opened " << openLoop (loops.getFirst()) << "; exported " << exportAndUnpack (loops.getFirst(), work);

        return line;
    }
}

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::cerr << "usage: WhirliganderLoopReader <library> <request FIFO> <work folder>\n";
        return 2;
    }

    const juce::File library (juce::String::fromUTF8 (argv[1]));
    const auto requests = ::open (argv[2], O_RDONLY | O_CLOEXEC);

    if (requests < 0)
        return 1;

    const juce::File work (juce::String::fromUTF8 (argv[3]));

    for (char request; ::read (requests, &request, 1) == 1;)
        std::cout << readOnce (library, work) << std::endl;

    work.deleteRecursively();
    ::close (requests);
    return 0;
}
