#include "ui/XvfbDisplay.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    constexpr int kStartTimeoutMs = 15000;
    constexpr int kStopTimeoutMs = 5000;
    constexpr int kFirstDisplayNumber = 100, kDisplayNumberSpread = 400;

    /** Sets Xlib up as JUCE does for itself only in stand-alone apps, and as a host does for a
        plug-in: thread support, since JUCE's OpenGL render thread shares the window system's X
        connection with the message thread and guards it with XLockDisplay, which works only
        after XInitThreads (called before any other Xlib call); and an error handler that goes
        on after a failed request (JUCE sets window-manager properties that a bare server
        without a window manager refuses) where Xlib's own would end the process.
    */
    bool initialiseXlib()
    {
        auto* library = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);

        if (library == nullptr)
            return false;

        using InitThreads = int (*)();
        using ErrorHandler = int (*) (void* display, void* event);
        using SetErrorHandler = ErrorHandler (*) (ErrorHandler);

        const auto initThreads = reinterpret_cast<InitThreads> (dlsym (library, "XInitThreads"));
        const auto setErrorHandler = reinterpret_cast<SetErrorHandler> (dlsym (library, "XSetErrorHandler"));

        if (initThreads == nullptr || setErrorHandler == nullptr || initThreads() == 0)
            return false;

        setErrorHandler ([] (void*, void*) { return 0; });
        return true;
    }

    /** The program of that name in a folder of PATH; none when there is none. */
    juce::File findOnPath (const juce::String& program)
    {
        for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
        {
            if (! juce::File::isAbsolutePath (folder))
                continue;

            const auto candidate = juce::File (folder).getChildFile (program);

            if (candidate.existsAsFile() && access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
                return candidate;
        }

        return {};
    }

    /** Waits for the child to end; true when it did within the time. */
    bool waitForExit (pid_t child, int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        for (;;)
        {
            if (waitpid (child, nullptr, WNOHANG) != 0)
                return true;

            if (juce::Time::getMillisecondCounter() >= deadline)
                return false;

            juce::Thread::sleep (10);
        }
    }

    /** Reads one line from the descriptor, waiting at most until the deadline; false when the
        writer closed it or the time ran out before a whole line came.
    */
    bool readLine (int fd, juce::uint32 deadline, juce::String& line)
    {
        for (;;)
        {
            const auto now = juce::Time::getMillisecondCounter();

            if (now >= deadline)
                return false;

            pollfd readable { fd, POLLIN, 0 };
            const auto ready = poll (&readable, 1, (int) (deadline - now));

            if (ready < 0 && errno == EINTR)
                continue;

            char c = 0;

            if (ready <= 0 || read (fd, &c, 1) != 1)
                return false;

            if (c == '\n')
                return true;

            line << juce::String::charToString ((juce::juce_wchar) (unsigned char) c);
        }
    }
}

//==============================================================================
XvfbDisplay& XvfbDisplay::getShared()
{
    // A function-local static is destroyed after main returns, when JUCE has closed its
    // connection; a server gone before that would make Xlib end the process.
    static XvfbDisplay display;
    return display;
}

XvfbDisplay::XvfbDisplay()
{
    start();
}

XvfbDisplay::~XvfbDisplay()
{
    stop();
}

//==============================================================================
bool XvfbDisplay::onOwnConnection (const std::function<void (void* display, void* xlib)>& use) const
{
    if (! isRunning())
        return false;

    // Xlib is loaded the way JUCE loads it, by name at run time, with a display as an opaque
    // pointer; the input is made on a connection of its own, so that its events reach JUCE's
    // connection as input of the server and wake its event loop.
    using OpenDisplay = void* (*) (const char*);
    using Sync = int (*) (void*, int);
    using CloseDisplay = int (*) (void*);

    auto* library = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);

    if (library == nullptr)
        return false;

    const auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (library, "XOpenDisplay"));
    const auto sync = reinterpret_cast<Sync> (dlsym (library, "XSync"));
    const auto closeDisplay = reinterpret_cast<CloseDisplay> (dlsym (library, "XCloseDisplay"));
    auto made = false;

    if (openDisplay != nullptr && sync != nullptr && closeDisplay != nullptr)
    {
        if (auto* display = openDisplay (name.toRawUTF8()))
        {
            use (display, library);

            // The sync waits until the server has taken the input.
            sync (display, 0);
            closeDisplay (display);
            made = true;
        }
    }

    dlclose (library);
    return made;
}

bool XvfbDisplay::movePointerTo (juce::Point<int> screenPosition) const
{
    using DefaultRootWindow = unsigned long (*) (void*);
    using WarpPointer = int (*) (void*, unsigned long, unsigned long, int, int, unsigned int, unsigned int, int, int);
    auto moved = false;

    const auto made = onOwnConnection ([&] (void* display, void* xlib)
    {
        const auto defaultRootWindow = reinterpret_cast<DefaultRootWindow> (dlsym (xlib, "XDefaultRootWindow"));
        const auto warpPointer = reinterpret_cast<WarpPointer> (dlsym (xlib, "XWarpPointer"));

        // From no window in particular (None) to the position on the root window.
        if (defaultRootWindow != nullptr && warpPointer != nullptr)
        {
            warpPointer (display, 0, defaultRootWindow (display), 0, 0, 0, 0, screenPosition.x, screenPosition.y);
            moved = true;
        }
    });

    return made && moved;
}

