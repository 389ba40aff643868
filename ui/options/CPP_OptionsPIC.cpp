/*
 * Edits where photographs come from: a report database or a custom one with its own table and
 * columns. The constructor builds the controls and fills them from the profile; ApplyEnableRule
 * then greys what the current choice makes irrelevant. The database is opened late, by
 * LoadTablesIfPending, once the page is shown with photographs on and the custom source chosen;
 * OnBuildString opens it again with new text. ListTables leaves its connection in m_db and
 * LoadColumns queries that same connection, so the tables have to be listed first. OnOK writes the
 * fields back under the keys they were read from.
 */
#include "ui/options/CPP_OptionsPIC.h"

#include "ui/controls/CEditPicCols.h"
#include "ui/controls/CEditPicRows.h"
#include "ui/controls/Named.h"
#include "ui/controls/WaitCursor.h"
#include "ui/options/ConnectionTextEdit.h"
#include "ui/options/PromptConnectionString.h"

#include "platform/DbConnection.h"
#include "platform/Profile.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

const QString kPhotograph = QStringLiteral("Photograph");

// Editable, so a name can be typed or restored while no database is reachable; NoInsert keeps
// typed text from becoming an entry of the list.
QComboBox* NameCombo(const char* id, QWidget* parent)
{
    auto* combo = Named(new QComboBox(parent), id);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    return combo;
}

// Adds to whatever the list already holds, so callers start from an empty one. Filling an empty
// combo also makes its first entry current: names B and A leave A in the edit field until the
// caller sets another text.
void Fill(QComboBox* combo, QStringList names)
{
    names.sort();
    combo->addItems(names);
}

// The text of an editable combo need not be one of its entries, so it is cleared along with the
// list.
void Empty(QComboBox* combo)
{
    combo->clear();
    combo->setEditText(QString());
}

} // namespace

