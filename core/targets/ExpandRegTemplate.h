#pragma once

#include <QString>
#include <QVariantList>

class C_Registration;

// The user database's template keys: "%%", "%dd" "%dm" "%dy", "%th" "%tm" "%ts", "%ri" "%rn"
// "%ra" "%rt" "%rp", both letters in either case. A percent sign before any other character is
// dropped.

// The template with its keys replaced by the registration's values, the card text with its
// quote characters doubled. At an unknown "%d", "%t" or "%r" key the expansion stops: strict,
// the result is "ERROR !!!"; otherwise it is the text before the key. For previews.
QString ExpandRegTemplate(const QString& templ, const C_Registration& reg, bool strict);

// The template as a statement to run: the same expansion, but the card text never enters the
// statement. A quoted literal holding "%ri" ('...' or PostgreSQL's $$...$$ and $tag$...$tag$)
// becomes one parameter with the literal's expanded value ('%ri' gives ? bound to the card
// text); "%ri" outside quotes becomes a parameter too, and in a comment it gives nothing.
// Literals without the card stay in the text. A template with an unknown key gives "ERROR !!!".
// Names are quoted with `nameQuote`, the database's own; where that is not '"', a double-quoted
// text is a literal (MariaDB's, or SQL Server's without QUOTED_IDENTIFIER). The statement is run
// as written ('?' is its only parameter marker).
struct RegStatement
{
    QString text;
    QVariantList values;
};
RegStatement ExpandRegStatement(const QString& templ, const C_Registration& reg,
                                QChar nameQuote = QLatin1Char('"'));
