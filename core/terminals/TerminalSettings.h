#pragma once

#include <QString>

#include <memory>
#include <vector>

class C_Terminal;

// The section "Terminals": "Num", then one stored string per terminal under the keys "0" to
// "Num" - 1.
namespace TerminalSettings {
inline const QString kSection = QStringLiteral("Terminals");
inline const QString kNum = QStringLiteral("Num");
// More terminals than one program can serve: a "Num" above it is damaged and reads as this.
inline constexpr int kMaxTerminals = 999;
// "Num", within what the program can serve.
int Count();
} // namespace TerminalSettings

// The record of a stored string, by the kind number at its start (1 serial, 2 modem, 4 network);
// none for any other kind or an empty text. A record that is not valid is still made, so that
// the configuration keeps it.
std::unique_ptr<C_Terminal> CreateTerminal(const QString& text);

// A record of the section with the key it is stored under.
struct StoredTerminal
{
    int key = 0;
    std::unique_ptr<C_Terminal> terminal;
};
// The records of the keys "0" to Count() - 1 that CreateTerminal makes, in key order.
std::vector<StoredTerminal> ReadStoredTerminals();

// Run once at program start, before the document reads the section: entries from "0" to
// "Num" - 1 written with line breaks between their fields get '#' instead, and modem entries
// that still hold a plain password are written back with it protected.
void MigrateTerminalSettings();
