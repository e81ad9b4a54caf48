// Writes the seed corpus of every fuzz target, made by the system's own writers:
//   WhirliganderFuzzSeeds <folder>   gives <folder>/<target>/seed-<n> for each target.
#include "FuzzTargets.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }

    FuzzTargets::initialise();
    const auto root = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    for (const auto& target : FuzzTargets::getAll())
    {
        const auto folder = root.getChildFile (target.name);

        if (folder.createDirectory().failed())
            return 1;

        int n = 0;

        for (const auto& seed : target.makeSeeds())
            if (! folder.getChildFile ("seed-" + juce::String (++n)).replaceWithData (seed.getData(), seed.getSize()))
                return 1;
    }

    return 0;
}
