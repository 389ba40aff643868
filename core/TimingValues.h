#pragma once

// Process-wide timing values in seconds, read from the settings at start-up by the application.
extern int g_nDBTransferWait;      // wait before a target worker's third transfer pass
extern int g_nDBCheckInterval;     // the view's wake-up of offline target workers
extern int g_nDateCheckInterval;   // the view's date check of the log
extern int g_nStatusCheckInterval; // a terminal page's status timer
