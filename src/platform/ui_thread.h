#pragma once
// Running code on the user-interface thread from any thread.
#include <functional>

namespace platform {

// Runs fn on the user-interface thread and waits for it (runs it at once on that thread).
void Synchronize(const std::function<void()>& fn);
// Posts fn to the user-interface thread and returns at once.
void Queue(std::function<void()> fn);
// Posts fn to the user-interface thread behind the events already waiting there, the windows'
// pending paints included (work that must not hold back what is about to be drawn).
void QueueAfterPaints(std::function<void()> fn);
bool IsUiThread();
// Handles the pending window events (only on the user-interface thread; no-op elsewhere).
void ProcessMessages();
// Sleeps ms milliseconds; on the user-interface thread it keeps handling events meanwhile.
void SleepPumping(int ms);

}  // namespace platform