CPP_OptionsPIC::CPP_OptionsPIC(C_ZelComm2Doc* doc, QWidget* parent)
    : COptionsPage(tr("Photograph"), parent), m_pDoc(doc)
{
    m_use = Named(new QCheckBox(tr("Use Photograph"), this), "1073");
    // The position in these arrays is the Source value, the button's id in the group and the
    // number stored as DBType. The object names do not run in that order: position 2 is 1155 and
    // Custom, position 3, is 1154.
    const char* sourceIds[] = {"1152", "1153", "1155", "1154"};
    const char* sourceTexts[] = {QT_TRANSLATE_NOOP("CPP_OptionsPIC", "ZeltraReports 5.x"),
                                 QT_TRANSLATE_NOOP("CPP_OptionsPIC", "ZeltraReports 7.x"),
                                 QT_TRANSLATE_NOOP("CPP_OptionsPIC", "ZeltraReports 7.x (2)"),
                                 QT_TRANSLATE_NOOP("CPP_OptionsPIC", "Custom")};
    auto* sources = new QButtonGroup(this);
    auto* sourceRow = new QHBoxLayout;
    for (int i = 0; i < 4; ++i) {
        m_source[i] = Named(new QRadioButton(tr(sourceTexts[i]), this), sourceIds[i]);
        sources->addButton(m_source[i], i);
        sourceRow->addWidget(m_source[i]);
    }

    auto* connectionLabel = Named(new QLabel(tr("Database Connection String"), this), "1034");
    m_connection = Named(new ConnectionTextEdit(this), "1049");
    m_build = Named(new QPushButton(tr("Build string"), this), "1054");

    auto* tableGroup = new QGroupBox(tr("Table and index field"), this);
    auto* tableLabel = Named(new QLabel(tr("Table"), tableGroup), "1035");
    m_table = NameCombo("1050", tableGroup);
    auto* idLabel = Named(new QLabel(tr("Badge ID"), tableGroup), "1039");
    m_id = NameCombo("1055", tableGroup);
    m_idNumber = Named(new QCheckBox(tr("Field Badge ID as number"), tableGroup), "1056");
    auto* tableLayout = new QGridLayout(tableGroup);
    tableLayout->addWidget(tableLabel, 0, 0);
    tableLayout->addWidget(m_table, 0, 1);
    tableLayout->addWidget(idLabel, 1, 0);
    tableLayout->addWidget(m_id, 1, 1);
    tableLayout->addWidget(m_idNumber, 2, 1);

    auto* fieldGroup = new QGroupBox(tr("Fields"), this);
    auto* fieldLayout = new QGridLayout(fieldGroup);
    auto* photoLabel = Named(new QLabel(tr("Photograph"), fieldGroup), "1038");
    m_photo = NameCombo("1053", fieldGroup);
    fieldLayout->addWidget(photoLabel, 0, 1);
    fieldLayout->addWidget(m_photo, 0, 2);
    struct NameField
    {
        const char* label;
        const char* labelId;
        const char* comboId;
        const char* useId;
        const char* key;
        const char* useKey;
    };
    // The order here fixes the order of m_names. The key pointers copied from this local table
    // stay valid after the constructor, because they point to string literals.
    const NameField fields[] = {
        {QT_TRANSLATE_NOOP("CPP_OptionsPIC", "First name"), "1036", "1051", "1058", "First name",
         "First Name Use"},
        {QT_TRANSLATE_NOOP("CPP_OptionsPIC", "Last name"), "1037", "1052", "1059", "Last name",
         "Last Name Use"},
        {QT_TRANSLATE_NOOP("CPP_OptionsPIC", "Color"), "1041", "1060", "1062", "Color",
         "Color Use"},
        {QT_TRANSLATE_NOOP("CPP_OptionsPIC", "Comment"), "1040", "1057", "1061", "Comment",
         "Comment Use"},
    };
    for (int i = 0; i < 4; ++i) {
        const NameField& field = fields[i];
        NameColumn& column = m_names[std::size_t(i)];
        column.use = Named(new QCheckBox(fieldGroup), field.useId);
        column.label = Named(new QLabel(tr(field.label), fieldGroup), field.labelId);
        column.combo = NameCombo(field.comboId, fieldGroup);
        column.key = field.key;
        column.useKey = field.useKey;
        // Row 0 of the grid holds the photograph column, which has no checkbox, so name column i
        // goes to row i + 1.
        fieldLayout->addWidget(column.use, i + 1, 0);
        fieldLayout->addWidget(column.label, i + 1, 1);
        fieldLayout->addWidget(column.combo, i + 1, 2);
    }

    m_multi = Named(new QCheckBox(tr("Show multiple photographs"), this), "1000");
    auto* rowsLabel = new QLabel(tr("Rows"), this);
    auto* colsLabel = new QLabel(tr("Columns"), this);
    m_rows = Named(new CEditPicRows(this), "1130");
    m_cols = Named(new CEditPicCols(this), "1131");
    auto* grid = new QHBoxLayout;
    grid->addWidget(m_multi);
    grid->addWidget(rowsLabel);
    grid->addWidget(m_rows);
    grid->addWidget(colsLabel);
    grid->addWidget(m_cols);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_use);
    layout->addLayout(sourceRow);
    layout->addWidget(connectionLabel);
    layout->addWidget(m_connection);
    layout->addWidget(m_build);
    layout->addWidget(tableGroup);
    layout->addWidget(fieldGroup);
    layout->addLayout(grid);

    // Widgets that depend on the custom source alone. The labels and combos of the name columns
    // are left out, because they also depend on their own checkbox and ApplyEnableRule handles
    // them separately.
    m_customOnly = {connectionLabel, m_connection, m_build, tableLabel, idLabel,
                    photoLabel,      m_table,      m_id,    m_photo,    m_idNumber};
    for (const NameColumn& column : m_names)
        m_customOnly.append(column.use);
    m_gridOnly = {m_rows, m_cols, rowsLabel, colsLabel};

    // The settings, read with the sheet.
    m_use->setChecked(Profile::GetInt(kPhotograph, "Photo Use", 0) != 0);
    // A DBType outside 0 to 3 falls back to Custom: 1 checks the second button, while 7 or -1
    // checks the fourth. The test also keeps the index within m_source.
    const int source = Profile::GetInt(kPhotograph, "DBType", kCustom);
    m_source[std::size_t(source >= kReports5 && source <= kCustom ? source : kCustom)]->setChecked(
        true);
    m_connection->SetConnectionText(Profile::GetString(kPhotograph, "Database"));
    // Only the edit text is set; the lists stay empty until the database is opened.
    m_table->setEditText(Profile::GetString(kPhotograph, "Table"));
    m_id->setEditText(Profile::GetString(kPhotograph, "ID"));
    m_idNumber->setChecked(Profile::GetInt(kPhotograph, "ID Number", 0) != 0);
    m_photo->setEditText(Profile::GetString(kPhotograph, "Photo"));
    for (const NameColumn& column : m_names) {
        column.combo->setEditText(Profile::GetString(kPhotograph, column.key));
        column.use->setChecked(Profile::GetInt(kPhotograph, column.useKey, 0) != 0);
    }
    // The photograph window shows the grid while the key is absent; the page shows it so too.
    m_multi->setChecked(Profile::GetInt(kPhotograph, "MultiPic", 1) != 0);
    m_rows->setText(QString::number(Profile::GetInt(kPhotograph, "MaxRows", 2)));
    m_cols->setText(QString::number(Profile::GetInt(kPhotograph, "MaxCols", 4)));

    // The clicked signals come from the user and not from setChecked, so loading the settings
    // above triggers neither the rule nor a database connection. The first ApplyEnableRule comes
    // from OnInitDialog.
    connect(m_use, &QCheckBox::clicked, this, [this] {
        ApplyEnableRule();
        LoadTablesIfPending();
    });
    connect(sources, &QButtonGroup::idClicked, this, [this] {
        ApplyEnableRule();
        LoadTablesIfPending();
    });
    for (const NameColumn& column : m_names)
        connect(column.use, &QCheckBox::clicked, this, &CPP_OptionsPIC::ApplyEnableRule);
    connect(m_multi, &QCheckBox::clicked, this, &CPP_OptionsPIC::ApplyEnableRule);
    connect(m_build, &QPushButton::clicked, this, &CPP_OptionsPIC::OnBuildString);
    // Picking a table from the list loads its columns, while typing in the field only clears them,
    // since they belong to the table named before. Text set by setEditText does not emit
    // textEdited, so restoring a stored table leaves the columns alone.
    connect(m_table, &QComboBox::textActivated, this, &CPP_OptionsPIC::LoadColumns);
    connect(m_table->lineEdit(), &QLineEdit::textEdited, this, &CPP_OptionsPIC::ClearColumns);
}

