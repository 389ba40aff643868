#pragma once

#include "core/app/AppUi.h"

#include <QDialog>
#include <QString>

#include <vector>

class C_ZelComm2Doc;
class COptionsPage;
class QPushButton;
class QTabWidget;

// The modal configuration sheet: controllers and general settings, the four target databases and
// the photograph lookup. OK writes the settings of every page that was shown; Cancel writes
// nothing.
class CPS_Options : public QDialog
{
    Q_OBJECT

public:
    CPS_Options(const QString& caption, C_ZelComm2Doc* doc, QWidget* parent = nullptr,
                int firstPage = 0, bool withApply = true);
    ~CPS_Options() override;

    QTabWidget* Tabs() const { return m_tabs; }
    COptionsPage* Page(int index) const { return m_pages.at(std::size_t(index)); }
    int PageCount() const { return int(m_pages.size()); }

    void OnOK();

private:
    void AddPage(COptionsPage* page);
    void OnTabChanged(int index);

    QTabWidget* m_tabs;
    std::vector<COptionsPage*> m_pages;
    int m_current = 0;
    bool m_bReturning = false;
};

// The start-up's sheet: "Configuration", with the Apply button (which stays disabled).
AppUi::SheetResult RunOptionsSheet(C_ZelComm2Doc& doc);
// The Configuration command: the access check, the sheet without Apply, and the document's
// restart when it was confirmed. True when it was confirmed.
bool OnConfiguration(C_ZelComm2Doc& doc);
