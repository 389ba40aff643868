/*
 * Turns a table name and the ticked rows of column and format into an INSERT template, and
 * previews it for a made-up registration. User input goes from the widgets into m_rows and
 * m_strTable, and BuildTemplate then rebuilds the whole template from those, never by patching the
 * old text. OnInitDialog opens the connection from m_strConnection, so that has to be set first;
 * the connection is kept in m_pConn to list columns and to learn the quote characters.
 */
#include "ui/options/CD_UserDBStr.h"

#include "core/targets/ExpandRegTemplate.h"
#include "platform/Clock.h"
#include "ui/controls/WaitCursor.h"
#include "ui/options/SchemaCombos.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

// Object names of the four widgets in one row.
struct RowIds
{
    const char* check;
    const char* column;
    const char* format;
    const char* example;
};

// The position in this table is the row index, shared with m_controls and m_rows. The numbers do
// not run in step from row to row, so they are listed and not calculated.
constexpr std::array<RowIds, CD_UserDBStr::kRows> kRowIds{{
    {"1042", "1046", "1040", "1034"},
    {"1043", "1047", "1041", "1035"},
    {"1052", "1048", "1044", "1036"},
    {"1049", "1053", "1051", "1037"},
    {"1050", "1054", "1057", "1038"},
    {"1055", "1056", "1058", "1039"},
}};

// Suggestions for the format boxes, which also accept typed text. A format goes into the template
// unchanged, so the quotes, hash marks or TO_DATE call that the database needs around a value are
// part of the entry.
const QStringList& Formats()
{
    static const QStringList formats{
        QStringLiteral("'%RI'"),
        QStringLiteral("%RA"),
        QStringLiteral("%RT"),
        QStringLiteral("%RN"),
        QStringLiteral("%RP"),
        QStringLiteral("#%DM/%DD/%DY %TH:%TM:%TS#"),
        QStringLiteral("#%DM/%DD/%DY#"),
        QStringLiteral("#%TH:%TM:%TS#"),
        QStringLiteral("'%DM/%DD/%DY %TH:%TM:%TS'"),
        QStringLiteral("'%DM/%DD/%DY'"),
        QStringLiteral("'%TH:%TM:%TS'"),
        QStringLiteral("TO_DATE('%DD/%DM/%DY %TH:%TM:%TS','DD/MM/YYYY HH24:MI:SS')"),
    };
    return formats;
}

} // namespace