// Defined here, where DbConnection is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
CPP_OptionsPIC::~CPP_OptionsPIC() = default;

// Returns the position of the checked button as a Source value, or kCustom when none is checked.
int CPP_OptionsPIC::SourceChoice() const
{
    for (int i = 0; i < 4; ++i)
        if (m_source[std::size_t(i)]->isChecked())
            return i;
    return kCustom;
}

void CPP_OptionsPIC::OnInitDialog()
{
    ApplyEnableRule();
}

// Called on each showing; the pending flag keeps later showings from connecting again.
void CPP_OptionsPIC::OnShowWindow()
{
    LoadTablesIfPending();
}

// Derives every enabled state afresh from the checkboxes and radio buttons, so it can run after
// any change and in any order. With photographs on and ZeltraReports 7.x chosen, custom is false:
// the connection, table and column fields go grey, while the rows and columns of the grid still
// follow m_multi.
void CPP_OptionsPIC::ApplyEnableRule()
{
    const bool use = m_use->isChecked();
    const bool custom = use && SourceChoice() == kCustom;
    for (QRadioButton* radio : m_source)
        radio->setEnabled(use);
    m_multi->setEnabled(use);
    for (QWidget* w : m_customOnly)
        w->setEnabled(custom);
    for (const NameColumn& column : m_names) {
        column.combo->setEnabled(custom && column.use->isChecked());
        column.label->setEnabled(custom && column.use->isChecked());
    }
    for (QWidget* w : m_gridOnly)
        w->setEnabled(use && m_multi->isChecked());
}

// Makes one attempt to fill the lists, at the first moment the custom database is really wanted. A
// failed attempt is not repeated here; OnBuildString is the other way to list the tables.
void CPP_OptionsPIC::LoadTablesIfPending()
{
    if (!m_use->isChecked() || SourceChoice() != kCustom || !m_bTablesPending)
        return;
    // Cleared before the work starts, because LoadColumns handles queued events and a click among
    // them could enter this method again.
    m_bTablesPending = false;
    WaitCursor wait;
    // The names shown now are saved first: filling the table list changes its edit text, and
    // LoadColumns blanks the column fields.
    const QString table = m_table->currentText();
    QStringList columns;
    for (QComboBox* combo :
         {m_id, m_photo, m_names[0].combo, m_names[1].combo, m_names[2].combo, m_names[3].combo})
        columns.append(combo->currentText());
    // Without a connection text there is nothing to list, and the table and column names are
    // blanked as well.
    if (m_connection->ConnectionText().isEmpty()) {
        for (QComboBox* combo : {m_table, m_id, m_photo, m_names[0].combo, m_names[1].combo,
                                 m_names[2].combo, m_names[3].combo})
            Empty(combo);
        return;
    }
    // If the database cannot be opened, the lists stay empty but the saved names are still put
    // back below, so a database that is unreachable for a while does not cost the user the
    // settings.
    ListTables();
    m_table->setEditText(table);
    LoadColumns(table);
    // The stored names stand in the fields again once the lists are filled.
    int k = 0;
    // Has to visit the combos in the order in which their texts were collected above, since k
    // pairs them by position.
    for (QComboBox* combo :
         {m_id, m_photo, m_names[0].combo, m_names[1].combo, m_names[2].combo, m_names[3].combo})
        combo->setEditText(columns[k++]);
}

