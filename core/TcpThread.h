#pragma once

class C_ZelComm2Doc;

// The TCP listener thread's body: serves one connection at a time until the document closes its
// listening socket.
void TcpThread(C_ZelComm2Doc* doc);
