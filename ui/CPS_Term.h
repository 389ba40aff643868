#pragma once

#include <QTabWidget>

#include <functional>

class CPP_VirtualTerminal;
class C_ZelComm2Doc;

// The sheet of terminal pages, one per configured serial, modem or network terminal, in
// configuration order. Owns its pages.
class CPS_Term : public QTabWidget
{
    Q_OBJECT
public:
    CPS_Term(QWidget* parent, C_ZelComm2Doc* doc);

    // Adds the page each page terminal of the document builds.
    bool AddPages();
    // Initialises every page in turn, showing each step with `showStep`; the last page stays
    // the active one.
    bool InitPages(const std::function<void(const QString&)>& showStep);

    CPP_VirtualTerminal* Page(int index) const;

private:
    C_ZelComm2Doc* m_pDoc;
};