bool XvfbDisplay::clickPointer() const
{
    // The XTEST extension's fake input, which the server handles as a real button.
    using FakeButtonEvent = int (*) (void*, unsigned int, int, unsigned long);

    auto* xtest = dlopen ("libXtst.so.6", RTLD_NOW | RTLD_GLOBAL);

    if (xtest == nullptr)
        return false;

    const auto fakeButtonEvent = reinterpret_cast<FakeButtonEvent> (dlsym (xtest, "XTestFakeButtonEvent"));
    auto clicked = false;

    const auto made = fakeButtonEvent != nullptr && onOwnConnection ([&] (void* display, void*)
    {
        constexpr unsigned int leftButton = 1;
        clicked = fakeButtonEvent (display, leftButton, 1, 0) != 0 && fakeButtonEvent (display, leftButton, 0, 0) != 0;
    });

    dlclose (xtest);
    return made && clicked;
}

void XvfbDisplay::start()
{
    const auto server = findOnPath ("Xvfb");

    if (server == juce::File())
    {
        problem = "Xvfb is not installed (scripts/install-deps.sh installs it)";
        return;
    }

    errorLog = juce::File::createTempFile (".xvfb.log");

    // Never display 0: a process without DISPLAY (every other test) connects there, and would
    // lose its connection, and with it its life, when this server ends. Test processes running
    // side by side start their search at different numbers; a number taken meanwhile makes the
    // server fail at once, and the next one is tried.
    const auto firstNumber = kFirstDisplayNumber + (int) (getpid() % kDisplayNumberSpread);

    for (int attempt = 0; attempt < kDisplayNumberSpread && pid <= 0; ++attempt)
    {
        const auto number = kFirstDisplayNumber + (firstNumber - kFirstDisplayNumber + attempt) % kDisplayNumberSpread;

        if (! juce::File ("/tmp/.X11-unix/X" + juce::String (number)).exists()
              && ! juce::File ("/tmp/.X" + juce::String (number) + "-lock").exists())
            launch (server, number);
    }

    if (pid <= 0)
        return;

    problem.clear();
    setenv ("DISPLAY", name.toRawUTF8(), 1);

    if (! initialiseXlib())
    {
        stop();
        problem = "Xlib (libX11.so.6) could not be set up for threads";
    }
}

void XvfbDisplay::launch (const juce::File& server, int number)
{
    const auto serverPath = server.getFullPathName(), errorLogPath = errorLog.getFullPathName();
    const auto displayName = ":" + juce::String (number);

    // With -displayfd the server writes its display number, once it accepts connections, to
    // the given descriptor: here its standard output, our pipe.
    const char* const arguments[] = { "Xvfb", displayName.toRawUTF8(), "-displayfd", "1", "-screen", "0",
                                      "1280x1024x24", "-nolisten", "tcp", nullptr };
    int numberPipe[2] = { -1, -1 };

    if (pipe (numberPipe) != 0)
    {
        problem = "no pipe for Xvfb's display number: " + juce::String (std::strerror (errno));
        return;
    }

    const auto child = fork();

    if (child == 0)
    {
        // Only async-signal-safe calls between fork and exec. The server is ended with this
        // process even when the process dies without running its destructors.
        prctl (PR_SET_PDEATHSIG, SIGTERM);
        const auto input = open ("/dev/null", O_RDONLY);
        const auto errors = open (errorLogPath.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2 (input, STDIN_FILENO);
        dup2 (numberPipe[1], STDOUT_FILENO);
        dup2 (errors, STDERR_FILENO);
        close (numberPipe[0]);
        close (numberPipe[1]);
        execv (serverPath.toRawUTF8(), const_cast<char* const*> (arguments));
        _exit (127);
    }

    close (numberPipe[1]);

    if (child < 0)
    {
        close (numberPipe[0]);
        problem = "Xvfb could not be started: " + juce::String (std::strerror (errno));
        return;
    }

    juce::String reported;
    const auto ready = readLine (numberPipe[0], juce::Time::getMillisecondCounter() + kStartTimeoutMs, reported)
                         && reported == juce::String (number);
    close (numberPipe[0]);

    if (! ready)
    {
        kill (child, SIGKILL);
        waitpid (child, nullptr, 0);
        problem = "Xvfb did not start on " + displayName + ": " + errorLog.loadFileAsString().trim();
        return;
    }

    pid = child;
    name = displayName;
}

void XvfbDisplay::stop()
{
    if (pid > 0)
    {
        kill (pid, SIGTERM);

        if (! waitForExit (pid, kStopTimeoutMs))
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
    }

    pid = -1;
    errorLog.deleteFile();
}
