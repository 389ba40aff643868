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

// Follows the template's quoting, so that a literal holding the card can be replaced by a
// parameter: single-quoted literals ('' inside is one quote), PostgreSQL dollar-quoted literals
// ($$...$$, $tag$...$tag$), names in the database's quote character, and comments (-- to the
// line's end, /* */). A double quote that does not quote names opens a literal too (MariaDB).
class StatementOutput : public Output
{
public:
    explicit StatementOutput(QChar nameQuote) : m_nameQuote(nameQuote) {}

    void Char(QChar c) override
    {
        if (m_closing) {
            m_closing = false;
            if (c == m_quote) { // a doubled quote inside the literal
                m_literal += c;
                return;
            }
            EndLiteral();
        }
        switch (m_state) {
        case State::Quoted:
            if (c == m_quote)
                m_closing = true;
            else
                m_literal += c;
            return;
        case State::Dollar:
            m_literal += c;
            // Only the template's own characters can close it, never a value's.
            m_tail += c;
            if (m_tail.endsWith(m_tag)) {
                m_literal.chop(m_tag.size());
                EndDollar();
            }
            return;
        case State::Name:
            if (c == m_nameQuote)
                m_state = State::Plain;
            break;
        case State::LineComment:
            if (c == '\n' || c == '\r')
                m_state = State::Plain;
            break;
        case State::BlockComment:
            if (c == '/' && m_last == '*')
                m_state = State::Plain;
            break;
        case State::Tag:
            m_tag += c;
            if (c == '$') {
                m_state = State::Dollar;
                m_tail.clear();
                m_literal.clear();
                m_literalHasCard = false;
                return;
            }
            if (!(c.isLetterOrNumber() || c == '_')) {
                // Not a dollar quote after all ($1, a$b): the characters stay as they were.
                statement.text += m_tag;
                m_state = State::Plain;
                m_last = c;
                return;
            }
            return;
        case State::Plain:
            if (c == '\'' || (c == '"' && m_nameQuote != '"')) {
                m_state = State::Quoted;
                m_quote = c;
                m_literal.clear();
                m_literalHasCard = false;
                m_last = c;
                return;
            }
            if (c == m_nameQuote)
                m_state = State::Name;
            else if (c == '-' && m_last == '-')
                m_state = State::LineComment;
            else if (c == '*' && m_last == '/')
                m_state = State::BlockComment;
            else if (c == '$' && !(m_last.isLetterOrNumber() || m_last == '_' || m_last == '$')) {
                m_state = State::Tag;
                m_tag = c;
                m_last = c;
                return;
            }
            break;
        }
        m_last = c;
        statement.text += c;
    }
    void Value(const QString& value) override
    {
        Settle();
        m_tail.clear();
        if (m_state == State::Quoted || m_state == State::Dollar)
            m_literal += value;
        else
            Append(value);
    }
    void Card(const QString& card) override
    {
        Settle();
        m_tail.clear();
        switch (m_state) {
        case State::Quoted:
        case State::Dollar:
            m_literal += card;
            m_literalHasCard = true;
            break;
        case State::LineComment:
        case State::BlockComment:
            break; // a comment carries no data, and the card cannot end it
        default:
            Append(QStringLiteral("?"));
            statement.values.append(card.isNull() ? QStringLiteral("") : card);
            break;
        }
    }
    void Finish()
    {
        Settle();
        if (m_state == State::Tag)
            statement.text += m_tag;
        if (m_state == State::Quoted || m_state == State::Dollar) {
            // Never closed: the statement is not valid, and the card still stays out of it.
            if (m_literalHasCard) {
                statement.text += QLatin1Char('?');
                statement.values.append(m_literal);
            } else {
                statement.text += m_state == State::Quoted ? QuotedLiteral() : m_tag + m_literal;
            }
        }
        m_state = State::Plain;
    }

    RegStatement statement;

private:
    enum class State
    {
        Plain,
        Quoted,
        Dollar,
        Tag, // after a '$' that may open a dollar quote
        Name,
        LineComment,
        BlockComment
    };

    void Append(const QString& text)
    {
        if (m_state == State::Tag) {
            statement.text += m_tag;
            m_state = State::Plain;
        }
        statement.text += text;
        if (!text.isEmpty())
            m_last = text.back();
    }
    void Settle()
    {
        if (m_closing) {
            m_closing = false;
            EndLiteral();
        }
    }
    void EndLiteral() { End(QuotedLiteral() + m_quote, m_quote); }
    void EndDollar() { End(m_tag + m_literal + m_tag, '$'); }
    // A literal with the card becomes one parameter; any other stays as `text`.
    void End(const QString& text, QChar last)
    {
        m_state = State::Plain;
        m_last = last;
        if (m_literalHasCard) {
            statement.text += QLatin1Char('?');
            statement.values.append(m_literal);
        } else {
            statement.text += text;
        }
    }
    QString QuotedLiteral() const
    {
        QString doubled = m_literal;
        return m_quote + doubled.replace(m_quote, QString(2, m_quote));
    }

    const QChar m_nameQuote;
    QChar m_quote = QLatin1Char('\''); // the open literal's
    State m_state = State::Plain;
    bool m_closing = false; // a quote seen inside a literal: the end, unless another follows
    bool m_literalHasCard = false;
    QString m_literal;
    QString m_tag;  // the dollar quote's "$tag$"
    QString m_tail; // the template's characters inside it since the last value
    QChar m_last;   // the last character put out in plain text
};

} // namespace

QString ExpandRegTemplate(const QString& templ, const C_Registration& reg, bool strict)
{
    PlainOutput out;
    if (!Expand(templ, reg, out) && strict)
        return kError;
    return out.text;
}

RegStatement ExpandRegStatement(const QString& templ, const C_Registration& reg, QChar nameQuote)
{
    StatementOutput out(nameQuote);
    if (!Expand(templ, reg, out))
        return {kError, {}};
    out.Finish();
    return out.statement;
}
