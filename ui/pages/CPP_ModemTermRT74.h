#pragma once

#include "ui/pages/CD_ModemDial.h"
#include "ui/pages/CPP_TermRT74.h"
#include "ui/pages/ModemDialPage.h"

#include <QPointer>

class C_ModemTerm;

// The page of a terminal behind a modem: the terminal page with Connect and Disconnect. Connect
// opens the dialling dialog, which dials through the control; on CONNECT the page logs into the
// terminal. The commands work only while the modem line carries a connection, read afresh from
// the modem status at every command and every modem result.
//
// The page owns its dialling dialog and keeps it in a QPointer: the dialog deletes itself when
// its Cancel stops a dial, and the page deletes an open one when it goes itself.
class CPP_ModemTermRT74 : public CPP_TermRT74, public ModemDialPage
{
    Q_OBJECT
public:
    // The carrier-detect bit of the modem status.
    static constexpr qint32 kCarrier = 0x80;

    CPP_ModemTermRT74(C_ZelComm2Doc* doc, C_ModemTerm* terminal, QWidget* parent = nullptr);
    ~CPP_ModemTermRT74() override;

    // The builder of the modem pages, for C_Terminal::CreatePage.
    static void InstallPageBuilder();

    bool Init(int index) override;
    void SetOnline(bool online) override;
    void SendPCTime() override;
    void ShowStatus() override;
    void Pack() override;
    void GetData() override;

    // ModemDialPage.
    void Dial(const QString& number) override;
    void CancelDial() override;
    void DialDialogClosed() override;

    bool IsConnected();
    bool SendPassword();

    void OnConnect();
    void OnDisconnect();
    void OnModemMsg(qint32 result);

    CD_ModemDial* DialDialog() const { return m_pDialDlg.data(); }

    QPointer<CD_ModemDial> m_pDialDlg;
    C_ModemTerm* m_pModemTerm;
    bool m_bConnected = false;

private:
    // The text of a modem result: string 151 split at line feeds.
    static QString ResultText(int index);
    void CloseDialDialog();
};
