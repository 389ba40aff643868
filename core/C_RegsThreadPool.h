#pragma once

class C_Registration;

// The forwarding threads of the subscribed stations.
class C_RegsThreadPool
{
public:
    virtual ~C_RegsThreadPool();

    // Queues a copy of the registration to every forwarding thread.
    void Broadcast(const C_Registration& reg);
    // Tells every forwarding thread to send its "QUIT" and end; the number of threads told.
    int StopAll();
};
