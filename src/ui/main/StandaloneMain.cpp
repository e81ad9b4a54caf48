// The stand-alone looper's entry point. Kept out of the shared library, whose other users (the
// plug-in, the tests) have entry points of their own.

#include "ui/main/StandaloneApplication.h"

START_JUCE_APPLICATION (StandaloneApplication)
