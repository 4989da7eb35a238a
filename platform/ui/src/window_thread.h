// The window thread: the thread of the window-system application object, where every window
// lives and every message is handled. Other threads reach it through its queue.
#pragma once

#include <functional>

// Marks the calling thread as the window thread and makes the queue other threads post to.
// Needs the window-system application object; does nothing when it is missing.
void EnsureWindowThreadQueue();
bool OnWindowThread();
// Runs fn on the window thread, in order with every other posted call. False (fn dropped) when
// there is no window thread (not yet, or no more). A call still queued when the window system
// ends is destroyed without running.
bool PostToWindowThread(std::function<void()> fn);
