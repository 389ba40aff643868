/*
 * Collects the messages of the category tallyx.trace by taking the place of Qt's process-wide
 * message handler from construction to destruction. The handler is a static function and finds its
 * recorder through s_instance, so only one recorder may live at a time.
 */
#pragma once

#include <QLoggingCategory>
#include <QMutex>
#include <QStringList>

// Turns the trace on and keeps its lines while it lives.
class TraceRecorder
{
public:
    TraceRecorder()
    {
        s_instance = this;
        QLoggingCategory::setFilterRules(QStringLiteral("tallyx.trace.debug=true"));
        m_previous = qInstallMessageHandler(&TraceRecorder::Handle);
    }
    ~TraceRecorder()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
        s_instance = nullptr;
    }

    QStringList Lines() const
    {
        QMutexLocker lock(&m_lock);
        return m_lines;
    }

private:
    static void Handle(QtMsgType, const QMessageLogContext& context, const QString& text)
    {
        // Messages of other categories are dropped here, not passed on to m_previous.
        if (s_instance && context.category && QByteArray(context.category) == "tallyx.trace") {
            QMutexLocker lock(&s_instance->m_lock);
            s_instance->m_lines << text;
        }
    }

    static inline TraceRecorder* s_instance = nullptr;
    QtMessageHandler m_previous = nullptr;
    // Messages may be logged from several threads while the test reads the lines.
    mutable QMutex m_lock;
    QStringList m_lines;
};
