#include "core/TcpThread.h"

// The station protocol is not served yet: the listener ends at once.
void TcpThread(C_ZelComm2Doc*) {}
