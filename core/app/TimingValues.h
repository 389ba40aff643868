#pragma once

// Process-wide timing values, in seconds, read from "Settings" at start-up.
extern int g_nDBTransferWait;      // "DB Transfer wait", 10
extern int g_nDBCheckInterval;     // "DB check interval", 30
extern int g_nDateCheckInterval;   // "Date check interval", 60
extern int g_nStatusCheckInterval; // "Status check interval", 18000
