#pragma once

#include "core/terminals/C_Terminal.h"

// A terminal on a local serial port. Stored as
// kind#port#baud#periodic#periodic minutes#sync#sync minutes#version#name.
class C_SerialTerm : public C_Terminal
{
public:
    // Kind 1, collection and clock setting off at 1 minute, version 0, no name, no port, no baud.
    C_SerialTerm();
    C_SerialTerm(int port, int baud, int periodic, int periodicMin, int sync, int syncMin,
                 int version, const QString& name);
    C_SerialTerm(int type, int port, int baud, int periodic, int periodicMin, int sync, int syncMin,
                 int version, const QString& name);

    CPP_VirtualTerminal* CreatePage(C_ZelComm2Doc* doc) override;
    QString GetParams() const override;
    QString GetTypeName() const override;
    int Parse(const QString& text) override;
    bool Save(const QString& section, int index) const override;
    // Also a port from 1 to kMaxComPort and a baud rate of 4800 or 9600.
    bool IsValid() const override;

    // 1 = COM1; -1 = none (a network terminal). Also the terminal's number for the stations.
    int m_nComPort = -1;
    // 4800 or 9600; -1 = unset.
    int m_nBaud = -1;

protected:
    // "Periodic( %s, %d min ); Sync( %s, %d min ); Ver: %d; Name: %s"
    QString ScheduleParams() const;
    // The stored tail every serial kind ends with: periodic#periodic minutes#sync#sync minutes#
    // version#name, read from field `first` on.
    void ParseSchedule(const Fields& f, int first);
    QString ScheduleFields() const;
    static constexpr int kFieldCount = 9;
};
