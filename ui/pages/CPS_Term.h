#pragma once

#include "core/station/ITermSheet.h"

#include <QTabWidget>

#include <functional>
#include <memory>
#include <vector>

class CPP_TermRT74;
class CPP_VirtualTerminal;
class C_ZelComm2Doc;

// The sheet of terminal pages, one per configured serial, modem or network terminal, in
// configuration order. Owns its pages.
class CPS_Term : public QTabWidget, public ITermSheet
{
    Q_OBJECT
public:
    CPS_Term(QWidget* parent, C_ZelComm2Doc* doc);
    ~CPS_Term() override;

    // Adds the page each page terminal of the document builds.
    bool AddPages();
    // Initialises every page in turn, showing each step with `showStep`; the last page stays
    // the active one.
    bool InitPages(const std::function<void(const QString&)>& showStep);

    CPP_VirtualTerminal* Page(int index) const;

    // A station request: the sheet's own commands, else the pages of the terminal number (the
    // COM port), else "no such terminal".
    std::function<void()> OnTermRequest(C_TcpRequest& request) override;
    void ShowPushedRegistration(const C_Terminal& terminal, const C_Registration& reg) override;

signals:
    // A station request is being served, from this address; it is done.
    void requestStarted(const QString& peer);
    void requestFinished();

private:
    // The pages whose terminal's COM port is the request's terminal number, in page order.
    QList<CPP_TermRT74*> PagesOf(const C_TcpRequest& request) const;

    // Station work left to the listener's thread that has not ended yet; the sheet waits for it
    // before its pages go.
    struct StationJobs;
    std::shared_ptr<StationJobs> m_stationJobs;

    C_ZelComm2Doc* m_pDoc;
    // The record of each page, in page order.
    std::vector<const C_Terminal*> m_pageTerminals;
};
