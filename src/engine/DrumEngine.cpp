#include "engine/DrumEngine.h"

void DrumEngine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
}
