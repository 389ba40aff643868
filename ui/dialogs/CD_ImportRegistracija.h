#pragma once

#include <QDateTime>
#include <QDialog>
#include <QString>

class C_ZelComm2Doc;
class QButtonGroup;
class QCheckBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QTimeEdit;
class RegistrationImport;

// Loads the registrations of a terminal-format registrations text file (within a date-time
// range) and of a manual-registrations file (into one chosen target) into the running system.
class CD_ImportRegistracija : public QDialog
{
    Q_OBJECT
public:
    explicit CD_ImportRegistracija(C_ZelComm2Doc& doc, QWidget* parent = nullptr);
    ~CD_ImportRegistracija() override;

    // Shows the fields and, unless the paths were given, the last-import paths.
    void OnInitDialog();
    void OnBrowseOCX();
    void OnBrowseMAN();
    void OnAutoClose();
    void OnImport();
    // "Stop" and Enter: the running import ends before its next line.
    void OnOK();
    // "Close" and Escape.
    void OnCancel();
    void reject() override { OnCancel(); }
    void accept() override { OnOK(); }

    bool m_bFilesGiven = false;
    QString m_strFileOCX;
    QDateTime m_dtFromDate;
    QDateTime m_dtToDate;
    QTime m_dtFromTime{0, 0, 0};
    QTime m_dtToTime{23, 59, 59};
    int m_nCount = 0;
    bool m_bAutoClose = true;
    int m_nDispFormat = 0;
    QString m_strFileMAN;
    int m_nTarget = 0;
    bool m_bStop = false;

private:
    // Fields from the controls (true) or to them (false).
    void DoDataExchange(bool save);
    void Browse(QLineEdit* edit);

    C_ZelComm2Doc& m_doc;
    RegistrationImport* m_pImport = nullptr;
    QLineEdit* m_editOCX = nullptr;
    QLineEdit* m_editMAN = nullptr;
    QLineEdit* m_editCount = nullptr;
    QDateEdit* m_fromDate = nullptr;
    QDateEdit* m_toDate = nullptr;
    QTimeEdit* m_fromTime = nullptr;
    QTimeEdit* m_toTime = nullptr;
    QCheckBox* m_autoClose = nullptr;
    QButtonGroup* m_format = nullptr;
    QButtonGroup* m_target = nullptr;
    QPushButton* m_browseOCX = nullptr;
    QPushButton* m_browseMAN = nullptr;
};
