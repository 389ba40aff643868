/*
 * Converts between INI text and the flat key map of QSettings, where "section/key" names an entry.
 * Reading splits the text into lines, keeps the current section as a key prefix, and passes each
 * value through unescaping and then through the '@' type markers. Writing groups the map by the
 * part before the first '/', and escapes keys and values so that the reader's rules undo it. Both
 * functions are registered with QSettings once, through Format, and they keep no state between
 * calls.
 */
#include "platform/IniCodec.h"

#include <QIODevice>
#include <QStringDecoder>
#include <QStringList>

#include <map>

namespace {

bool IsHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int HexValue(char c)
{
    // Valid only for characters IsHex accepts. Setting bit 0x20 folds upper case to lower: 'B'
    // (0x42) becomes 'b' (0x62), giving 1 + 10 = 11.
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

QByteArrayView Trimmed(QByteArrayView text)
{
    qsizetype from = 0, to = text.size();
    while (from < to && (text[from] == ' ' || text[from] == '\t'))
        ++from;
    while (to > from && (text[to - 1] == ' ' || text[to - 1] == '\t'))
        --to;
    return text.sliced(from, to - from);
}

// %XX and %UXXXX stand for a character, '\' for the group separator '/'.
QString UnescapedKey(QByteArrayView key)
{
    QString result;
    // Plain bytes are collected and decoded together, because a UTF-8 character may span several
    // of them; decoding byte by byte would break it. An escape flushes them first to keep the
    // order.
    QByteArray literal;
    const auto flush = [&] {
        result += QString::fromUtf8(literal);
        literal.clear();
    };
    for (qsizetype i = 0; i < key.size(); ++i) {
        const char c = key[i];
        if (c == '\\') {
            // The '/' joins the literal bytes, so "a\b" becomes the nested key "a/b".
            literal += '/';
        } else if (c == '%' && i + 5 < key.size() && key[i + 1] == 'U' && IsHex(key[i + 2]) &&
                   IsHex(key[i + 3]) && IsHex(key[i + 4]) && IsHex(key[i + 5])) {
            flush();
            // Four hex digits form one UTF-16 unit: "%U20AC" gives 0x20AC. A character beyond 16
            // bits comes as two such escapes, one for each surrogate.
            result += QChar(char16_t((HexValue(key[i + 2]) << 12) | (HexValue(key[i + 3]) << 8) |
                                     (HexValue(key[i + 4]) << 4) | HexValue(key[i + 5])));
            i += 5;
        } else if (c == '%' && i + 2 < key.size() && IsHex(key[i + 1]) && IsHex(key[i + 2])) {
            flush();
            result += QChar(char16_t((HexValue(key[i + 1]) << 4) | HexValue(key[i + 2])));
            i += 2;
        } else {
            literal += c;
        }
    }
    flush();
    return result;
}

// Removes blanks from the end but leaves the first `limit` characters alone, so that a blank
// written as an escape survives.
void ChopSpaces(QString& text, qsizetype limit)
{
    while (text.size() > limit && (text.back() == ' ' || text.back() == '\t'))
        text.chop(1);
}

// The value as QSettings escapes it: quotes, backslash escapes, and commas outside quotes that
// make a list. Returns a list or a string.
QVariant UnescapedValue(QByteArrayView text)
{
    static const char kEscapes[][2] = {{'a', '\a'}, {'b', '\b'},  {'f', '\f'}, {'n', '\n'},
                                       {'r', '\r'}, {'t', '\t'},  {'v', '\v'}, {'"', '"'},
                                       {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    QString current;
    QStringList list;
    // `inQuotes` tells whether the position is between quotes; `quoted` remembers that the current
    // item had quotes at all, which keeps its trailing blanks from being chopped.
    bool isList = false, inQuotes = false, quoted = false;
    qsizetype i = 0;
    const auto skipSpaces = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
    };
    skipSpaces();
    qsizetype chopLimit = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\\') {
            if (++i >= text.size())
                break;
            const char e = text[i++];
            bool known = false;
            for (const auto& code : kEscapes) {
                if (e == code[0]) {
                    current += QLatin1Char(code[1]);
                    known = true;
                    break;
                }
            }
            if (!known && (e == 'x' || (e >= '0' && e <= '7'))) {
                const int base = e == 'x' ? 16 : 8;
                // An octal escape's first digit is already consumed, so it seeds the value; "\x"
                // starts from zero. "\101" goes 1, 8, 65 and gives 'A', as "\x41" does.
                char16_t value = e == 'x' ? 0 : char16_t(e - '0');
                // Takes as many digits as follow, with no upper count, and keeps the low 16 bits.
                // AppendEscaped therefore has to escape a hex digit that comes right after a
                // numeric escape.
                while (i < text.size() &&
                       (base == 16 ? IsHex(text[i]) : (text[i] >= '0' && text[i] <= '7')))
                    value = char16_t(value * base + HexValue(text[i++]));
                current += QChar(value);
            }
            // What came from an escape is protected from chopping: in "a\t " the tab stays and the
            // space goes.
            chopLimit = current.size();
        } else if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipSpaces();
        } else if (c == ',' && !inQuotes) {
            if (!quoted)
                ChopSpaces(current, chopLimit);
            isList = true;
            list.append(current);
            current.clear();
            quoted = false;
            chopLimit = 0;
            ++i;
            skipSpaces();
        } else {
            // The scan starts one past i because the character at i may be a comma inside quotes.
            // Starting at i would stop at once and never advance.
            qsizetype j = i + 1;
            while (j < text.size() && text[j] != '\\' && text[j] != '"' && text[j] != ',')
                ++j;
            current += QString::fromUtf8(text.sliced(i, j - i));
            i = j;
        }
    }
    if (!quoted)
        ChopSpaces(current, chopLimit);
    if (isList) {
        // The last item has no comma after it, so it is added here: "a, b" gives two items and
        // "a," gives "a" and an empty one.
        list.append(current);
        return list;
    }
    return current;
}

