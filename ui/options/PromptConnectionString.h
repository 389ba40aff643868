#pragma once

#include <QString>

#include <optional>

class QWidget;

// Lets the user build a new connection text in the connection dialog, modal to `owner`; none
// when the user cancels.
std::optional<QString> PromptConnectionString(QWidget* owner);
