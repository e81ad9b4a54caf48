#include "services/PrivateTemporaryFolder.h"

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
 #include <cerrno>
 #include <cstring>
 #include <sys/stat.h>
#endif

juce::File createPrivateTemporaryFolder (const juce::String& namePrefix, juce::String& error)
{
    // A random name is taken by another account only on purpose; a few more tries then give
    // up rather than use what is there.
    constexpr int kAttempts = 8;
    const auto parent = juce::File::getSpecialLocation (juce::File::tempDirectory);
    error.clear();

    for (int attempt = 0; attempt < kAttempts; ++attempt)
    {
        const auto folder = parent.getChildFile (namePrefix + juce::Uuid().toDashedString());

       #if JUCE_LINUX || JUCE_BSD || JUCE_MAC
        // mkdir fails on any name that exists, a link included: the folder is the one made here.
        if (::mkdir (folder.getFullPathName().toRawUTF8(), S_IRWXU) == 0)
        {
            // The umask may have taken bits the owner needs.
            ::chmod (folder.getFullPathName().toRawUTF8(), S_IRWXU);
            return folder;
        }

        if (errno != EEXIST)
        {
            error = "could not create a folder in " + parent.getFullPathName() + ": " + juce::String (std::strerror (errno));
            return {};
        }
       #else
        if (! folder.exists() && folder.createDirectory().wasOk())
            return folder;
       #endif
    }

    error = "could not create a folder of a new name in " + parent.getFullPathName();
    return {};
}

PrivateTemporaryFolder::~PrivateTemporaryFolder()
{
    if (wasCreated())
        folder.deleteRecursively (false);
}
