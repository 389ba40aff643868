#pragma once

#include <QValidator>

// Refuses, as they are typed or pasted, the characters that a stored terminal record cannot
// hold: '#', CR and LF.
class StorableTextValidator : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};
