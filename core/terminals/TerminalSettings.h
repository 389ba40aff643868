#pragma once

#include <QString>

#include <memory>

class C_Terminal;

// The section "Terminals": "Num", then one stored string per terminal under the keys "0" to
// "Num" - 1.
namespace TerminalSettings {
inline const QString kSection = QStringLiteral("Terminals");
inline const QString kNum = QStringLiteral("Num");
} // namespace TerminalSettings

// The record of a stored string, by the kind number at its start (1 serial, 2 modem, 4 network);
// none for any other kind, an empty text, or a string its kind's Parse rejects.
std::unique_ptr<C_Terminal> CreateTerminal(const QString& text);

// Run once at program start, before the document reads the section: entries from "0" to
// "Num" - 1 written with line breaks between their fields get '#' instead, and modem entries
// that still hold a plain password are written back with it protected.
void MigrateTerminalSettings();
