/*
 * Tests for a looper engine's per-track state machine, driving each case through the same
 * mailboxes and close call that the engine exposes. EngineFixture prepares a two-track engine at
 * 48 kHz and builds one of four surroundings. It then writes the subject track's atomics directly
 * to a starting state and performs one action, either by raising a request flag and running one
 * applyRequests block or by calling finishLoopClose. The table test then compares every observed
 * field against an expected row. Further tests cover several requests raised at once, clear-all,
 * overdub layer commit, close-length bounds, host-bar phase, an empty take, locking in stopAll,
 * allocation-free request handling and state names.
 */
#include <gtest/gtest.h>
#include "engine/LoopEngine.h"
#include "support/AllocationCounter.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
    // Must match the rate passed to prepare below, because every sample count in the tables
    // assumes 48000 samples per second.
    constexpr double kRate = 48000.0;
    // The table probes this boundary from both sides: a take of 7199 samples is refused, and one
    // of 7200 closes into a loop.
    constexpr int kMinLen = 7200;           // 0.15 s at 48 kHz
    // One 4/4 bar at 120 bpm is 4 × 0.5 s = 2 s, which is 96000 samples; half of it, 48000, is the
    // close target the table expects.
    constexpr int kLoopLength = 96000;      // reference loop and host bar (4/4, 120 bpm)
    // Rows that close in phase with the reference expect the subject's playhead to land on this
    // same 5000.
    constexpr int kReferencePlayhead = 5000;
    // set writes this gain before each action, so a row that does not reset still reads 0.5
    // afterwards.
    constexpr float kMarkerGain = 0.5f;     // a reset puts the gain back to 1

    /** What surrounds the track under test (track 2; track 1 is the possible reference). */
    enum class World
    {
        free,           // sync-record off, nothing plays, no host
        syncRecord,     // sync-record on, nothing plays
        referenceLoop,  // track 1 plays a loop of kLoopLength at kReferencePlayhead
        hostSync        // the host runs at 120 bpm in 4/4, nothing plays
    };

    // The first six actions raise a mailbox and then run one block; the last two call
    // finishLoopClose directly, standing in for the audio thread reaching a length.
    enum class Action { tap, stop, clear, clearAll, stopAll, playAll, queuedLengthReached, maxLengthReached };

    // Packs the three boolean track flags into one int so a row can write them together; for
    // example closePending | stopAfterClose is 3.
    enum Flags
    {
        none = 0,
        closePending = 1,
        stopAfterClose = 2,
        playPending = 4
    };

    // Starting values written straight into the subject track; flags uses the Flags bits, and
    // closeTarget goes to closeTargetLength.
    struct Before
    {
        int state, length, recorded, playhead, flags, closeTarget;
    };

    // Expected values after the action; event is the track's eventCode, and reset true means the
    // gain must be back at 1.0.
    struct After
    {
        int state, event;
        bool reset;
        int length, recorded, playhead, flags, closeTarget;
    };

    // One table entry: a label for failure traces, the surroundings, the start state, one action
    // and the expected result.
    struct Row
    {
        const char* what;
        World world;
        Before before;
        Action action;
        After after;
    };

    /** Two tracks at 48 kHz with 30-second buffers. */
    struct EngineFixture
    {
        // world is declared before engine, so it is already set when the constructor body reads
        // it.
        EngineFixture (World surroundings = World::free)
            : world (surroundings)
        {
            // The engine is prepared before the tracks and buffers exist, so the 0.15 s minimum
            // and the 30 s capacity are computed at 48 kHz.
            engine.prepare (kRate, 512, 2);
            engine.setTrackCount (2);
            engine.prepareLoopBuffers (false);
            // This is written in every world, so sync-record is explicitly off everywhere except
            // World::syncRecord.
            engine.syncRecord.exchange (world == World::syncRecord);

            // Track 0 becomes a closed, playing 96000-sample loop (recordPosition equals length),
            // which gives the subject a reference to align with.
            if (world == World::referenceLoop)
            {
                auto& reference = engine.getTrack (0);
                reference.state.exchange (LoopEngine::Playing);
                reference.lengthSamples.exchange (kLoopLength);
                reference.recordPosition.exchange (kLoopLength);
                reference.playhead.exchange (kReferencePlayhead);
            }

            if (world == World::hostSync)
            {
                engine.hostSyncEnabled.exchange (true);
                // Host sync is enabled before the transport is set; nothing plays, so the host is
                // the only timing source.
                engine.setHostTransport (true, true, 120.0, 1.5, 4, 4);
            }
        }

        // The subject is index 1, which leaves track 0 free to act as the reference.
        LoopEngine::Track& subject() { return engine.getTrack (1); }

        // Bypasses the state machine and forces a state. eventCode is zeroed so the event checked
        // afterwards comes only from the action.
        void set (const Before& b)
        {
            auto& t = subject();
            t.state.exchange (b.state);
            t.lengthSamples.exchange (b.length);
            t.recordPosition.exchange (b.recorded);
            t.playhead.exchange (b.playhead);
            t.closePending.exchange ((b.flags & closePending) != 0);
            t.stopAfterClose.exchange ((b.flags & stopAfterClose) != 0);
            t.playPending.exchange ((b.flags & playPending) != 0);
            t.closeTargetLength.exchange (b.closeTarget);
            t.gain.exchange (kMarkerGain);
            t.eventCode.exchange (0);

            // Under host sync a take can only have begun on a bar line.
            t.recordStartedOnBoundary.exchange (world == World::hostSync && b.state == LoopEngine::Recording);
        }

        // Exactly one request per call, so each table row exercises a single transition.
        void perform (Action action)
        {
            auto& t = subject();

            switch (action)
            {
                case Action::tap:       t.tapRequest.exchange (true); break;
                case Action::stop:      t.stopRequest.exchange (true); break;
                case Action::clear:     t.clearRequest.exchange (true); break;
                case Action::clearAll:  engine.requestClearAll(); break;
                case Action::stopAll:   engine.requestStopAll(); break;
                case Action::playAll:   engine.requestPlayAll(); break;
                case Action::queuedLengthReached:
                    // Finishes a queued close at the target stored on the track; it returns early
                    // because no mailbox was raised for applyRequests to handle.
                    engine.finishLoopClose (t, t.closeTargetLength.load(), LoopEngine::PlaybackStarted);
                    return;
                case Action::maxLengthReached:
                    // The table expects this length to equal kCapacity, because buffers are
                    // prepared without growth.
                    engine.finishLoopClose (t, engine.getMaxLoopSamples(), LoopEngine::MaxLengthReached);
                    return;
            }

            // One call stands for one audio block handling its mailboxes.
            engine.applyRequests();
        }

        World world;
        LoopEngine engine;
    };

    // Short aliases keep the table rows narrow.
    constexpr int E = LoopEngine::Empty, A = LoopEngine::Armed, R = LoopEngine::Recording,
                  O = LoopEngine::Overdub, P = LoopEngine::Playing, S = LoopEngine::Stopped;

    // 30 × 48000 = 1,440,000 samples.
    constexpr int kCapacity = 30 * 48000;   // a max-length close ends at the buffer not yet grown
}

