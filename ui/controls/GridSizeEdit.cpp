#include "ui/controls/GridSizeEdit.h"

#include <QRegularExpressionValidator>

#include <algorithm>

namespace {

// The leading decimal number of the text; -1 when it does not begin with a digit. Large numbers
// saturate instead of overflowing.
int LeadingNumber(const QString& text)
{
    int value = -1;
    for (const QChar c : text) {
        if (c < '0' || c > '9')
            break;
        value = std::min((value < 0 ? 0 : value) * 10 + (c.unicode() - '0'), 1000000);
    }
    return value;
}

} // namespace

GridSizeEdit::GridSizeEdit(int minimum, int maximum, QWidget* parent)
    : QLineEdit(parent), m_minimum(minimum), m_maximum(maximum)
{
    setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), this));
    setMaxLength(QString::number(maximum).size() + 1);
    connect(this, &QLineEdit::textChanged, this, &GridSizeEdit::OnChange);
}

int GridSizeEdit::Value() const
{
    const int n = LeadingNumber(text());
    return n < m_minimum ? m_minimum : std::min(n, m_maximum);
}

void GridSizeEdit::OnChange()
{
    // Text that does not begin with a number (set by the program, the validator keeps the user
    // to digits) counts as empty.
    const int n = LeadingNumber(text());
    if (n >= m_minimum && n <= m_maximum)
        return;
    // Setting the text comes back here once more, finds a value in range and stops.
    if (n < m_minimum) {
        setText(QString::number(m_minimum));
        selectAll();
    } else {
        // The caret stays at the end, so that further digits keep the maximum.
        setText(QString::number(m_maximum));
    }
}
