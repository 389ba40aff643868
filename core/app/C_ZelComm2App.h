#pragma once

#include "core/app/CRLang.h"

#include <QString>
#include <QStringList>

#include <memory>

class AppUi;
class CInstanceChecker;
class C_ZelComm2Doc;

// The program's start-up and shut-down around its one document.
class C_ZelComm2App
{
public:
    explicit C_ZelComm2App(AppUi& ui);
    virtual ~C_ZelComm2App();

    // The start-up; false ends the process (another instance runs, or the document failed).
    bool InitInstance(const QStringList& arguments);
    // The shut-down; the process's exit code.
    int ExitInstance();

    // The About box's version text.
    static QString AboutVersionText();
    // The application's registrations folder; the data home where there is no application.
    static QString RegistrationsFolder();

    C_ZelComm2Doc* Document() const { return m_doc.get(); }
    bool IsSecondInstance() const { return m_bSecondInstance; }
    // The start-up ended because a termination was asked for before anything started.
    bool IsTerminated() const { return m_bTerminated; }

    int m_nMaxIdle = 10;
    // What ships with the program, with a trailing '/'.
    QString m_strProgramFolder;
    // Where the program writes its own files, with a trailing '/'.
    QString m_strDataFolder;
    // Folder of the registrations text files, without a trailing '/'.
    QString m_strRegFileFolder;
    CRLang m_lang;

private:
    void ReadTimingValues();

    AppUi& m_ui;
    std::unique_ptr<CInstanceChecker> m_checker;
    std::unique_ptr<C_ZelComm2Doc> m_doc;
    bool m_bSecondInstance = false;
    bool m_bTerminated = false;
    bool m_bTimingRead = false;
};

// The one application object; set while it exists.
extern C_ZelComm2App* theApp;

// Blanks removed, commas turned into points, the last point-separated part dropped.
QString FormatVersionText(const QString& version);

// The command line: a parameter 'p' + seconds (also after '/' or '-') delays the start.
class CCommandLineInfoTQX
{
public:
    virtual ~CCommandLineInfoTQX() = default;
    // True when the parameter is the delay option; `seconds` then holds its number (0 when none).
    static bool IsDelayParam(const QString& param, int& seconds);
    // Handles one parameter: runs the count-down of a delay option; others are kept.
    void ParseParam(const QString& param, AppUi& ui);

    QStringList m_otherParams;
};