//==============================================================================
TEST (TrackStateMachine, FollowsTheTransitionTable)
{
    using W = World;
    using Ac = Action;

    // Worked rows. A reference loop of 96000 gives a half of 48000. A 50000-sample take is trimmed
    // to 48000 and plays from 5000. A 40000-sample take stays recording with closePending and
    // target 48000. Under host sync, a 100000-sample take is trimmed to one 96000 bar with
    // playhead 100000 − 96000 = 4000.
    const Row rows[] = {
        // what                                        world               before {state, length, recorded, playhead, flags, target}          action              after {state, event, reset, length, recorded, playhead, flags, target}
        { "clear armed",                               W::free,          { A, 0, 0, 0, none, 0 },                  Ac::clear,     { E, 11, true, 0, 0, 0, none, 0 } },
        { "clear recording",                           W::free,          { R, 0, 20000, 0, closePending, 48000 },  Ac::clear,     { E, 11, true, 0, 0, 0, none, 0 } },
        { "clear overdub",                             W::free,          { O, 48000, 48000, 100, none, 0 },        Ac::clear,     { E, 11, true, 0, 0, 0, none, 0 } },
        { "clear playing",                             W::free,          { P, 48000, 48000, 100, none, 0 },        Ac::clear,     { E, 11, true, 0, 0, 0, none, 0 } },
        { "clear stopped with a start pending",        W::referenceLoop, { S, 48000, 48000, 0, playPending, 0 },   Ac::clear,     { E, 11, true, 0, 0, 0, none, 0 } },
        { "clear empty",                               W::free,          { E, 0, 0, 0, none, 0 },                  Ac::clear,     { E, 11, true, 0, 0, 0, none, 0 } },
        { "clear all on recording",                    W::free,          { R, 0, 20000, 0, none, 0 },              Ac::clearAll,  { E, 0, true, 0, 0, 0, none, 0 } },
        { "clear all on playing",                      W::referenceLoop, { P, 48000, 48000, 100, none, 0 },        Ac::clearAll,  { E, 0, true, 0, 0, 0, none, 0 } },

        { "tap empty, sync-record arms",               W::syncRecord,    { E, 0, 0, 0, none, 0 },                  Ac::tap,       { A, 1, true, 0, 0, 0, none, 0 } },
        { "tap empty, a playing loop arms",            W::referenceLoop, { E, 0, 0, 0, none, 0 },                  Ac::tap,       { A, 1, true, 0, 0, 0, none, 0 } },
        { "tap empty, host sync arms",                 W::hostSync,      { E, 0, 0, 0, none, 0 },                  Ac::tap,       { A, 1, true, 0, 0, 0, none, 0 } },
        { "tap empty, nothing to wait for records",    W::free,          { E, 0, 0, 0, none, 0 },                  Ac::tap,       { R, 2, true, 0, 0, 0, none, 0 } },
        { "stop empty",                                W::free,          { E, 0, 0, 0, none, 0 },                  Ac::stop,      { E, 0, false, 0, 0, 0, none, 0 } },

        { "tap armed is consumed",                     W::syncRecord,    { A, 0, 0, 0, none, 0 },                  Ac::tap,       { A, 0, false, 0, 0, 0, none, 0 } },
        { "stop armed",                                W::syncRecord,    { A, 0, 0, 0, none, 0 },                  Ac::stop,      { E, 11, true, 0, 0, 0, none, 0 } },

        { "tap recording too short",                   W::free,          { R, 0, kMinLen - 1, 0, none, 0 },        Ac::tap,       { R, 3, false, 0, kMinLen - 1, 0, none, 0 } },
        { "stop recording too short",                  W::free,          { R, 0, kMinLen - 1, 0, none, 0 },        Ac::stop,      { E, 11, true, 0, 0, 0, none, 0 } },
        { "tap recording at the minimum, no reference",W::free,          { R, 0, kMinLen, 0, none, 0 },            Ac::tap,       { P, 6, false, kMinLen, kMinLen, 0, none, 0 } },
        { "tap recording, no reference",               W::free,          { R, 0, 20000, 0, none, 0 },              Ac::tap,       { P, 6, false, 20000, 20000, 0, none, 0 } },
        { "tap recording, late for a half: trimmed",   W::referenceLoop, { R, 0, 50000, 0, none, 0 },              Ac::tap,       { P, 5, false, 48000, 48000, kReferencePlayhead, none, 0 } },
        { "tap recording, early for a half: queued",   W::referenceLoop, { R, 0, 40000, 0, none, 0 },              Ac::tap,       { R, 4, false, 0, 40000, 0, closePending, 48000 } },
        { "tap recording, host bar late: trimmed",     W::hostSync,      { R, 0, 100000, 0, none, 0 },             Ac::tap,       { P, 5, false, 96000, 96000, 4000, none, 0 } },
        { "tap recording cancels a waiting stop",      W::referenceLoop, { R, 0, 40000, 0, closePending | stopAfterClose, 48000 }, Ac::tap, { R, 4, false, 0, 40000, 0, closePending, 48000 } },
        { "stop recording, no reference",              W::free,          { R, 0, 20000, 0, none, 0 },              Ac::stop,      { S, 10, false, 20000, 20000, 0, none, 0 } },
        { "stop recording, late for a half",           W::referenceLoop, { R, 0, 50000, 0, none, 0 },              Ac::stop,      { S, 10, false, 48000, 48000, 0, none, 0 } },
        { "stop recording, early: queued, then stop",  W::referenceLoop, { R, 0, 40000, 0, none, 0 },              Ac::stop,      { R, 4, false, 0, 40000, 0, closePending | stopAfterClose, 48000 } },
        { "stop recording with a close queued",        W::referenceLoop, { R, 0, 45000, 0, closePending, 48000 },  Ac::stop,      { R, 4, false, 0, 45000, 0, closePending | stopAfterClose, 48000 } },
        { "queued length reached",                     W::referenceLoop, { R, 0, 48100, 0, closePending, 48000 },  Ac::queuedLengthReached, { P, 6, false, 48000, 48000, kReferencePlayhead, none, 0 } },
        { "queued length reached, stop waiting",       W::referenceLoop, { R, 0, 48100, 0, closePending | stopAfterClose, 48000 }, Ac::queuedLengthReached, { S, 10, false, 48000, 48000, 0, none, 0 } },
        { "maximum length reached",                    W::free,          { R, 0, kCapacity, 0, none, 0 },          Ac::maxLengthReached, { P, 7, false, kCapacity, kCapacity, 0, none, 0 } },
        { "maximum length reached, stop waiting",      W::free,          { R, 0, kCapacity, 0, stopAfterClose, 0 },Ac::maxLengthReached, { S, 10, false, kCapacity, kCapacity, 0, none, 0 } },

        { "tap overdub",                               W::free,          { O, 48000, 48000, 1234, none, 0 },       Ac::tap,       { P, 9, false, 48000, 48000, 1234, none, 0 } },
        { "stop overdub",                              W::free,          { O, 48000, 48000, 1234, none, 0 },       Ac::stop,      { S, 10, false, 48000, 48000, 0, none, 0 } },
        { "tap playing",                               W::free,          { P, 48000, 48000, 1234, none, 0 },       Ac::tap,       { O, 8, false, 48000, 48000, 1234, none, 0 } },
        { "stop playing",                              W::free,          { P, 48000, 48000, 1234, none, 0 },       Ac::stop,      { S, 10, false, 48000, 48000, 0, none, 0 } },
        { "stop playing without a loop",               W::free,          { P, 0, 0, 0, none, 0 },                  Ac::stop,      { P, 0, false, 0, 0, 0, none, 0 } },

        { "tap stopped, start pending: cancelled",     W::referenceLoop, { S, 48000, 48000, 0, playPending, 0 },   Ac::tap,       { S, 0, false, 48000, 48000, 0, none, 0 } },
        { "tap stopped, reference: start pending",     W::referenceLoop, { S, 48000, 48000, 0, none, 0 },          Ac::tap,       { S, 0, false, 48000, 48000, 0, playPending, 0 } },
        { "tap stopped, host sync: start pending",     W::hostSync,      { S, 48000, 48000, 0, none, 0 },          Ac::tap,       { S, 0, false, 48000, 48000, 0, playPending, 0 } },
        { "tap stopped, neither: plays on",            W::free,          { S, 48000, 48000, 700, none, 0 },        Ac::tap,       { P, 6, false, 48000, 48000, 700, none, 0 } },
        { "tap stopped without a loop",                W::free,          { S, 0, 0, 0, none, 0 },                  Ac::tap,       { S, 0, false, 0, 0, 0, none, 0 } },
        { "play all on stopped",                       W::free,          { S, 48000, 48000, 0, none, 0 },          Ac::playAll,   { P, 6, false, 48000, 48000, 0, none, 0 } },
        { "play all skips the boundary wait",          W::referenceLoop, { S, 48000, 48000, 0, playPending, 0 },   Ac::playAll,   { P, 6, false, 48000, 48000, 0, none, 0 } },
        { "play all leaves other states",              W::free,          { O, 48000, 48000, 9, none, 0 },          Ac::playAll,   { O, 0, false, 48000, 48000, 9, none, 0 } },
        { "stop stopped cancels a pending start",      W::referenceLoop, { S, 48000, 48000, 0, playPending, 0 },   Ac::stop,      { S, 0, false, 48000, 48000, 0, none, 0 } },
        { "stop all on playing",                       W::free,          { P, 48000, 48000, 1234, none, 0 },       Ac::stopAll,   { S, 10, false, 48000, 48000, 0, none, 0 } },
        { "stop all on recording",                     W::free,          { R, 0, 20000, 0, none, 0 },              Ac::stopAll,   { S, 10, false, 20000, 20000, 0, none, 0 } },
        { "stop all on armed",                         W::syncRecord,    { A, 0, 0, 0, none, 0 },                  Ac::stopAll,   { E, 11, true, 0, 0, 0, none, 0 } },
    };

    // Each row gets a fresh fixture, so no state carries from one row to the next.
    for (const auto& row : rows)
    {
        // Labels any failure with the row's description.
        SCOPED_TRACE (row.what);
        EngineFixture f (row.world);
        f.set (row.before);
        f.perform (row.action);

        const auto& t = f.subject();
        const auto& want = row.after;
        // States are compared by name so that a failure prints readable states instead of bare
        // ints.
        EXPECT_EQ (LoopEngine::trackStateName (t.state.load()), LoopEngine::trackStateName (want.state));
        EXPECT_EQ (t.eventCode.load(), want.event);
        // The gain is the reset marker: 1.0 after a reset, and otherwise the 0.5 written by set.
        EXPECT_EQ (t.gain.load(), want.reset ? 1.0f : kMarkerGain) << "reset";
        EXPECT_EQ (t.lengthSamples.load(), want.length);
        EXPECT_EQ (t.recordPosition.load(), want.recorded);
        EXPECT_EQ (t.playhead.load(), want.playhead);
        EXPECT_EQ (t.closePending.load(), (want.flags & closePending) != 0);
        EXPECT_EQ (t.stopAfterClose.load(), (want.flags & stopAfterClose) != 0);
        EXPECT_EQ (t.playPending.load(), (want.flags & playPending) != 0);
        EXPECT_EQ (t.closeTargetLength.load(), want.closeTarget);
        // Only a clear-all row expects an engine-wide event; every other action must leave none.
        EXPECT_EQ (f.engine.takeEngineEvent(), row.action == Action::clearAll ? (int) LoopEngine::AllTracksCleared : 0);
    }
}

