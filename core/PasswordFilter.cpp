/*
 * Walks through a connection text attribute by attribute and copies it without the values of the
 * password attributes. ValueEnd finds where a value stops, so that a ';' inside braces or quotes
 * does not cut it short: "Uid=a;Pwd={x;y};Db=b" becomes "Uid=a;Pwd=;Db=b".
 */
#include "core/PasswordFilter.h"

namespace {

bool IsPasswordName(const QString& name)
{
    const QString key = name.trimmed();
    return key.compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0 ||
           key.compare(QLatin1String("Pwd"), Qt::CaseInsensitive) == 0;
}

// Index just behind the value that starts at `i`: braces ("}}" inside) and quotes (doubled
// inside) may hold ';'.
qsizetype ValueEnd(const QString& text, qsizetype i)
{
    const qsizetype n = text.size();
    qsizetype j = i;
    while (j < n && text[j] == ' ')
        ++j;
    if (j < n && (text[j] == '{' || text[j] == '"' || text[j] == '\'')) {
        const QChar close = text[j] == '{' ? QChar('}') : text[j];
        // Without a closing character the value runs to the end of the text.
        for (++j; j < n; ++j) {
            if (text[j] != close)
                continue;
            // A doubled closing character belongs to the value: {a}}b} ends at its last brace.
            if (j + 1 < n && text[j + 1] == close) {
                ++j;
                continue;
            }
            ++j;
            break;
        }
    }
    // Text between the closing character and the next ';' still counts as value, so it is left out
    // together with a password.
    while (j < n && text[j] != ';')
        ++j;
    return j;
}

} // namespace

QString HidePasswordValues(const QString& connectionText)
{
    QString out;
    const qsizetype n = connectionText.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype eq = connectionText.indexOf('=', i);
        const qsizetype semi = connectionText.indexOf(';', i);
        // A ';' before the next '=' means that the '=' belongs to a later attribute: for
        // "Trusted;Pwd=x" this round copies "Trusted;" only.
        if (eq < 0 || (semi >= 0 && semi < eq)) {
            // An attribute without a value.
            const qsizetype end = semi < 0 ? n : semi + 1;
            out += connectionText.mid(i, end - i);
            i = end;
            continue;
        }
        const qsizetype end = ValueEnd(connectionText, eq + 1);
        out += connectionText.mid(i, eq + 1 - i);
        if (!IsPasswordName(connectionText.mid(i, eq - i)))
            out += connectionText.mid(eq + 1, end - eq - 1);
        if (end < n)
            out += ';';
        i = end + 1;
    }
    return out;
}
