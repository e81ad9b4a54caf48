#include "ui/VirtualDisplay.h"

#include <csignal>
#include <dlfcn.h>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace
{
    /** Starts Xvfb with -displayfd, so that it picks a free display itself and writes its
        number back; returns the number, or -1.
    */
    int startXvfb()
    {
        int fds[2];

        if (pipe (fds) != 0)
            return -1;

        const auto pid = fork();

        if (pid < 0)
        {
            close (fds[0]);
            close (fds[1]);
            return -1;
        }

        if (pid == 0)
        {
            // The server ends with the test process that started it.
            prctl (PR_SET_PDEATHSIG, SIGTERM);
            close (fds[0]);

            const auto devNull = open ("/dev/null", O_WRONLY);
            dup2 (devNull, STDOUT_FILENO);
            dup2 (devNull, STDERR_FILENO);

            const auto fd = std::to_string (fds[1]);
            execlp ("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                    "-nolisten", "tcp", "-noreset", (char*) nullptr);
            _exit (127);
        }

        close (fds[1]);

        // Wait up to ten seconds for the display number.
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

        if (number.empty())
        {
            kill (pid, SIGTERM);
            return -1;
        }

        return std::atoi (number.c_str());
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
        const auto display = startXvfb();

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