//==============================================================================
namespace
{
    // One bit per mailbox: the first three are per track, the last three engine-wide.
    enum Requests
    {
        tapReq = 1,
        stopReq = 2,
        clearReq = 4,
        clearAllReq = 8,
        stopAllReq = 16,
        playAllReq = 32
    };

    // Reads back, as a Requests mask, which mailboxes are still raised after a block.
    int raisedRequests (LoopEngine& engine, LoopEngine::Track& t)
    {
        return (t.tapRequest.load() ? tapReq : 0) | (t.stopRequest.load() ? stopReq : 0)
             | (t.clearRequest.load() ? clearReq : 0) | (engine.clearAllRequest.load() ? clearAllReq : 0)
             | (engine.stopAllRequest.load() ? stopAllReq : 0) | (engine.playAllRequest.load() ? playAllReq : 0);
    }

    // Sets every mailbox named in the mask before any block runs, so the engine sees them all at
    // once.
    void raise (LoopEngine& engine, LoopEngine::Track& t, int requests)
    {
        if (requests & tapReq)      t.tapRequest.exchange (true);
        if (requests & stopReq)     t.stopRequest.exchange (true);
        if (requests & clearReq)    t.clearRequest.exchange (true);
        if (requests & clearAllReq) engine.clearAllRequest.exchange (true);
        if (requests & stopAllReq)  engine.stopAllRequest.exchange (true);
        if (requests & playAllReq)  engine.playAllRequest.exchange (true);
    }
}

