/*
 * Sets the starting values, which hold until other code stores new ones.
 */
#include "core/targets/TimingValues.h"

std::atomic<int> g_nDBTransferWait = 10;
std::atomic<int> g_nDBCheckInterval = 30;
std::atomic<int> g_nDateCheckInterval = 60;
std::atomic<int> g_nStatusCheckInterval = 18000;
