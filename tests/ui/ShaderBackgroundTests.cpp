#include <gtest/gtest.h>

#include "ui/views/ShaderBackground.h"

#include <atomic>
#include <thread>

// The ring list as the main window uses it: handed over on every timer tick, attached or not,
// and read by the render thread. The drawing itself is tested in ShaderBackgroundGlTests.

namespace
{
    bool sameRings (const juce::Array<RingGlow>& a, const juce::Array<RingGlow>& b)
    {
        if (a.size() != b.size())
            return false;

        for (int i = 0; i < a.size(); ++i)
            if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].radius != b[i].radius || a[i].argb != b[i].argb)
                return false;

        return true;
    }

    /** The list of one generation: 1 to 12 rings, each field telling the generation, so a copy
        mixing two lists shows.
    */
    juce::Array<RingGlow> generation (int number)
    {
        juce::Array<RingGlow> rings;

        for (int i = 0, size = 1 + number % 12; i < size; ++i)
            rings.add (RingGlow { (float) number, (float) number, (float) size, (juce::uint32) number });

        return rings;
    }
}

TEST (ShaderBackground, RingListsAreReplacedWholeWhileTheContextStaysDetached)
{
    // The main window's way: never attached, the list handed over on every tick all the same.
    ShaderBackground background;
    EXPECT_TRUE (background.getRings().isEmpty());

    const juce::Array<RingGlow> lists[] = {
        { RingGlow { 10.0f, 20.0f, 30.0f, 0xffe0463c }, RingGlow { 110.0f, 20.0f, 30.0f, 0xff35c46a } },
        { RingGlow { -5.0f, 1e6f, 0.0f, 0x00000000 } },
        {},
        generation (11),
    };

    for (const auto& list : lists)
    {
        background.setRings (list);
        EXPECT_TRUE (sameRings (background.getRings(), list)) << list.size() << " rings";
    }

    EXPECT_FALSE (background.getContext().isAttached());
    EXPECT_TRUE (background.getShaderErrors().isEmpty());
}

TEST (ShaderBackground, RingListsHandedToAnotherThreadArriveWholeAndInOrder)
{
    ShaderBackground background;
    constexpr int kGenerations = 20000, kCopiesWhileWriting = 2000;
    std::atomic<bool> writing { true };
    std::atomic<int> tornCopies { 0 }, olderCopies { 0 }, copies { 0 };

    // The reader copies the list as the render thread does for every frame.
    std::thread reader ([&]
    {
        int lastSeen = 0;

        while (writing.load())
        {
            const auto copy = background.getRings();
            ++copies;

            if (copy.isEmpty())
                continue;

            const auto number = (int) copy.getFirst().argb;

            if (! sameRings (copy, generation (number)))
                ++tornCopies;

            if (number < lastSeen)
                ++olderCopies;

            lastSeen = number;
        }
    });

    // The window thread hands over new lists until both have done enough work side by side.
    int number = 0;

    while (number < kGenerations || copies.load() < kCopiesWhileWriting)
        background.setRings (generation (++number));

    writing = false;
    reader.join();

    EXPECT_EQ (tornCopies.load(), 0);
    EXPECT_EQ (olderCopies.load(), 0);
    EXPECT_TRUE (sameRings (background.getRings(), generation (number)));
}
