#pragma once

#include "core/registrations/C_Registration.h"

#include <QPlainTextEdit>
#include <QString>

// The user database's template field: at every change it shows in its preview field how the
// template expands for a sample registration, and in the strict form when it loses the focus.
class CREdit : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit CREdit(QWidget* parent = nullptr);

    void SetPreview(QPlainTextEdit* preview) { m_pPreview = preview; }
    // The template keeps its lines apart with "\r\n", as it is stored.
    void SetTemplate(const QString& text);
    const QString& Template() const { return m_strTemplate; }
    // Shows the expansion; strict shows "ERROR !!!" for an unknown key.
    void UpdatePreview(bool strict);

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    C_Registration m_reg;
    QPlainTextEdit* m_pPreview = nullptr;
    QString m_strTemplate;
};
