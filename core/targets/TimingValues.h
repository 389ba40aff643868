#pragma once

#include <atomic>

// Process-wide timing values, in seconds, read from "Settings" at start-up. The targets' worker
// threads read them while the interface thread may set them: atomics.
extern std::atomic<int> g_nDBTransferWait;      // "DB Transfer wait", 10
extern std::atomic<int> g_nDBCheckInterval;     // "DB check interval", 30
extern std::atomic<int> g_nDateCheckInterval;   // "Date check interval", 60
extern std::atomic<int> g_nStatusCheckInterval; // "Status check interval", 18000
