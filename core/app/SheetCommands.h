#pragma once

class C_TcpRequest;
class C_ZelComm2Doc;

// The station commands the terminal sheet answers itself. Each returns 0 after sending its own
// reply, else the code for the code-only reply. Interface thread only.

// "%1.1d" with the number of terminal pages, then for each page in page order ',' and '0' plus
// its COM port ('/' for a network terminal).
int CmdTEST(C_TcpRequest& request, C_ZelComm2Doc& doc);
// Subscribes the requester to the registrations: payload "aaa.bbb.ccc.ddd,ppppp." naming its
// own address and its listening port. 3: not 22 characters; 2: a separator is wrong; 4: the
// address is not the requester's.
int CmdrSTR(C_TcpRequest& request, C_ZelComm2Doc& doc);
// Ends that subscription; the same payload and checks.
int CmdrSTO(C_TcpRequest& request, C_ZelComm2Doc& doc);

// Runs TEST, rSTR or rSTO and sends the code-only reply for a nonzero result; false for any
// other command, which is then the pages' to answer.
bool RunSheetCommand(C_TcpRequest& request, C_ZelComm2Doc& doc);
