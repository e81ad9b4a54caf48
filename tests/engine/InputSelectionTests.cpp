#include <gtest/gtest.h>
#include "engine/InputSelection.h"

#include <limits>

using namespace InputSelection;

TEST (InputSelection, MapsEveryLoopChannelToAnInput)
{
    struct Case { int selector, loopChannel, numInputs, expected; };
    const Case cases[] = {
        // one input feeds every loop channel, clamped to the last input
        { 0, 0, 4, 0 }, { 0, 1, 4, 0 }, { 3, 1, 4, 3 }, { 9, 0, 4, 3 },
        // the default: inputs in order, the last repeated
        { -1, 0, 4, 0 }, { -1, 1, 4, 1 }, { -1, 1, 1, 0 },
        // pairs: -2 is inputs 1-2, -4 is inputs 3-4; a pair past the end is clamped
        { -2, 0, 4, 0 }, { -2, 1, 4, 1 }, { -4, 0, 4, 2 }, { -4, 1, 4, 3 }, { -5, 1, 4, 3 }, { -9, 0, 4, 3 },
        // no inputs: channel 0, which the caller reads as silence
        { -1, 1, 0, 0 }, { 5, 0, 0, 0 }, { -3, 1, -2, 0 },
        // selectors far out of range never overflow
        { std::numeric_limits<int>::min(), 1, 16, 15 }, { std::numeric_limits<int>::max(), 0, 16, 15 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (mapInputChannel (c.selector, c.loopChannel, c.numInputs), c.expected)
            << "selector " << c.selector << ", loop channel " << c.loopChannel << ", inputs " << c.numInputs;
}

TEST (InputSelection, ValidSelectorsFitTheInputsThereAre)
{
    struct Case { int selector, numInputs; bool valid; };
    const Case cases[] = {
        { -1, 2, true }, { -1, 1, false }, { -1, 0, false },
        { 0, 1, true }, { 1, 1, false }, { 15, 16, true }, { 16, 16, false },
        { -2, 2, true }, { -2, 1, false }, { -16, 16, true }, { -17, 16, false },
        { std::numeric_limits<int>::min(), 16, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isValidInputSource (c.selector, c.numInputs), c.valid) << c.selector << " of " << c.numInputs;

    EXPECT_FALSE (isPairSelector (-1));
    EXPECT_TRUE (isPairSelector (-2));
    EXPECT_EQ (pairBase (-6), 4);
}

TEST (InputSelection, MissingChannelsReadAsSilence)
{
    const float left[] { 0.25f, 0.5f };
    const float* const channels[] { left, nullptr };

    EXPECT_EQ (channelSample (channels, 2, 0, 1), 0.5f);
    EXPECT_EQ (channelSample (channels, 2, 1, 1), 0.0f) << "null channel";
    EXPECT_EQ (channelSample (channels, 2, 2, 1), 0.0f) << "beyond the count";
    EXPECT_EQ (channelSample (channels, 2, -1, 1), 0.0f);
    EXPECT_EQ (channelSample (nullptr, 2, 0, 1), 0.0f);

    EXPECT_EQ (mappedInput (channels, 2, -1, 0), left);
    EXPECT_EQ (mappedInput (channels, 2, -1, 1), nullptr);
    EXPECT_EQ (mappedInput (channels, 0, -1, 0), nullptr);
    EXPECT_EQ (mappedInput (nullptr, 2, 0, 0), nullptr);
}