CD_UserDBStr::CD_UserDBStr(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("145"));
    setWindowTitle(tr("User Database"));

    // The sample carries the present date and time, so the time keys in a preview give a plausible
    // result.
    const QDateTime now = Clock::Now();
    m_regSample.m_nDay = static_cast<std::uint8_t>(now.date().day());
    m_regSample.m_nMonth = static_cast<std::uint8_t>(now.date().month());
    m_regSample.m_nFullYear = now.date().year();
    m_regSample.m_nHour = static_cast<std::uint8_t>(now.time().hour());
    m_regSample.m_nMinute = static_cast<std::uint8_t>(now.time().minute());
    m_regSample.m_nSecond = static_cast<std::uint8_t>(now.time().second());
    m_regSample.m_strCard = QStringLiteral("0A1B2C3D");
    // The upper half is widened to 64 bits before the shift, because shifting a 32-bit value by 32
    // is undefined. The number becomes 0xABCDFFFFABCDEFEF.
    m_regSample.m_nCardNumber = (std::uint64_t{0xABCDFFFF} << 32) | 0xABCDEFEFu;
    m_regSample.m_nAction = 2;
    m_regSample.m_nTermNo = 5;
    m_regSample.m_nComPort = 1;

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Chose database TABLE"), this));
    m_table = SchemaCombos::Editable("1045", this);
    layout->addWidget(m_table);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(tr("Field"), this), 0, 1);
    grid->addWidget(new QLabel(tr("Format"), this), 0, 2);
    grid->addWidget(new QLabel(tr("Example"), this), 0, 3);
    for (int i = 0; i < kRows; ++i) {
        RowControls& row = m_controls[i];
        row.check = new QCheckBox(this);
        row.check->setObjectName(QLatin1String(kRowIds[i].check));
        row.column = SchemaCombos::Editable(kRowIds[i].column, this);
        row.format = SchemaCombos::Editable(kRowIds[i].format, this);
        row.format->addItems(Formats());
        // Filling an empty combo box selects its first item. Clearing that keeps the box from
        // showing a format that m_rows does not hold.
        row.format->setCurrentIndex(-1);
        row.example = new QLabel(this);
        row.example->setObjectName(QLatin1String(kRowIds[i].example));
        row.example->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        row.example->setMinimumWidth(160);
        grid->addWidget(row.check, i + 1, 0);
        grid->addWidget(row.column, i + 1, 1);
        grid->addWidget(row.format, i + 1, 2);
        grid->addWidget(row.example, i + 1, 3);

        // The handlers capture the index by value, since the row reference ends with this pass of
        // the loop. textEdited and textActivated report user actions only, so filling the boxes
        // from code does not come back here as an edit.
        connect(row.check, &QCheckBox::toggled, this,
                [this, i](bool checked) { OnCheckRow(i, checked); });
        connect(row.column->lineEdit(), &QLineEdit::textEdited, this,
                [this, i](const QString& text) { OnEditChangeColumn(i, text); });
        connect(row.column, &QComboBox::textActivated, this,
                [this, i](const QString& text) { OnSelChangeColumn(i, text); });
        connect(row.format->lineEdit(), &QLineEdit::textEdited, this,
                [this, i](const QString& text) { OnEditChangeFormat(i, text); });
        connect(row.format, &QComboBox::textActivated, this,
                [this, i](const QString& text) { OnSelChangeFormat(i, text); });
    }
    layout->addLayout(grid);

    m_example = new QPlainTextEdit(this);
    m_example->setObjectName(QStringLiteral("1024"));
    m_example->setReadOnly(true);
    m_example->setPlainText(m_strExample);
    layout->addWidget(m_example);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    connect(m_table->lineEdit(), &QLineEdit::textEdited, this, &CD_UserDBStr::OnEditChangeTable);
    connect(m_table, &QComboBox::textActivated, this, &CD_UserDBStr::OnSelChangeTable);
}

CD_UserDBStr::~CD_UserDBStr() = default;

void CD_UserDBStr::OnInitDialog()
{
    const WaitCursor wait(WaitCursor::Pending::DispatchFirst);
    FillTables();
    for (int i = 0; i < kRows; ++i) {
        // setChecked signals only a change of state, so a row that stays unticked would not reach
        // OnCheckRow. The direct EnableRow call covers it and greys out its controls.
        m_controls[i].check->setChecked(m_rows[i].m_bChecked);
        EnableRow(i);
    }
}

bool CD_UserDBStr::FillTables()
{
    // A second call replaces the earlier connection. If the read fails, the dialog still works
    // with typed names, as the table and column boxes are editable.
    m_pConn = std::make_unique<DbConnection>();
    QStringList names;
    const bool read = SchemaCombos::ReadTables(*m_pConn, m_strConnection, names);
    SchemaCombos::SetList(m_table, names);
    return read;
}

void CD_UserDBStr::EnableRow(int row)
{
    const bool on = m_rows[row].m_bChecked;
    m_controls[row].column->setEnabled(on);
    m_controls[row].format->setEnabled(on);
    m_controls[row].example->setEnabled(on);
}

void CD_UserDBStr::OnEditChangeFormat(int row, const QString& text)
{
    m_rows[row].m_strFormat = text;
    m_rows[row].m_bFormatSet = true;
    // The row's own preview expands this format alone, whether or not the row has a column yet.
    m_controls[row].example->setText(ExpandRegTemplate(text, m_regSample, true));
    BuildTemplate();
}

void CD_UserDBStr::OnSelChangeFormat(int row, const QString& text)
{
    OnEditChangeFormat(row, text);
}