// Turns the '@' markers in a single string into types. A list passes through unchanged, since its
// type is not QString.
QVariant ToVariant(const QVariant& value)
{
    if (value.typeId() != QMetaType::QString)
        return value;
    const QString text = value.toString();
    if (!text.startsWith('@'))
        return text;
    // A doubled '@' stands for text that really begins with one; this test comes before the
    // markers so that "@@Invalid()" stays text.
    if (text.startsWith(QLatin1String("@@")))
        return text.mid(1);
    // The marker is 11 characters and the bracket one more: "@ByteArray(ab)" has 14, so mid(11, 2)
    // gives "ab". Latin-1 maps each character back to one byte.
    if (text.startsWith(QLatin1String("@ByteArray(")) && text.endsWith(')'))
        return text.mid(11, text.size() - 12).toLatin1();
    if (text.startsWith(QLatin1String("@String(")) && text.endsWith(')'))
        return text.mid(8, text.size() - 9);
    if (text == QLatin1String("@Invalid()"))
        return QVariant();
    return text;
}

QByteArray EscapedKey(const QString& key)
{
    QByteArray result;
    for (const QChar qc : key) {
        const char16_t c = qc.unicode();
        if (c == '/')
            result += '\\';
        else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '_' || c == '-' || c == '.')
            result += char(c);
        else if (c <= 0xFF)
            result += '%' + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
        else
            result += "%U" + QByteArray::number(c, 16).toUpper().rightJustified(4, '0');
    }
    return result;
}

void AppendEscaped(const QString& text, QByteArray& result)
{
    const bool bytes = text.startsWith(QLatin1String("@ByteArray("));
    // The result may already hold earlier list items, so this item's quotes go in at its own
    // start.
    const qsizetype start = result.size();
    bool needsQuotes = false, escapeNextIfHex = false;
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c == ';' || c == ',' || c == '=')
            needsQuotes = true;
        // The reader would add a following hex digit to the number: character 1 and then 'a' is
        // written "\x1\x61", not "\x1a". The flag stays set, so a further hex digit is escaped as
        // well.
        if (escapeNextIfHex && c < 0x80 && IsHex(char(c))) {
            result += "\\x" + QByteArray::number(c, 16);
            continue;
        }
        escapeNextIfHex = false;
        switch (c) {
        case '\0':
            result += "\\0";
            escapeNextIfHex = true;
            break;
        case '\a':
            result += "\\a";
            break;
        case '\b':
            result += "\\b";
            break;
        case '\f':
            result += "\\f";
            break;
        case '\n':
            result += "\\n";
            break;
        case '\r':
            result += "\\r";
            break;
        case '\t':
            result += "\\t";
            break;
        case '\v':
            result += "\\v";
            break;
        case '"':
        case '\\':
            result += '\\';
            result += char(c);
            break;
        default:
            // In a byte array the characters from 0x7F up are raw byte values and go out as
            // numbers; in ordinary text they go out as UTF-8.
            if (c <= 0x1F || (c >= 0x7F && bytes)) {
                result += "\\x" + QByteArray::number(c, 16);
                escapeNextIfHex = true;
            } else if (c >= 0x7F) {
                result += QString(qc).toUtf8();
            } else {
                result += char(c);
            }
        }
    }
    // Quotes keep a comma from splitting the value and blanks at either end from being trimmed
    // when it is read back.
    if (needsQuotes || (start < result.size() && (result[start] == ' ' || result.back() == ' '))) {
        result.insert(start, '"');
        result += '"';
    }
}

