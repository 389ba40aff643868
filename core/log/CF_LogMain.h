#pragma once

#include "core/log/CF_LogTemplate.h"

#include <QByteArray>
#include <QString>

// The one program log, owned by the document. Its writers other than those below are used
// through m_log.
class CF_LogMain
{
public:
    CF_LogMain() = default;
    virtual ~CF_LogMain() = default;
    CF_LogMain(const CF_LogMain&) = delete;
    CF_LogMain& operator=(const CF_LogMain&) = delete;

    // The data home's "Tallyx.log".
    static QString DefaultPath();

    void LogStatus(const QString& text) { m_log.LogStatus(text); }
    void LogPack(const QString& text) { m_log.LogPack(text); }
    void LogTerminal(int index, const QString& text) { m_log.LogTerminal(index, text); }
    bool AppendOcxLine(const QByteArray& record) { return m_log.AppendOcxLine(record); }
    bool AppendOcxLines(const QList<QByteArray>& records) { return m_log.AppendOcxLines(records); }

    CF_LogTemplate<CF_LogHidden> m_log;
};
