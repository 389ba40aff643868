#include "core/targets/ExpandRegTemplate.h"

#include "core/registrations/C_Registration.h"

namespace {

const QString kError = QStringLiteral("ERROR !!!");

// What the expansion puts out: template characters, key values (digits, a minus sign, or a
// percent sign for "%%"), and the card text.
class Output
{
public:
    virtual ~Output() = default;
    virtual void Char(QChar c) = 0;
    virtual void Value(const QString& value) = 0;
    virtual void Card(const QString& card) = 0;
};

QString TwoDigits(int value)
{
    return QString::asprintf("%02d", value);
}

// The value of the key `group` + `letter` (both lower case), or a null text for no key.
QString KeyValue(QChar group, QChar letter, const C_Registration& reg)
{
    switch (group.unicode()) {
    case 'd':
        switch (letter.unicode()) {
        case 'd':
            return TwoDigits(reg.m_nDay);
        case 'm':
            return TwoDigits(reg.m_nMonth);
        case 'y':
            return TwoDigits(reg.m_nFullYear);
        }
        break;
    case 't':
        switch (letter.unicode()) {
        case 'h':
            return TwoDigits(reg.m_nHour);
        case 'm':
            return TwoDigits(reg.m_nMinute);
        case 's':
            return TwoDigits(reg.m_nSecond);
        }
        break;
    case 'r':
        switch (letter.unicode()) {
        case 'n':
            return QString::number(reg.m_nCardNumber);
        case 'a':
            return TwoDigits(reg.m_nAction);
        case 't':
            return TwoDigits(reg.m_nTermNo);
        case 'p':
            return TwoDigits(reg.m_nComPort);
        }
        break;
    }
    return {};
}

// False at an unknown key, where the expansion stopped.
bool Expand(const QString& templ, const C_Registration& reg, Output& out)
{
    const qsizetype n = templ.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = templ[i];
        if (c != '%') {
            out.Char(c);
            ++i;
            continue;
        }
        if (i + 1 >= n)
            return true; // a final '%' gives nothing
        const QChar next = templ[i + 1];
        if (next == '%') {
            out.Value(QStringLiteral("%"));
            i += 2;
            continue;
        }
        const QChar group = next.toLower();
        if (group != 'd' && group != 't' && group != 'r') {
            ++i; // the '%' is dropped; the next character is an ordinary one
            continue;
        }
        if (i + 2 >= n)
            return false;
        const QChar letter = templ[i + 2].toLower();
        if (group == 'r' && letter == 'i') {
            out.Card(reg.m_strCard);
        } else {
            const QString value = KeyValue(group, letter, reg);
            if (value.isNull())
                return false;
            out.Value(value);
        }
        i += 3;
    }
    return true;
}

class PlainOutput : public Output
{
public:
    void Char(QChar c) override { text += c; }
    void Value(const QString& value) override { text += value; }
    void Card(const QString& card) override
    {
        QString doubled = card;
        text += doubled.replace(QLatin1Char('\''), QStringLiteral("''"));
    }

    QString text;
};

// Follows the template's quoting: single-quoted literals ('' inside is one quote) and
// double-quoted names, so that a literal holding the card can be replaced by a parameter.
class StatementOutput : public Output
{
public:
    void Char(QChar c) override
    {
        if (m_closing) {
            m_closing = false;
            if (c == '\'') { // a doubled quote inside the literal
                m_literal += c;
                return;
            }
            EndLiteral();
        }
        if (m_inLiteral) {
            if (c == '\'')
                m_closing = true;
            else
                m_literal += c;
            return;
        }
        if (m_inName) {
            if (c == '"')
                m_inName = false;
        } else if (c == '\'') {
            m_inLiteral = true;
            m_literal.clear();
            m_literalHasCard = false;
            return;
        } else if (c == '"') {
            m_inName = true;
        }
        statement.text += c;
    }
    void Value(const QString& value) override
    {
        Settle();
        (m_inLiteral ? m_literal : statement.text) += value;
    }
    void Card(const QString& card) override
    {
        Settle();
        if (m_inLiteral) {
            m_literal += card;
            m_literalHasCard = true;
        } else {
            statement.text += QLatin1Char('?');
            statement.values.append(card.isNull() ? QStringLiteral("") : card);
        }
    }
    void Finish()
    {
        Settle();
        if (m_inLiteral) {
            // Never closed: the statement is not valid, and the card still stays out of it.
            statement.text += m_literalHasCard ? QStringLiteral("?") : QuotedLiteral();
            if (m_literalHasCard)
                statement.values.append(m_literal);
            m_inLiteral = false;
        }
    }

    RegStatement statement;

private:
    void Settle()
    {
        if (m_closing) {
            m_closing = false;
            EndLiteral();
        }
    }
    void EndLiteral()
    {
        m_inLiteral = false;
        if (m_literalHasCard) {
            statement.text += QLatin1Char('?');
            statement.values.append(m_literal);
        } else {
            statement.text += QuotedLiteral() + QLatin1Char('\'');
        }
    }
    QString QuotedLiteral() const
    {
        QString doubled = m_literal;
        return QLatin1Char('\'') + doubled.replace(QLatin1Char('\''), QStringLiteral("''"));
    }

    bool m_inLiteral = false;
    bool m_closing = false; // a quote seen inside a literal: the end, unless another follows
    bool m_inName = false;
    bool m_literalHasCard = false;
    QString m_literal;
};

} // namespace

QString ExpandRegTemplate(const QString& templ, const C_Registration& reg, bool strict)
{
    PlainOutput out;
    if (!Expand(templ, reg, out) && strict)
        return kError;
    return out.text;
}

RegStatement ExpandRegStatement(const QString& templ, const C_Registration& reg)
{
    StatementOutput out;
    if (!Expand(templ, reg, out))
        return {kError, {}};
    out.Finish();
    return out.statement;
}