QByteArray ValueText(const QVariant& value)
{
    QByteArray result;
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return "@Invalid()";
    case QMetaType::QByteArray:
        // Latin-1 gives one character per byte, so bytes that are not valid UTF-8 pass through
        // unchanged.
        AppendEscaped(QStringLiteral("@ByteArray(") + QLatin1String(value.toByteArray()) + ')',
                      result);
        return result;
    case QMetaType::QStringList: {
        const QStringList list = value.toStringList();
        if (list.isEmpty())
            return "@Invalid()";
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (i > 0)
                result += ", ";
            AppendEscaped(list[i].startsWith('@') ? '@' + list[i] : list[i], result);
        }
        return result;
    }
    default: {
        const QString text = value.toString();
        // A leading '@' is doubled so that ToVariant does not take the text for a marker.
        AppendEscaped(text.startsWith('@') ? '@' + text : text, result);
        return result;
    }
    }
}

} // namespace

bool IniCodec::Read(QIODevice& device, QSettings::SettingsMap& map)
{
    QByteArray data = device.readAll();
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    const QByteArrayView all(data);
    QString section;
    for (qsizetype start = 0; start < all.size();) {
        qsizetype end = all.indexOf('\n', start);
        if (end < 0)
            end = all.size();
        QByteArrayView line = all.sliced(start, end - start);
        start = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        line = Trimmed(line);
        if (line.isEmpty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            qsizetype close = line.indexOf(']');
            const QByteArrayView name =
                Trimmed(line.sliced(1, (close < 0 ? line.size() : close) - 1));
            const QString unescaped = UnescapedKey(name);
            // "[General]" holds the keys without a section, so the prefix is empty; "[%General]"
            // is the real group of that name. Write makes the same distinction.
            if (unescaped.compare(QLatin1String("general"), Qt::CaseInsensitive) == 0)
                section.clear();
            else if (unescaped.compare(QLatin1String("%general"), Qt::CaseInsensitive) == 0)
                section = QStringLiteral("General/");
            else
                section = unescaped + '/';
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        // Skips lines without '=' and lines with nothing before it. The first '=' separates, so a
        // value may hold more of them.
        if (equals <= 0)
            continue;
        const QString key = UnescapedKey(Trimmed(line.first(equals)));
        if (key.isEmpty())
            continue;
        // A key that occurs twice keeps its last value. The length limit applies to the raw text
        // after '=', before escapes are resolved.
        map.insert(
            section + key,
            ToVariant(UnescapedValue(
                line.sliced(equals + 1).first(qMin(line.size() - equals - 1, kMaxValueBytes)))));
    }
    return true;
}

bool IniCodec::Write(QIODevice& device, const QSettings::SettingsMap& map)
{
    // Group by section, the top level first as "[General]", as QSettings lays the file out.
    std::map<QString, QList<QPair<QString, QVariant>>> sections;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // Only the first '/' separates the section: "a/b/c" goes under [a] as key "b/c", written
        // "b\c".
        const qsizetype slash = it.key().indexOf('/');
        const QString section = slash < 0 ? QString() : it.key().left(slash);
        sections[section].append({slash < 0 ? it.key() : it.key().mid(slash + 1), it.value()});
    }
    QByteArray text;
    for (const auto& [section, entries] : sections) {
        if (!text.isEmpty())
            text += '\n';
        text += '[' +
                (section.isEmpty() ? QByteArray("General")
                 : section.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0
                     ? "%General"
                     : EscapedKey(section)) +
                "]\n";
        for (const auto& [key, value] : entries)
            text += EscapedKey(key) + '=' + ValueText(value) + '\n';
    }
    return device.write(text) == text.size();
}

QSettings::Format IniCodec::Format()
{
    // A static, so the format is registered once and each call returns the same number.
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("conf"), &Read, &Write);
    return format;
}
