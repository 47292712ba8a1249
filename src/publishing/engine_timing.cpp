/*
 * Holds one process-wide EngineTiming by reference, so setting Now redirects EngineNow until
 * ResetTiming.
 */
#include "publishing/engine_timing.h"

EngineTiming& Timing() {
  static EngineTiming timing;
  return timing;
}

QDateTime EngineNow() {
  const auto& now = Timing().Now;
  return now ? now() : QDateTime::currentDateTime();
}

void ResetTiming() { Timing() = EngineTiming(); }