// The new connection replaces the previous one even when opening fails. m_db is then not null but
// gives no tables, which is why LoadColumns tests IsOpen as well as the pointer.
void CPP_OptionsPIC::ListTables()
{
    m_db = std::make_unique<DbConnection>();
    QStringList tables;
    if (!m_db->Open(m_connection->ConnectionText()) || !m_db->TableNames(tables))
        return;
    // Leaves out tables whose names start with MSys. The comparison is case-sensitive: MSysObjects
    // is dropped, msysObjects would stay.
    tables.erase(std::remove_if(tables.begin(), tables.end(),
                                [](const QString& name) { return name.startsWith("MSys"); }),
                 tables.end());
    Fill(m_table, tables);
}

// Reads the edit text, so a typed name counts too; right after Fill on an empty list it is the
// first table in sorted order.
QString CPP_OptionsPIC::TableChoice() const
{
    return m_table->currentText();
}

void CPP_OptionsPIC::ClearColumns()
{
    for (QComboBox* combo :
         {m_id, m_photo, m_names[0].combo, m_names[1].combo, m_names[2].combo, m_names[3].combo})
        Empty(combo);
}

// Offers the columns of one table in all six column combos, leaving their texts blank. Callers
// that want names shown set them afterwards. With no open connection, an empty table name or a
// failed query, the combos are left empty.
void CPP_OptionsPIC::LoadColumns(const QString& table)
{
    // Handles queued events, repaints among them, before the query holds up the window.
    QApplication::processEvents();
    WaitCursor wait;
    m_strCurrentTable = table;
    ClearColumns();
    QStringList columns;
    if (!m_db || !m_db->IsOpen() || table.isEmpty() || !m_db->ColumnNames(table, columns))
        return;
    for (QComboBox* combo :
         {m_id, m_photo, m_names[0].combo, m_names[1].combo, m_names[2].combo, m_names[3].combo}) {
        Fill(combo, columns);
        // Undoes the selection of the first entry that Fill causes, so no column looks chosen
        // before the user picks one.
        combo->setEditText(QString());
    }
}

// Puts the new connection text in place and starts over with its tables. The old names are dropped
// rather than restored, as they belong to the earlier database. After ListTables the first table
// in sorted order is current, and its columns are loaded; if listing failed, the table name is
// empty and LoadColumns stops early. A cancelled prompt changes nothing.
void CPP_OptionsPIC::OnBuildString()
{
    const std::optional<QString> text = PromptConnectionString(this);
    if (!text)
        return;
    m_connection->SetConnectionText(*text);
    Empty(m_table);
    ClearColumns();
    WaitCursor wait;
    ListTables();
    m_bTablesPending = false;
    LoadColumns(TableChoice());
}

// Writes all values even after a failure and returns false if one of them failed. Each write
// stands left of `&& written`, because the other way round a first failure would skip the
// remaining writes.
bool CPP_OptionsPIC::OnOK()
{
    const bool use = m_use->isChecked();
    bool written = Profile::WriteInt(kPhotograph, "DBType", SourceChoice());
    written =
        Profile::WriteString(kPhotograph, "Database", m_connection->ConnectionText()) && written;
    written =
        Profile::WriteInt(kPhotograph, "ID Number", m_idNumber->isChecked() ? 1 : 0) && written;
    // With photographs off, the stored table, column names and column switches stay as they were;
    // the source, connection text and grid settings are written in either case.
    if (use) {
        written = Profile::WriteString(kPhotograph, "Table", m_table->currentText()) && written;
        for (const NameColumn& column : m_names)
            written = Profile::WriteString(kPhotograph, column.key, column.combo->currentText()) &&
                      written;
        written = Profile::WriteString(kPhotograph, "Photo", m_photo->currentText()) && written;
        written = Profile::WriteString(kPhotograph, "ID", m_id->currentText()) && written;
        for (const NameColumn& column : m_names)
            written =
                Profile::WriteInt(kPhotograph, column.useKey, column.use->isChecked() ? 1 : 0) &&
                written;
    }
    written = Profile::WriteInt(kPhotograph, "Photo Use", use ? 1 : 0) && written;
    written = Profile::WriteInt(kPhotograph, "MultiPic", m_multi->isChecked() ? 1 : 0) && written;
    written = Profile::WriteInt(kPhotograph, "MaxRows", m_rows->Value()) && written;
    written = Profile::WriteInt(kPhotograph, "MaxCols", m_cols->Value()) && written;
    return written;
}
