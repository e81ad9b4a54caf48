#include "services/FolderLock.h"

#if ! JUCE_WINDOWS
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/file.h>
 #include <unistd.h>
#endif

FolderLock::FolderLock (const juce::File& folder, Wait wait)
{
   #if JUCE_WINDOWS
    juce::ignoreUnused (folder, wait);
   #else
    // Closed on exec: a program this one starts must not keep the folder locked after it ends.
    descriptor = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (descriptor < 0)
        return;

    const auto operation = LOCK_EX | (wait == Wait::no ? LOCK_NB : 0);
    int result;

    do
        result = ::flock (descriptor, operation);
    while (result != 0 && errno == EINTR);

    // Only someone else's lock keeps it: a file system without locks is treated as unshared.
    held = result == 0 || errno != EWOULDBLOCK;
   #endif
}

FolderLock::~FolderLock()
{
   #if ! JUCE_WINDOWS
    // Closing the descriptor lets go of the lock.
    if (descriptor >= 0)
        ::close (descriptor);
   #endif
}
