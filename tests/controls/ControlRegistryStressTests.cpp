/*
 * Stale runs are caught because each action and learned callback captures the generation that was
 * current when it was registered, then compares it with the live counter when it runs. The message
 * thread paces itself on the audio thread's count of sent messages and pumps posted messages after
 * every step with dispatchPendingMessages. The counters runs, learnedNotifications, staleRuns and
 * outOfRange are raised only inside those callbacks and are checked once both threads have
 * finished.
 */
#include <gtest/gtest.h>
#include "controls/ControlRegistry.h"
#include "support/MessageLoopPump.h"

#include <atomic>
#include <thread>

//==============================================================================
// An audio thread keeps sending MIDI through the registry while the message thread learns,
// saves, registers and withdraws actions and delivers what was posted. Nothing may run for an
// action generation that was withdrawn, nothing may crash, and what is saved must read back.
TEST (ControlRegistryStress, AudioThreadMidiWhileTheMessageThreadLearnsSavesAndRemoves)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("whirligander-controls-stress-" + juce::Uuid().toString());
    ASSERT_TRUE (folder.createDirectory());

    {
        juce::PropertiesFile::Options options;
        options.millisecondsBeforeSaving = -1;
        juce::PropertiesFile settings (folder.getChildFile ("settings.xml"), options);

        ControlRegistry registry;
        int generation = 0;         // message thread only
        int staleRuns = 0, runs = 0, learnedNotifications = 0, outOfRange = 0;

        const auto registerGeneration = [&]
        {
            // mine is copied by value while generation is read by reference, so a callback that
            // runs after the next re-registration sees the two differ.
            const int mine = generation;

            for (int n = 1; n <= 4; ++n)
            {
                registry.addTriggerAction ("track." + juce::String (n) + ".tap", [&, mine] { ++runs; staleRuns += mine != generation ? 1 : 0; });
                registry.addValueAction ("track." + juce::String (n) + ".gain", [&, mine] (float v)
                {
                    ++runs;
                    staleRuns += mine != generation ? 1 : 0;
                    // Value actions must receive values already scaled to 0..1.
                    outOfRange += (v < 0.0f || v > 1.0f) ? 1 : 0;
                });
            }

            // A learned notification of a withdrawn generation must not run either.
            registry.setOnMidiLearned ([&, mine] (juce::String id, MidiTrigger t)
            {
                ++learnedNotifications;
                staleRuns += mine != generation ? 1 : 0;
                outOfRange += (id.isEmpty() || t.dataByte < 0 || t.dataByte > 127) ? 1 : 0;
                registry.saveMidiBindings (settings, "midiMappings");
            });
        };

        registerGeneration();

        std::atomic<bool> stop { false };
        std::atomic<int> sent { 0 };

        std::thread audio ([&]
        {
            // A fixed seed repeats the same message sequence on every run.
            juce::Random random (42);

            while (! stop.load())
            {
                // Channels 1 and 2 and numbers 0 to 7 keep the messages within reach of the few
                // learned bindings.
                const auto channel = 1 + random.nextInt (2);
                const auto number = random.nextInt (8);
                const auto message = random.nextBool() ? juce::MidiMessage::controllerEvent (channel, number, random.nextInt (128))
                                                       : juce::MidiMessage::noteOn (channel, number, (juce::uint8) random.nextInt (128));
                registry.handleIncomingMidi (message, random.nextBool() ? juce::String() : juce::String ("dev"), {});
                ++sent;

                if ((sent.load() & 63) == 0)
                    std::this_thread::yield();
            }
        });

        // A fixed number of steps, each waiting until the audio thread has sent a few more
        // messages, so the two threads interleave the same way however loaded the machine is.
        constexpr int kSteps = 1200;
        constexpr int kMessagesPerStep = 8;

        for (int step = 0; step < kSteps; ++step)
        {
            // Case 0 runs on steps 0, 6, 12, 18 and so on, where n is 1, 3, 1, 3, so the only
            // learn targets are track.1.tap (on steps divisible by 12) and track.3.gain. Case 2
            // likewise removes only track.3.tap and track.1.tap.
            const auto n = 1 + step % 4;

            switch (step % 6)
            {
                case 0:  registry.setLearnTarget ("track." + juce::String (n) + (step % 12 == 0 ? ".tap" : ".gain")); break;
                case 1:  registry.saveMidiBindings (settings, "midiMappings"); break;
                case 2:  registry.removeAction ("track." + juce::String (n) + ".tap"); break;
                // generation is raised before registering, so the new actions capture the new
                // number and every older one becomes stale.
                case 3:  registry.removeAllActions(); ++generation; registerGeneration(); break;
                case 4:  registry.loadMidiBindings (settings, "midiMappings"); break;
                default: registry.getMidiBindings(); registry.getLearnTarget(); break;
            }

            // target is taken once, so each step waits for 8 messages sent after it began.
            for (const auto target = sent.load() + kMessagesPerStep; sent.load() < target;)
                std::this_thread::yield();

            dispatchPendingMessages();
        }

        stop = true;
        audio.join();
        // Delivers whatever the audio thread posted before it stopped.
        dispatchPendingMessages();

        registry.saveMidiBindings (settings, "midiMappings");
        MidiBindingMap fromDisk;
        juce::PropertiesFile reread (folder.getChildFile ("settings.xml"), options);
        ASSERT_TRUE (midiBindingsFromJson (fromDisk, reread.getValue ("midiMappings")));

        // 1200 steps of at least 8 messages each make 9600 messages.
        EXPECT_GE (sent.load(), kSteps * kMessagesPerStep);
        EXPECT_GT (runs, 0);
        EXPECT_GT (learnedNotifications, 0);
        EXPECT_EQ (staleRuns, 0);
        EXPECT_EQ (outOfRange, 0);
        EXPECT_EQ (fromDisk, registry.getMidiBindings());

        // Withdraws the actions and delivers any posted messages while settings and the counters
        // their callbacks reference still exist.
        registry.removeAllActions();
        dispatchPendingMessages();
    }

    // The folder is removed only after the scope above has destroyed both PropertiesFile objects.
    folder.deleteRecursively();
}
