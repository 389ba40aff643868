/*
 * Turns the stored strings of the terminal section into records of the matching class and brings
 * old entries up to the present format. Reading and migration both walk the keys below Count() and
 * build records through CreateTerminal, so a new kind of terminal has to be added to NewRecord.
 * Migration has to run before the records are read for use.
 */
#include "core/terminals/TerminalSettings.h"

#include "core/terminals/C_ModemTerm.h"
#include "core/terminals/C_TCPTerm.h"
#include "platform/Profile.h"

#include <QLoggingCategory>

#include <algorithm>

namespace {

Q_LOGGING_CATEGORY(TerminalTrace, "tallyx.trace")

std::unique_ptr<C_Terminal> NewRecord(int type)
{
    switch (type) {
    case C_Terminal::kSerial:
        return std::make_unique<C_SerialTerm>();
    case C_Terminal::kModem:
        return std::make_unique<C_ModemTerm>();
    case C_Terminal::kTcp:
        return std::make_unique<C_TCPTerm>();
    default:
        return nullptr;
    }
}

} // namespace

std::unique_ptr<C_Terminal> CreateTerminal(const QString& text)
{
    std::unique_ptr<C_Terminal> record = NewRecord(C_Terminal::LeadingInt(text));
    if (record) {
        record->Parse(text);
        // Keeps the text exactly as it was read, beside the fields parsed from it.
        record->m_strStored = text;
    }
    return record;
}

std::vector<StoredTerminal> ReadStoredTerminals()
{
    std::vector<StoredTerminal> stored;
    const int count = TerminalSettings::Count();
    for (int key = 0; key < count; ++key) {
        std::unique_ptr<C_Terminal> terminal =
            CreateTerminal(Profile::GetString(TerminalSettings::kSection, QString::number(key)));
        // Entries of an unknown kind are skipped but keep their number: if key 1 of three makes no
        // record, the result holds the keys 0 and 2, so a position in the vector is not a key.
        if (terminal)
            stored.push_back({key, std::move(terminal)});
    }
    return stored;
}

int TerminalSettings::Count()
{
    // Damaged above the limit, it still serves the entries that are there.
    return std::clamp(Profile::GetInt(kSection, kNum, 0), 0, kMaxTerminals);
}

void MigrateTerminalSettings()
{
    using namespace TerminalSettings;
    const int count = Count();
    for (int i = 0; i < count; ++i) {
        const QString key = QString::number(i);
        const QString stored = Profile::GetString(kSection, key);
        if (stored.isEmpty())
            continue;
        QString text = stored;
        // The pair goes first; replacing the single line feed first would leave a carriage return
        // in front of each '#'.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("#"));
        text.replace('\n', '#');
        if (text != stored)
            Profile::WriteString(kSection, key, text);

        const std::unique_ptr<C_Terminal> record = CreateTerminal(text);
        const auto* modem = dynamic_cast<const C_ModemTerm*>(record.get());
        // Save runs only for a modem record whose password was read as plain, so entries already
        // protected are not rewritten at each start. A failure is logged and the loop goes on.
        if (modem && modem->WasPasswordPlain() && !modem->Save(kSection, i))
            qCDebug(TerminalTrace) << "Terminal" << i << ": password left unprotected";
    }
}
