/*
 * Shows a connection text with its passwords masked and puts the real ones back when the text is
 * read.
 */
#include "ui/options/ConnectionTextEdit.h"

#include "platform/ConnectionText.h"

ConnectionTextEdit::ConnectionTextEdit(QWidget* parent) : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
}

void ConnectionTextEdit::SetConnectionText(const QString& text)
{
    m_passwords = ConnectionText::Passwords(text);
    QStringList masks;
    // An empty password stays empty, so the user can see that none is set.
    for (const QString& password : m_passwords)
        masks.append(password.isEmpty() ? QString() : kMask);
    setPlainText(ConnectionText::WithPasswords(text, masks));
}

QString ConnectionTextEdit::ConnectionText() const
{
    const QString shown = toPlainText();
    QStringList passwords = ConnectionText::Passwords(shown);
    // Masks are matched by position: the second mask gives back the second stored password.
    // Passwords beyond the stored ones are taken as typed.
    for (int k = 0; k < passwords.size() && k < m_passwords.size(); ++k)
        if (passwords[k] == kMask)
            passwords[k] = m_passwords[k];
    return ConnectionText::WithPasswords(shown, passwords);
}