// Each block runs applyRequests once; a block may handle only part of the raised requests and
// leave the rest for later blocks.
TEST (TrackStateMachine, HandlesRequestsRaisedTogetherOneBlockAtATime)
{
    // Expected result after one block: track state, track event, engine event, the mailboxes still
    // raised, and whether a start is pending.
    struct Block { int state, event, engineEvent, stillRaised; bool playPending; };
    struct Case { const char* what; World world; Before before; int requests; Block blocks[3]; };

    // First case traced: block 1 handles clear (Empty, event 11) and leaves stop and tap raised.
    // Block 2 consumes stop on an empty track with no event. Block 3's tap records at once because
    // the free world has nothing to wait for (Recording, event 2).
    const Case cases[] = {
        { "clear beats stop beats tap", World::free, { P, 48000, 48000, 10, none, 0 }, clearReq | stopReq | tapReq,
          { { E, 11, 0, stopReq | tapReq, false }, { E, 0, 0, tapReq, false }, { R, 2, 0, 0, false } } },
        { "stop then tap with a reference elsewhere", World::referenceLoop, { P, 48000, 48000, 10, none, 0 }, stopReq | tapReq,
          { { S, 10, 0, tapReq, false }, { S, 0, 0, 0, true }, { S, 0, 0, 0, true } } },
        { "clear all takes the block, a tap the next", World::syncRecord, { P, 48000, 48000, 10, none, 0 }, clearAllReq | tapReq,
          { { E, 0, 11, tapReq, false }, { A, 1, 0, 0, false }, { A, 0, 0, 0, false } } },
        { "clear all leaves stop all and play all for later", World::free, { S, 48000, 48000, 0, none, 0 }, clearAllReq | stopAllReq | playAllReq | stopReq,
          { { E, 0, 11, stopAllReq | playAllReq | stopReq, false }, { E, 0, 0, 0, false }, { E, 0, 0, 0, false } } },
        { "stop all, then play all, in one block", World::free, { P, 48000, 48000, 300, none, 0 }, stopAllReq | playAllReq,
          { { P, 6, 0, 0, false }, { P, 0, 0, 0, false }, { P, 0, 0, 0, false } } },
        { "stop all and a tap: stopped, then restarted at once", World::free, { P, 48000, 48000, 300, none, 0 }, stopAllReq | tapReq,
          { { P, 6, 0, 0, false }, { P, 0, 0, 0, false }, { P, 0, 0, 0, false } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineFixture f (c.world);
        f.set (c.before);
        auto& t = f.subject();
        raise (f.engine, t, c.requests);

        // Three blocks are enough for every case to drain its mailboxes.
        for (int b = 0; b < 3; ++b)
        {
            SCOPED_TRACE ("block " + std::to_string (b + 1));
            f.engine.applyRequests();

            // The interface empties the mailboxes between blocks.
            EXPECT_EQ (LoopEngine::trackStateName (t.state.load()), LoopEngine::trackStateName (c.blocks[b].state));
            // exchange(0) both reads and clears the event, so the next block's expected event
            // reflects only that block.
            EXPECT_EQ (t.eventCode.exchange (0), c.blocks[b].event);
            EXPECT_EQ (f.engine.takeEngineEvent(), c.blocks[b].engineEvent);
            // Checks which requests the block left raised, catching both handling too much and
            // handling too little.
            EXPECT_EQ (raisedRequests (f.engine, t), c.blocks[b].stillRaised);
            EXPECT_EQ (t.playPending.load(), c.blocks[b].playPending);
        }
    }
}

// Checks that clear-all empties every track, including the playing reference track 0, not just the
// subject.
TEST (TrackStateMachine, ClearAllResetsEveryTrack)
{
    EngineFixture f (World::referenceLoop);
    f.set ({ R, 0, 20000, 0, closePending, 48000 });
    // A nonzero sample at channel 0, index 5 shows that clear-all zeroes audio, not only the state
    // fields.
    f.engine.getTrack (1).loopBuffer.setSample (0, 5, 0.5f);
    f.engine.requestClearAll();
    f.engine.applyRequests();

    for (int i = 0; i < 2; ++i)
    {
        auto& t = f.engine.getTrack (i);
        EXPECT_EQ (t.state.load(), (int) E);
        EXPECT_EQ (t.lengthSamples.load(), 0);
        EXPECT_EQ (t.loopBuffer.getSample (0, 5), 0.0f);
    }

    EXPECT_EQ (f.engine.takeEngineEvent(), (int) LoopEngine::AllTracksCleared);
    // Afterwards no track qualifies as a reference, so the search returns -1.
    EXPECT_EQ (f.engine.findReferenceTrack(), -1);
}

//==============================================================================
TEST (TrackStateMachine, OverdubPressCommitsOrDiscardsTheLayer)
{
    // Runs once with the layer audible and once with it bypassed; the same tap must commit in the
    // first case and discard in the second.
    for (const bool bypassed : { false, true })
    {
        SCOPED_TRACE (bypassed ? "bypassed layer" : "audible layer");
        EngineFixture f;
        f.set ({ P, 1000, 1000, 0, none, 0 });
        auto& t = f.subject();

        for (int c = 0; c < 2; ++c)
        {
            // Loop 0.25 and layer 0.5 at index 10; layer -0.125 at index 999, the last sample of
            // the 1000-sample loop.
            t.loopBuffer.setSample (c, 10, 0.25f);
            t.overdubLayer.setSample (c, 10, 0.5f);
            t.overdubLayer.setSample (c, 999, -0.125f);
        }

        t.layerHasContent.exchange (true);
        t.layerBypassed.exchange (bypassed);
        // A tap on a playing track that holds an unmerged layer.
        t.tapRequest.exchange (true);
        f.engine.applyRequests();

        EXPECT_EQ (t.state.load(), (int) O);
        EXPECT_EQ (t.eventCode.load(), (int) LoopEngine::OverdubStarted);
        EXPECT_FALSE (t.layerBypassed.load());
        EXPECT_FALSE (t.layerHasContent.load());

        for (int c = 0; c < 2; ++c)
        {
            // Audible: 0.25 + 0.5 = 0.75 and 0 + -0.125 = -0.125. Bypassed: the loop keeps 0.25
            // and 0.
            EXPECT_EQ (t.loopBuffer.getSample (c, 10), bypassed ? 0.25f : 0.75f);
            EXPECT_EQ (t.loopBuffer.getSample (c, 999), bypassed ? 0.0f : -0.125f);
            // Either way the layer buffer ends fully silent, ready for the new overdub.
            EXPECT_EQ (t.overdubLayer.getMagnitude (c, 0, t.overdubLayer.getNumSamples()), 0.0f);
        }
    }
}

//==============================================================================
TEST (TrackStateMachine, FinishLoopCloseBoundsTheLengthAndKeepsPhase)
{
    // A requested close length and reference playhead, with the length and playhead
    // finishLoopClose should produce.
    struct Case { const char* what; World world; int length; int referencePlayhead; int expectedLength; int expectedPlayhead; };
    // Phase is the reference playhead modulo the new length: 70000 mod 24000 = 22000, and 70000
    // mod 192000 = 70000. Lengths above capacity clamp to 1,440,000, and a zero or negative length
    // becomes 1.
    const Case cases[] = {
        { "no reference starts at 0",           World::free,           30000, 0,     30000,     0 },
        { "in phase with the reference",        World::referenceLoop,  24000, 70000, 24000,     22000 },
        { "a multiple of the reference",        World::referenceLoop, 192000, 70000, 192000,    70000 },
        { "capped at the buffer capacity",      World::free,       kCapacity + 5, 0, kCapacity, 0 },
        { "a zero length becomes one sample",   World::free,               0, 0,     1,         0 },
        { "a negative length becomes one",      World::free,            -300, 0,     1,         0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineFixture f (c.world);
        // Written in every world; track 0 only plays in referenceLoop, so elsewhere the expected
        // playhead is 0.
        f.engine.getTrack (0).playhead.exchange (c.referencePlayhead);
        // A recorded count of 250000 and a stale target of 12345 show that the close overwrites
        // both.
        f.set ({ R, 0, 250000, 0, closePending, 12345 });
        auto& t = f.subject();
        // Both values are set so the test can check the close clears them.
        t.recordLatencyOffset.exchange (300);
        t.growRequest.exchange (true);
        // Saved to confirm the close starts a new take id.
        const auto take = t.takeId.load();

        // finishLoopClose returns the state the track held before the close, here Recording.
        EXPECT_EQ (f.engine.finishLoopClose (t, c.length, LoopEngine::PlaybackStarted), (int) R);
        EXPECT_EQ (t.state.load(), (int) P);
        EXPECT_EQ (t.lengthSamples.load(), c.expectedLength);
        EXPECT_EQ (t.recordPosition.load(), c.expectedLength);
        EXPECT_EQ (t.playhead.load(), c.expectedPlayhead);
        EXPECT_EQ (t.closeTargetLength.load(), 0);
        EXPECT_FALSE (t.closePending.load());
        EXPECT_EQ (t.recordLatencyOffset.load(), 0);
        EXPECT_FALSE (t.growRequest.load());
        EXPECT_NE (t.takeId.load(), take) << "a buffer growth in flight must not install the old take";
    }
}

TEST (TrackStateMachine, HostSyncedLoopsCloseInPhaseWithTheBar)
{
    // The recording began on a bar line; 300 samples of latency were received but not kept.
    // Closing 4000 samples late (by the kept count) trims to one bar and leaves the loop where
    // the host bar is: 4300 samples into it.
    EngineFixture f (World::hostSync);
    // 100300 − 300 = 100000 samples kept, which is 4000 past the 96000 bar; the playhead expected
    // is 4000 + 300 = 100300 − 96000.
    f.set ({ R, 0, 100300, 0, none, 0 });
    auto& t = f.subject();
    t.recordLatencyOffset.exchange (300);
    t.tapRequest.exchange (true);
    f.engine.applyRequests();

    EXPECT_EQ (t.state.load(), (int) P);
    EXPECT_EQ (t.eventCode.load(), (int) LoopEngine::LateCloseTrimmed);
    EXPECT_EQ (t.lengthSamples.load(), 96000);
    EXPECT_EQ (t.playhead.load(), 4300);
}

// An empty take must never close, even when the minimum length works out to zero.
TEST (TrackStateMachine, NoLoopClosesWithoutARecordedSample)
{
    // Unprepared: no rate, so the 0.15 s minimum is 0 samples; an empty take still cannot close.
    LoopEngine engine;
    engine.syncRecord.exchange (false);
    // On a fresh engine the added track is index 0.
    engine.addTrack();
    auto& t = engine.getTrack (0);
    t.tapRequest.exchange (true);
    // The first tap starts recording at once, because sync-record is off and nothing plays.
    engine.applyRequests();
    EXPECT_EQ (t.state.load(), (int) R);

    t.tapRequest.exchange (true);
    // The second tap sees zero recorded samples and is ignored rather than closing a loop of
    // length 0.
    engine.applyRequests();
    EXPECT_EQ (t.state.load(), (int) R);
    EXPECT_EQ (t.eventCode.load(), (int) LoopEngine::PressIgnored);
    EXPECT_EQ (t.lengthSamples.load(), 0);
}

//==============================================================================
TEST (TrackStateMachine, StopAllWaitsForTheAudioThreadsBlock)
{
    // Checks that stopAll blocks on engine.lock and changes no track until the lock is free.
    EngineFixture f;
    f.set ({ P, 48000, 48000, 100, none, 0 });
    std::atomic<bool> finished { false };
    std::thread interfaceThread;

    {
        // This thread stands for the audio thread in the middle of a block.
        const juce::ScopedLock blockInProgress (f.engine.lock);

        // stopAll runs on a second thread, where it must wait for the lock held in this scope.
        interfaceThread = std::thread ([&] { f.engine.stopAll(); finished = true; });
        // Gives the thread 100 ms to reach the lock before the checks below.
        std::this_thread::sleep_for (std::chrono::milliseconds (100));

        EXPECT_FALSE (finished.load());
        EXPECT_EQ (f.subject().state.load(), (int) P);
    }

    // The lock was released when the scope above closed, so stopAll can now finish; join waits for
    // it before checking the state.
    interfaceThread.join();
    EXPECT_EQ (f.subject().state.load(), (int) S);
}

// Drives a full cycle of transitions through the request path and expects no heap allocation or
// free at any step.
TEST (TrackStateMachine, RequestHandlingAllocatesNothing)
{
    EngineFixture f (World::referenceLoop);
    auto& t = f.subject();
    f.set ({ R, 0, 40000, 0, none, 0 });

    const auto block = [&] (std::atomic<bool>& request)
    {
        request.exchange (true);
        f.engine.applyRequests();
    };

    // Counts allocations and frees from here to the end of the test.
    ScopedAllocationCount count;
    block (t.tapRequest);                                              // close queued
    // Passes the event code as a plain int, unlike the named constant used in perform.
    f.engine.finishLoopClose (t, t.closeTargetLength.load(), 6);       // queued length reached
    block (t.tapRequest);                                              // overdub
    block (t.tapRequest);                                              // playing
    block (t.tapRequest);                                              // layer committed, overdub
    block (t.stopRequest);                                             // stopped
    block (t.tapRequest);                                              // start pending
    block (f.engine.playAllRequest);                                   // playing
    block (f.engine.stopAllRequest);                                   // every loop stopped
    block (t.clearRequest);                                            // empty
    block (t.tapRequest);                                              // recording, nothing plays
    block (f.engine.clearAllRequest);

    // Zero frees as well as zero allocations, so no memory was released during the cycle either.
    EXPECT_EQ (count.getNumAllocations(), 0u);
    EXPECT_EQ (count.getNumFrees(), 0u);
}

// Codes 0 to 5 have names; 6 and -1, outside that range, map to "Unknown".
TEST (TrackStateMachine, StateNames)
{
    const std::pair<int, const char*> names[] = {
        { 0, "Empty" }, { 1, "Armed" }, { 2, "Recording" }, { 3, "Overdub" }, { 4, "Playing" },
        { 5, "Stopped" }, { 6, "Unknown" }, { -1, "Unknown" }
    };

    // Compared as juce::String, the type trackStateName is checked against.
    for (const auto& [state, name] : names)
        EXPECT_EQ (LoopEngine::trackStateName (state), juce::String (name));
}
