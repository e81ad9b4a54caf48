#include "ui/VirtualDisplay.h"

#include <csignal>
#include <dlfcn.h>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    /** Starts Xvfb on the given display; -displayfd makes it write the number back once it
        listens. Returns false when it did not come up (another server holds that display).
    */
    bool startXvfb (int display)
    {
        int fds[2];

        if (pipe (fds) != 0)
            return false;

        const auto pid = fork();

        if (pid < 0)
        {
            close (fds[0]);
            close (fds[1]);
            return false;
        }

        if (pid == 0)
        {
            // The server ends with the test process that started it.
            prctl (PR_SET_PDEATHSIG, SIGTERM);
            close (fds[0]);

            const auto devNull = open ("/dev/null", O_WRONLY);
            dup2 (devNull, STDOUT_FILENO);
            dup2 (devNull, STDERR_FILENO);

            const auto name = ":" + std::to_string (display);
            const auto fd = std::to_string (fds[1]);
            execlp ("Xvfb", "Xvfb", name.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                    "-nolisten", "tcp", "-noreset", (char*) nullptr);
            _exit (127);
        }

        close (fds[1]);

        // Wait up to ten seconds for the number; the pipe closes early when the server gives up.
        std::string number;
        pollfd poller { fds[0], POLLIN, 0 };

        while (poll (&poller, 1, 10000) > 0)
        {
            char c = 0;

            if (read (fds[0], &c, 1) != 1 || c == '\n')
                break;

            number += c;
        }

        close (fds[0]);

        if (number == std::to_string (display))
            return true;

        kill (pid, SIGTERM);
        waitpid (pid, nullptr, 0);
        return false;
    }

    /** Starts Xvfb on a free display well above the usual ones, so that no other process,
        such as a test that falls back on display 0 for want of a DISPLAY, ever reaches it;
        returns the display, or -1.
    */
    int startXvfbOnAFreeDisplay()
    {
        for (int attempt = 0; attempt < 20; ++attempt)
        {
            const auto display = 200 + (int) ((getpid() * 31 + attempt * 97) % 3000);

            if (startXvfb (display))
                return display;
        }

        return -1;
    }

    /** Ignores the errors the X server reports, as JUCE's own handler does in an application:
        with no window manager on the server, JUCE sets window properties the server does not
        know, and Xlib's default handler would end the test process for that.
    */
    void ignoreXErrors()
    {
        using ErrorHandler = int (*) (void*, void*);
        using SetErrorHandler = ErrorHandler (*) (ErrorHandler);

        // Left loaded for the life of the process; JUCE loads the same library.
        if (auto* library = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
            if (auto setHandler = reinterpret_cast<SetErrorHandler> (dlsym (library, "XSetErrorHandler")))
                setHandler ([] (void*, void*) { return 0; });
    }

    juce::String startAndCheck()
    {
        const auto display = startXvfbOnAFreeDisplay();

        if (display < 0)
            return "Xvfb could not be started (Debian package xvfb)";

        setenv ("DISPLAY", (":" + std::to_string (display)).c_str(), 1);
        ignoreXErrors();

        // A window with a native handle shows that JUCE reached the server.
        juce::Component probe;
        probe.setBounds (0, 0, 10, 10);
        probe.addToDesktop (0);
        const auto connected = probe.getPeer() != nullptr && probe.getPeer()->getNativeHandle() != nullptr;
        probe.removeFromDesktop();

        return connected ? juce::String()
                         : "the window system was used without a display before this test; run it in a process of its own";
    }
}

namespace VirtualDisplay
{
    juce::String getUnavailableReason()
    {
        static const auto reason = startAndCheck();
        return reason;
    }
}
