// Every read of a loop folder (opening it, listing the library, an export) first judges the
// commit record a stopped save may have left, on the message thread. A record is read up to
// 1 MiB; these judge records of just under that size in the shapes that cost most: many
// entries of short names (each name is checked against every earlier one) and the most
// entries a loop folder has with long names (every name is checked in full). Parsing alone,
// and the whole judgement of a loop folder's record (read from disk, parsed, set aside).
// The target is 100 ms at the size limit.

#include <benchmark/benchmark.h>
#include "project/CommitRecord.h"
#include "project/LoopFolder.h"
#include "project/ProjectTestSupport.h"

#include <string>

namespace
{
    /** The most a record read takes in (CommitRecord.cpp). */
    constexpr size_t kRecordLimit = 1 << 20;

    const std::string kHeader ("whirligander commit record 1\n");
    const std::string kEnd ("end\n");

    std::string entryLine (const std::string& stem)
    {
        return stem + ".wav\t." + stem + "_temp1.wav\t." + stem + "_temp2.wav\t-\n";
    }

    /** Entries of short names, every one different, until the record is just under the limit. */
    std::string manyShortEntries()
    {
        auto text = kHeader;

        for (int i = 0;; ++i)
        {
            const auto line = entryLine ("t" + std::to_string (i));

            if (text.size() + line.size() + kEnd.size() > kRecordLimit - 1)
                break;

            text += line;
        }

        return text + kEnd;
    }

    /** CommitRecord::kMaxEntries entries whose names are as long as the limit lets them be. */
    std::string mostEntriesOfLongNames()
    {
        const auto perLine = (kRecordLimit - 1 - kHeader.size() - kEnd.size()) / (size_t) CommitRecord::kMaxEntries;
        const auto stemLength = (perLine - entryLine ({}).size()) / 3;
        auto text = kHeader;

        for (int i = 0; i < CommitRecord::kMaxEntries; ++i)
        {
            const auto number = std::to_string (i);
            text += entryLine (number + std::string (stemLength - number.size(), 'x'));
        }

        return text + kEnd;
    }

    void parseRecord (benchmark::State& state, const std::string& text)
    {
        for (auto _ : state)
        {
            CommitRecord record;
            juce::String reason;
            benchmark::DoNotOptimize (CommitRecord::parse (text.data(), text.size(), record, reason));
        }

        state.counters["bytes"] = (double) text.size();
    }

    void judgeRecordOfALoopFolder (benchmark::State& state, const std::string& text)
    {
        ProjectTestSupport::TempFolder temp;
        const auto record = temp / CommitRecord::kFileName;

        for (auto _ : state)
        {
            state.PauseTiming();
            temp.folder.deleteRecursively();
            temp.folder.createDirectory();
            record.replaceWithData (text.data(), text.size());
            state.ResumeTiming();

            finishInterruptedSave (temp.folder);
        }

        if (record.exists())
            state.SkipWithError ("the record was not set aside");

        state.counters["bytes"] = (double) text.size();
    }
}

static void BM_ParseManyShortEntries (benchmark::State& state)        { parseRecord (state, manyShortEntries()); }
static void BM_ParseMostEntriesOfLongNames (benchmark::State& state)  { parseRecord (state, mostEntriesOfLongNames()); }
static void BM_JudgeManyShortEntries (benchmark::State& state)        { judgeRecordOfALoopFolder (state, manyShortEntries()); }
static void BM_JudgeMostEntriesOfLongNames (benchmark::State& state)  { judgeRecordOfALoopFolder (state, mostEntriesOfLongNames()); }

BENCHMARK (BM_ParseManyShortEntries)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ParseMostEntriesOfLongNames)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_JudgeManyShortEntries)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_JudgeMostEntriesOfLongNames)->Unit (benchmark::kMillisecond);
