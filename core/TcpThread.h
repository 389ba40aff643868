#pragma once

class C_ZelComm2Doc;

// The TCP listener thread's body: serves the station protocol one connection at a time on the
// document's TCP port until the document shuts its listening socket down. Pushed registrations
// are stored and station requests routed on the interface thread, through the document's
// m_callUi, while the listener waits.
void TcpThread(C_ZelComm2Doc* doc);
