#pragma once

#include <QDialog>
#include <QString>

#include <optional>

class QLineEdit;

// Asks for a new password twice (masked, at most 16 characters each). OK with two equal texts
// (the empty text included) fills m_strResult and ends Accepted; unequal texts are refused with
// a message and both fields emptied. Cancel or Esc ends Rejected without a result.
class CD_NewPasword : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kMaxLength = 16;

    explicit CD_NewPasword(QWidget* parent = nullptr);

    QString m_strNew;
    QString m_strConfirm;
    std::optional<QString> m_strResult;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnOK();

    QLineEdit* m_new;
    QLineEdit* m_confirm;
};
