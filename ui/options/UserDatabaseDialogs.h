#pragma once

#include <QString>

#include <optional>

class QWidget;

// Runs the template builder modally over `owner` for the connection text: the template it
// built, or none when it was cancelled or ended with nothing built.
std::optional<QString> RunTemplateBuilder(QWidget* owner, const QString& connection);
// Runs the manual registration settings modally; they save themselves on OK.
void RunManualRegSettings(QWidget* owner, const QString& connection);
// Gives both to the user-database options page; call once at start.
void InstallUserDatabaseDialogs();
