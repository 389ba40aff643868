#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QStringList>

// A multi-line field for a connection text that shows every password as a mask. A mask left as
// it stands gives back the password it hides; a password typed over it is taken as typed.
class ConnectionTextEdit : public QPlainTextEdit
{
    Q_OBJECT

public:
    static inline const QString kMask = QStringLiteral("********");

    explicit ConnectionTextEdit(QWidget* parent = nullptr);

    void SetConnectionText(const QString& text);
    QString ConnectionText() const;

private:
    QStringList m_passwords;
};
