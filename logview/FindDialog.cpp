/*
 * Collects the search text and options and signals each press of Find Next; the search itself is
 * left to the receiver. The receiver reads Text and Flags when the signal comes, so changes made
 * between two presses count at the next one.
 */
#include "logview/FindDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

FindDialog::FindDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Find"));
    m_text = new QLineEdit(this);
    m_text->setObjectName("findWhat");
    m_wholeWord = new QCheckBox(tr("Match &whole word only"), this);
    m_wholeWord->setObjectName("wholeWord");
    m_matchCase = new QCheckBox(tr("Match &case"), this);
    m_matchCase->setObjectName("matchCase");
    m_up = new QRadioButton(tr("&Up"), this);
    m_up->setObjectName("up");
    m_down = new QRadioButton(tr("&Down"), this);
    m_down->setObjectName("down");
    m_down->setChecked(true);

    auto* label = new QLabel(tr("Fi&nd what:"), this);
    label->setBuddy(m_text);
    auto* direction = new QGroupBox(tr("Direction"), this);
    auto* directionLayout = new QHBoxLayout(direction);
    // The layout makes the group box the parent of both radio buttons, and buttons with one parent
    // exclude each other.
    directionLayout->addWidget(m_up);
    directionLayout->addWidget(m_down);

    auto* buttons = new QDialogButtonBox(Qt::Vertical, this);
    // The action role leaves the dialog open after a press, so the search can be repeated.
    m_findNext = buttons->addButton(tr("&Find Next"), QDialogButtonBox::ActionRole);
    m_findNext->setObjectName("findNext");
    m_findNext->setDefault(true);
    // Matches the empty field at the start; textChanged comes only with a later change.
    m_findNext->setEnabled(false);
    buttons->addButton(QDialogButtonBox::Cancel);

    auto* layout = new QGridLayout(this);
    layout->addWidget(label, 0, 0);
    layout->addWidget(m_text, 0, 1);
    layout->addWidget(m_wholeWord, 1, 0, 1, 2);
    layout->addWidget(m_matchCase, 2, 0);
    layout->addWidget(direction, 2, 1);
    layout->addWidget(buttons, 0, 2, 3, 1);

    connect(m_text, &QLineEdit::textChanged, this,
            [this](const QString& t) { m_findNext->setEnabled(!t.isEmpty()); });
    connect(m_findNext, &QPushButton::clicked, this, &FindDialog::findNext);
    // Cancel only hides the dialog, which keeps its text and options.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QString FindDialog::Text() const
{
    return m_text->text();
}

void FindDialog::SetText(const QString& text)
{
    m_text->setText(text);
    // Selected, so that typing replaces the suggested text.
    m_text->selectAll();
}

QTextDocument::FindFlags FindDialog::Flags() const
{
    QTextDocument::FindFlags flags;
    if (m_wholeWord->isChecked())
        flags |= QTextDocument::FindWholeWords;
    if (m_matchCase->isChecked())
        flags |= QTextDocument::FindCaseSensitively;
    // Down needs no flag, as a search runs forward by default.
    if (m_up->isChecked())
        flags |= QTextDocument::FindBackward;
    return flags;
}
