#include "engine/LoopEngine.h"

void LoopEngine::applyRequests()
{
}
