/*
 * Splits connection texts of the form key=value;key=value and reads, removes or replaces values in
 * them. Spans does the scanning with ReadValue and notes positions. Parse and Value work on the
 * resulting items, while WithoutPasswords and WithPasswords use the positions to copy everything
 * but the password values unchanged. Passwords lists the values in the order in which
 * WithPasswords puts them back, so a text can be split from its passwords and joined with them
 * later.
 */
#include "platform/ConnectionText.h"

namespace {

// One item as it stands in the text: [begin, end) of the whole item, the '=' position (-1 when
// there is none) and the unquoted value.
struct Span
{
    int begin = 0;
    int equals = -1;
    int end = 0;
    QString value;
};

// Reads a value starting at i (just behind '='); returns the position of the ';' that ends the
// item, or the end of the text.
int ReadValue(const QString& text, int i, QString& value)
{
    const int n = int(text.size());
    int start = i;
    while (start < n && text[start].isSpace())
        ++start;
    if (start < n && (text[start] == '{' || text[start] == '"' || text[start] == '\'')) {
        // A brace is closed by }, a quote by itself. The closing character doubled stands for one
        // of it, so {a}}b} gives a}b, and a ';' inside is kept.
        const QChar close = text[start] == '{' ? QChar('}') : text[start];
        int j = start + 1;
        QString inner;
        for (; j < n; ++j) {
            if (text[j] == close) {
                if (j + 1 < n && text[j + 1] == close) { // doubled: one of it
                    inner += close;
                    ++j;
                    continue;
                }
                break;
            }
            inner += text[j];
        }
        // When the closing quote is missing, the value runs to the end of the text.
        value = inner;
        // Whatever follows the closing quote up to ';' is not part of the value.
        const int semi = int(text.indexOf(';', qMin(j + 1, n)));
        return semi < 0 ? n : semi;
    }
    const int semi = int(text.indexOf(';', i));
    const int stop = semi < 0 ? n : semi;
    value = text.mid(i, stop - i).trimmed();
    return stop;
}

QList<Span> Spans(const QString& text)
{
    QList<Span> spans;
    const int n = int(text.size());
    int i = 0;
    while (i < n) {
        Span s;
        s.begin = i;
        int j = i;
        while (j < n && text[j] != '=' && text[j] != ';')
            ++j;
        if (j < n && text[j] == '=') {
            s.equals = j;
            j = ReadValue(text, j + 1, s.value);
        }
        s.end = j;
        spans.append(s);
        // Steps over the ';'. For A=1;B the spans are [0, 3) and [4, 5), the second with equals at
        // -1.
        i = j + 1;
    }
    return spans;
}

bool IsPasswordKey(const QString& key)
{
    return key.compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0 ||
           key.compare(QLatin1String("Pwd"), Qt::CaseInsensitive) == 0;
}

} // namespace

QList<ConnectionText::Item> ConnectionText::Parse(const QString& text)
{
    QList<Item> items;
    for (const Span& s : Spans(text)) {
        const int keyEnd = s.equals < 0 ? s.end : s.equals;
        const QString key = text.mid(s.begin, keyEnd - s.begin).trimmed();
        // Empty items, as between two ';', are dropped; an item with '=' but no key is kept.
        if (key.isEmpty() && s.equals < 0)
            continue;
        items.append({key, s.value});
    }
    return items;
}

QString ConnectionText::Value(const QString& text, const QString& key)
{
    // The first match wins when a key is repeated.
    for (const Item& item : Parse(text))
        if (item.key.compare(key, Qt::CaseInsensitive) == 0)
            return item.value;
    return {};
}

QString ConnectionText::SqliteFile(const QString& text)
{
    if (Value(text, QStringLiteral("Provider"))
            .compare(QLatin1String("SQLite"), Qt::CaseInsensitive) != 0)
        return {};
    return Value(text, QStringLiteral("Data Source"));
}

QString ConnectionText::WithoutPasswords(const QString& text)
{
    QString out;
    int copied = 0;
    for (const Span& s : Spans(text)) {
        if (s.equals < 0)
            continue;
        if (!IsPasswordKey(text.mid(s.begin, s.equals - s.begin).trimmed()))
            continue;
        // Copies up to and including '=' and goes on at the ';', so Pwd=abc;X=1 becomes Pwd=;X=1.
        out += text.mid(copied, s.equals + 1 - copied);
        copied = s.end;
    }
    out += text.mid(copied);
    return out;
}

QStringList ConnectionText::Passwords(const QString& text)
{
    QStringList values;
    for (const Span& s : Spans(text))
        if (s.equals >= 0 && IsPasswordKey(text.mid(s.begin, s.equals - s.begin).trimmed()))
            values.append(s.value);
    return values;
}

QString ConnectionText::WithPasswords(const QString& text, const QStringList& values)
{
    QString out;
    int copied = 0;
    int k = 0;
    for (const Span& s : Spans(text)) {
        if (s.equals < 0 || !IsPasswordKey(text.mid(s.begin, s.equals - s.begin).trimmed()))
            continue;
        // With fewer values than password items, the remaining items stay as they are in the text.
        if (k >= values.size())
            break;
        out += text.mid(copied, s.equals + 1 - copied);
        out += QuoteValue(values[k++]);
        copied = s.end;
    }
    out += text.mid(copied);
    return out;
}

QString ConnectionText::QuoteValue(const QString& value)
{
    // A value needs braces when ReadValue would otherwise cut, trim or unquote it. For example,
    // a;b} becomes {a;b}}}, which ReadValue turns back into a;b}.
    const bool plain = !value.contains(';') && !value.contains('{') && !value.contains('}') &&
                       !value.startsWith('"') && !value.startsWith('\'') &&
                       value.trimmed() == value;
    if (plain)
        return value;
    QString quoted = value;
    quoted.replace(QLatin1String("}"), QLatin1String("}}"));
    return '{' + quoted + '}';
}
