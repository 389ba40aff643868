#pragma once

#include "ui/options/COptionsPage.h"

#include <QString>

#include <functional>
#include <optional>

class C_ZelComm2Doc;
class CREdit;
class ConnectionTextEdit;
class QCheckBox;
class QGroupBox;
class QPlainTextEdit;
class QPushButton;

// The "User Database" page: the user target on or off, its connection text and the INSERT
// template, with a preview of the template for a sample registration.
class CPP_OptionsUSER : public COptionsPage
{
    Q_OBJECT

public:
    static inline const QString kDefaultTemplate =
        QStringLiteral("DATE: %dd.%dm.%dy.\r\nTIME: %th:%tm:%ts\r\nID: %ri  ACTION: %ra   "
                       "TERM NUM: %rt   COM PORT: %rp");

    // The user-database dialogs, run modally over the page for the connection text: the
    // template builder gives the template it built, or none when it was cancelled.
    using TemplateBuilder =
        std::function<std::optional<QString>(QWidget* owner, const QString& connection)>;
    using ManualRegSettings = std::function<void(QWidget* owner, const QString& connection)>;
    static void SetDialogs(TemplateBuilder builder, ManualRegSettings manual);

    explicit CPP_OptionsUSER(C_ZelComm2Doc* doc, QWidget* parent = nullptr);

    bool OnOK() override;
    void OnBuildString();
    void OnBuildInsert();
    void OnManualRegistrations();

protected:
    void OnShowWindow() override;

private:
    void ApplyUseRule();
    // Focus through the template field into the preview, so that the strict preview shows.
    void RefreshPreview();

    C_ZelComm2Doc* m_pDoc;
    QPlainTextEdit* m_preview;
    QCheckBox* m_use;
    CREdit* m_template;
    ConnectionTextEdit* m_connection;
    QGroupBox* m_connectionGroup;
    QPushButton* m_build;
    QPushButton* m_buildInsert;
    QPushButton* m_manual;
};
