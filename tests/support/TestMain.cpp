#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include "support/TemporaryHome.h"

#include <cstdlib>

int main (int argc, char** argv)
{
    // Registered first, so it runs after the statics made during the tests (the log writer,
    // the settings file) were destroyed and wrote for the last time.
    std::atexit (TemporaryHome::removeHomesAtExit);

    // Every test runs with JUCE initialised and this thread as the message thread, as in a host.
    const juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
