#include <gtest/gtest.h>
#include "engine/LoopEngine.h"

TEST (LoopEngineCore, FreshEngineHasNoTracks)
{
    LoopEngine engine;
    EXPECT_EQ (engine.getNumTracks(), 0);
}