void CD_UserDBStr::OnEditChangeColumn(int row, const QString& text)
{
    m_rows[row].m_strColumn = text;
    m_rows[row].m_bColumnSet = true;
    BuildTemplate();
}

void CD_UserDBStr::OnSelChangeColumn(int row, const QString& text)
{
    OnEditChangeColumn(row, text);
}

void CD_UserDBStr::OnCheckRow(int row, bool checked)
{
    m_rows[row].m_bChecked = checked;
    EnableRow(row);
    // A row the user unchecked must leave the template at once, or OK would still write it.
    if (!m_strTemplate.isEmpty())
        BuildTemplate();
}

// Typing a table name leaves the column lists alone, so the database is not asked at every
// keystroke. Choosing one from the list does read its columns.
void CD_UserDBStr::OnEditChangeTable(const QString& text)
{
    m_strTable = text;
    BuildTemplate();
}

void CD_UserDBStr::OnSelChangeTable(const QString& text)
{
    const WaitCursor wait(WaitCursor::Pending::DispatchFirst);
    m_strTable = text;
    QStringList names;
    if (m_pConn && m_pConn->IsOpen())
        m_pConn->ColumnNames(text, names);
    // Without an open connection the name list is empty, and the boxes get that empty list in
    // place of the previous table's columns.
    for (const RowControls& row : m_controls)
        SchemaCombos::SetList(row.column, names);
    // The chosen table goes into the template now, not at the next change of a row.
    BuildTemplate();
}

QString CD_UserDBStr::TemplateName(const QString& name) const
{
    // The driver's quote characters, taken from a plain name; the name's own closing quotes
    // are doubled here, since the driver leaves a name that already looks quoted as it is.
    QString open = QStringLiteral("\"");
    QString close = open;
    if (m_pConn) {
        const QString sample = m_pConn->QuoteName(QStringLiteral("x"));
        const qsizetype at = sample.indexOf(QLatin1Char('x'));
        // Both sides of the x must hold something, else the double quotes stay. If the driver
        // gives [x], the name a]b becomes [a]]b], and 50% becomes [50%%].
        if (at > 0 && at < sample.size() - 1) {
            open = sample.left(at);
            close = sample.mid(at + 1);
        }
    }
    QString quoted = name;
    quoted.replace(close, close + close);
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return open + quoted + close;
}

void CD_UserDBStr::BuildTemplate()
{
    // A row takes part only with both a column and a format: an erased one would leave a gap
    // that the database cannot run.
    const auto takesPart = [](const Row& row) {
        return row.m_bColumnSet && row.m_bFormatSet && row.m_bChecked &&
               !row.m_strColumn.isEmpty() && !row.m_strFormat.isEmpty();
    };
    // Both loops use the same test and the same row order, so the nth column always meets the nth
    // value. With table T and two rows, A with %RT and B with %RN, the result is INSERT INTO "T" (
    // "A" ,"B" ) VALUES ( %RT ,%RN ), with line breaks before the first bracket and before VALUES.
    m_strTemplate =
        QStringLiteral("INSERT INTO ") + TemplateName(m_strTable) + QStringLiteral("\r\n( ");
    for (const Row& row : m_rows)
        if (takesPart(row))
            m_strTemplate += TemplateName(row.m_strColumn) + QStringLiteral(" ,");
    // Takes off the comma after the last column. With no row taking part, it takes the blank after
    // the bracket instead.
    m_strTemplate.chop(1);
    m_strTemplate += QStringLiteral(")\r\nVALUES ( ");
    for (const Row& row : m_rows)
        if (takesPart(row))
            m_strTemplate += row.m_strFormat + QStringLiteral(" ,");
    m_strTemplate.chop(1);
    m_strTemplate += QLatin1Char(')');

    m_strExample = ExpandRegTemplate(m_strTemplate, m_regSample, true);
    QString shown = m_strExample;
    // replace changes the string in place, so it works on a copy and m_strExample keeps its
    // carriage returns.
    m_example->setPlainText(shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}
