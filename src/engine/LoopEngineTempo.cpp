#include "engine/LoopEngine.h"

double LoopEngine::tempoBpm() const
{
    return 0.0;
}
