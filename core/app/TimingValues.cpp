/*
 * Defines the timings with the values they hold until "Settings" is read.
 */
#include "core/app/TimingValues.h"

int g_nDBTransferWait = 10;
int g_nDBCheckInterval = 30;
int g_nDateCheckInterval = 60;
int g_nStatusCheckInterval = 18000;
