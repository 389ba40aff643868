/*
 * Turns each edit into a stored template and a sample expansion: textChanged runs UpdatePreview
 * leniently, losing the focus runs it strictly, and both refresh the string that Template()
 * returns.
 */
#include "ui/controls/CREdit.h"

#include "core/targets/ExpandRegTemplate.h"
#include "platform/Clock.h"

CREdit::CREdit(QWidget* parent) : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, this, [this] { UpdatePreview(false); });
}

void CREdit::SetTemplate(const QString& text)
{
    // The editor holds bare "\n"; UpdatePreview puts "\r\n" back when it reads the text.
    setPlainText(QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")));
}

void CREdit::UpdatePreview(bool strict)
{
    m_strTemplate = toPlainText().replace('\n', QLatin1String("\r\n"));
    // One reading supplies both date and time, so the sample cannot mix two days around midnight.
    const QDateTime now = Clock::Now();
    const QDate date = now.date();
    const QTime time = now.time();
    m_reg.m_nDay = std::uint8_t(date.day());
    m_reg.m_nMonth = std::uint8_t(date.month());
    m_reg.m_nFullYear = date.year();
    // The year without its century: 2024 gives 24.
    m_reg.m_nYear = std::uint8_t(date.year() % 100);
    m_reg.m_nHour = std::uint8_t(time.hour());
    m_reg.m_nMinute = std::uint8_t(time.minute());
    m_reg.m_nSecond = std::uint8_t(time.second());
    m_reg.m_strCard = QStringLiteral("0A1B2C3D");
    m_reg.m_nCardNumber = 0xABCDFFFFABCDEFEFull;
    m_reg.m_nAction = 2;
    m_reg.m_nTermNo = 5;
    m_reg.m_nComPort = 1;
    // Without a preview field the template is still stored.
    if (m_pPreview)
        m_pPreview->setPlainText(ExpandRegTemplate(m_strTemplate, m_reg, strict));
}

void CREdit::focusOutEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusOutEvent(event);
    UpdatePreview(true);
}
