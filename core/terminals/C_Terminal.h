#pragma once

#include "core/terminals/IPage.h"

#include <QString>
#include <QStringList>

class C_ZelComm2Doc;
class CPP_VirtualTerminal;

// One configured terminal ("controller"), stored as one '#'-separated string per terminal in the
// section "Terminals". Records live on the heap; their owner deletes them through this base.
// Created, changed and destroyed on the interface thread only.
class C_Terminal : public IPage
{
public:
    enum Type
    {
        kSerial = 1,
        kModem = 2,
        kMultiDrop = 3,
        kTcp = 4
    };
    static constexpr int kMaxComPort = 99;
    static constexpr int kMaxMinutes = 255;
    // Longer than any real name, address, telephone number or modem command.
    static constexpr int kMaxText = 255;

    virtual ~C_Terminal() = default;
    C_Terminal(const C_Terminal&) = delete;
    C_Terminal& operator=(const C_Terminal&) = delete;

    // A new page bound to this record, built by the ui's TerminalPageFactory; none while no
    // builder is installed. The caller owns the page.
    virtual CPP_VirtualTerminal* CreatePage(C_ZelComm2Doc* doc) = 0;
    // The one-line description; never holds a password.
    virtual QString GetParams() const = 0;
    virtual QString GetTypeName() const = 0;
    // Fills the record from its stored string (field 0, the kind, is not read); always 0. Fields
    // after the kind's last one are ignored, so a '#' typed into the name cuts it there; texts
    // are cut to kMaxText.
    virtual int Parse(const QString& text) = 0;
    // Writes the stored string as the value named by `index` in decimal in `section`. A record
    // that is not valid writes back, unchanged, the string it was read from (m_strStored), and
    // nothing when it has none. False when nothing was written: no valid record and no stored
    // string, a password that cannot be protected, or settings that cannot be written.
    virtual bool Save(const QString& section, int index) const = 0;

    // Every number within its range and every text storable.
    virtual bool IsValid() const;

    // A text that holds no '#' and no line break, so it cannot shift the fields of a stored
    // string. The ui refuses other texts where they are entered.
    static bool IsValidText(const QString& text);
    // false, and the name unchanged, for a text that IsValidText refuses.
    bool SetName(const QString& name);
    // atoi of the text's start: leading white space, an optional sign, decimal digits; anything
    // else ends the number and no digits give 0. Saturated to the int range.
    static int LeadingInt(QStringView text);

    int m_nType;
    int m_bPeriodic = 0;
    int m_nPeriodicMin = 1;
    int m_bSync = 0;
    int m_nSyncMin = 1;
    int m_nVersion = 0;
    QString m_strName;
    // The string the record was read from; set by CreateTerminal.
    QString m_strStored;

protected:
    C_Terminal(int type, int periodic, int periodicMin, int sync, int syncMin, int version,
               const QString& name);

    // The stored string cut at every '#'; field k is empty past the last one.
    class Fields
    {
    public:
        explicit Fields(const QString& text) : m_fields(text.split('#')) {}
        int Count() const { return int(m_fields.size()); }
        QString Text(int k) const { return k < Count() ? m_fields[k].left(kMaxText) : QString(); }
        // As atoi reads it, saturated to the int range.
        int Number(int k) const;

    private:
        QStringList m_fields;
    };

    static QString YesNo(int flag) { return flag ? QStringLiteral("yes") : QStringLiteral("no"); }
    static bool WriteStored(const QString& section, int index, const QString& text);
    // The save of a record that is not valid: the string it was read from, untouched.
    bool SaveUnchanged(const QString& section, int index) const;
};
