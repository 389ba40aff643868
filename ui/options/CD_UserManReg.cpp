/*
 * Edits which table and columns describe an employee, and a list of activity codes with
 * descriptions. The constructor loads the stored settings into the members, OnInitDialog copies
 * them to the widgets and reads the schema, and OnOK takes the widgets back into the members and
 * the profile. m_strConnection must be set before OnInitDialog, which also has to run before the
 * dialog is shown, because the check at first show relies on whether the tables could be read.
 * Cancelling writes nothing.
 */
#include "ui/options/CD_UserManReg.h"

#include "platform/Profile.h"
#include "resources/StringTable.h"
#include "ui/controls/WaitCursor.h"
#include "ui/options/SchemaCombos.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QString kDatabases = QStringLiteral("Databases");

} // namespace

CD_UserManReg::CD_UserManReg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("163"));
    setWindowTitle(tr("Manual Registration"));

    m_strTable = Profile::GetString(kDatabases, "USER MR Table", QString());
    m_strCardNo = Profile::GetString(kDatabases, "USER MR CardNo", QString());
    m_bCardAsNumber = Profile::GetInt(kDatabases, "USER MR Card As Number", 0) != 0;
    m_strLastName = Profile::GetString(kDatabases, "USER MR Last name", QString());
    m_strFirstName = Profile::GetString(kDatabases, "USER MR First name", QString());
    m_bEmplIDUse = Profile::GetInt(kDatabases, "USER MR EmplID Use", 0) != 0;
    m_strEmplID = Profile::GetString(kDatabases, "USER MR EmplID", QString());
    m_strActivities = Profile::GetString(kDatabases, "USER MR Activity", QString());

    m_comboTable = SchemaCombos::Editable("1050", this);
    m_comboCardNo = SchemaCombos::Editable("1079", this);
    m_checkCardAsNumber = new QCheckBox(tr("Field Badge ID as number"), this);
    m_checkCardAsNumber->setObjectName(QStringLiteral("1080"));
    m_comboLastName = SchemaCombos::Editable("1052", this);
    m_comboFirstName = SchemaCombos::Editable("1051", this);
    m_checkEmplID = new QCheckBox(this);
    m_checkEmplID->setObjectName(QStringLiteral("1075"));
    m_comboEmplID = SchemaCombos::Editable("1074", this);

    auto* form = new QFormLayout;
    form->addRow(tr("Table"), m_comboTable);
    form->addRow(tr("Badge ID"), m_comboCardNo);
    form->addRow(QString(), m_checkCardAsNumber);
    form->addRow(tr("Last name"), m_comboLastName);
    form->addRow(tr("First name"), m_comboFirstName);
    auto* emplId = new QHBoxLayout;
    emplId->addWidget(m_checkEmplID);
    emplId->addWidget(m_comboEmplID, 1);
    form->addRow(tr("Emplyee ID"), emplId);

    m_listActivities = new QTreeWidget(this);
    m_listActivities->setObjectName(QStringLiteral("1013"));
    m_listActivities->setRootIsDecorated(false);
    m_listActivities->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_listActivities->setHeaderLabels({LoadString(146), LoadString(147)});
    m_listActivities->setColumnWidth(0, 50);
    m_listActivities->setColumnWidth(1, 200);
    // The list sorts codes as text. That matches their numeric order because OnAdd pads them to
    // three digits: 042 comes before 255, while a bare 42 would come after it.
    m_listActivities->setSortingEnabled(true);
    m_listActivities->sortByColumn(0, Qt::AscendingOrder);

    m_editCode = new QLineEdit(this);
    m_editCode->setObjectName(QStringLiteral("1076"));
    // The validator still lets unfinished input stand, such as an empty field or 999, so OnAdd
    // checks the range again.
    m_editCode->setValidator(new QIntValidator(0, 255, m_editCode));
    m_editDescription = new QLineEdit(this);
    m_editDescription->setObjectName(QStringLiteral("1077"));
    auto* add = new QPushButton(tr("Add"), this);
    add->setObjectName(QStringLiteral("1078"));
    // Push buttons in a dialog react to Enter by default. Turned off here and for Delete, so that
    // Enter in a field does not change the list.
    add->setAutoDefault(false);
    auto* remove = new QPushButton(tr("Delete"), this);
    remove->setObjectName(QStringLiteral("1067"));
    remove->setAutoDefault(false);
    auto* entry = new QHBoxLayout;
    entry->addWidget(new QLabel(tr("Code"), this));
    entry->addWidget(m_editCode);
    entry->addWidget(new QLabel(tr("Description"), this));
    entry->addWidget(m_editDescription, 1);
    entry->addWidget(add);
    entry->addWidget(remove);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_listActivities);
    layout->addLayout(entry);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &CD_UserManReg::OnOK);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(add, &QPushButton::clicked, this, &CD_UserManReg::OnAdd);
    connect(remove, &QPushButton::clicked, this, &CD_UserManReg::OnDelete);
    // activated comes from a user's choice only, so filling the table list from code does not read
    // the columns.
    connect(m_comboTable, &QComboBox::activated, this, &CD_UserManReg::OnSelChangeTable);
    connect(m_checkEmplID, &QCheckBox::toggled, this, &CD_UserManReg::OnCheckEmplID);
}

CD_UserManReg::~CD_UserManReg() = default;

void CD_UserManReg::OnInitDialog()
{
    const WaitCursor wait(WaitCursor::Pending::DispatchFirst);
    m_comboTable->setEditText(m_strTable);
    m_comboCardNo->setEditText(m_strCardNo);
    m_comboLastName->setEditText(m_strLastName);
    m_comboFirstName->setEditText(m_strFirstName);
    m_comboEmplID->setEditText(m_strEmplID);
    m_checkCardAsNumber->setChecked(m_bCardAsNumber);
    m_checkEmplID->setChecked(m_bEmplIDUse);
    m_editDescription->clear();

    // Kept for OnShowWindow, which must tell a missing table from a database that gave no answer.
    m_bTablesRead = FillTables();

    const int count = Profile::GetInt(kDatabases, "USER MR Activity Num ", 0, 0, 999);
    // OnOK ends every entry with a line feed, so the split gives one empty piece too many. For
    // "001-In" and "002-Out" it returns three pieces, and the stored count of 2 leaves the last
    // one out.
    const QStringList entries = m_strActivities.split(QLatin1Char('\n'));
    for (int i = 0; i < count; ++i) {
        const QString entry = entries.value(i);
        // Cuts at fixed places: 007-Lunch gives 007 and Lunch. A hyphen inside the description
        // does no harm, as the separator is not searched for.
        m_listActivities->addTopLevelItem(new QTreeWidgetItem({entry.left(3), entry.mid(4)}));
    }

    // Called by hand, since setting the widgets from code may raise no signal. The check box
    // starts unticked, so a stored "off" would otherwise leave the employee ID box enabled.
    OnSelChangeTable();
    OnCheckEmplID();
    m_editCode->clear();
}

bool CD_UserManReg::FillTables()
{
    m_pConn = std::make_unique<DbConnection>();
    QStringList names;
    const bool read = SchemaCombos::ReadTables(*m_pConn, m_strConnection, names);
    SchemaCombos::SetList(m_comboTable, names);
    return read;
}

void CD_UserManReg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A show event comes again whenever the dialog is hidden and shown, and a second check could
    // wipe what the user has typed since.
    if (!m_bShown) {
        m_bShown = true;
        OnShowWindow();
    }
}

void CD_UserManReg::OnShowWindow()
{
    // With no table list the database could not be asked: the stored names stay, else OK would
    // wipe them for a database that is only down.
    if (!m_bTablesRead)
        return;
    bool listed = false;
    // The stored name counts as listed if some table begins with it, in any case: "emp" is found
    // through "Employees". An empty stored name never matches.
    for (int i = 0; i < m_comboTable->count() && !m_strTable.isEmpty(); ++i)
        listed = listed || m_comboTable->itemText(i).startsWith(m_strTable, Qt::CaseInsensitive);
    if (listed)
        return;
    // The column names belong to the table that is gone, so they are cleared with it. Only the
    // boxes change here; the members keep the old names until OnOK reads the boxes.
    for (QComboBox* combo :
         {m_comboTable, m_comboFirstName, m_comboLastName, m_comboEmplID, m_comboCardNo})
        combo->setEditText(QString());
}

void CD_UserManReg::OnSelChangeTable()
{
    const WaitCursor wait(WaitCursor::Pending::DispatchFirst);
    const int selected = m_comboTable->currentIndex();
    // With no list entry selected, the columns are read for the stored table, which is the usual
    // case when OnInitDialog calls this.
    m_strCurTable = selected >= 0 ? m_comboTable->itemText(selected) : m_strTable;
    QStringList names;
    // Without an open connection the four column boxes get an empty list.
    if (m_pConn && m_pConn->IsOpen())
        m_pConn->ColumnNames(m_strCurTable, names);
    for (QComboBox* combo : {m_comboCardNo, m_comboEmplID, m_comboLastName, m_comboFirstName})
        SchemaCombos::SetList(combo, names);
}

void CD_UserManReg::OnCheckEmplID()
{
    m_bEmplIDUse = m_checkEmplID->isChecked();
    m_comboEmplID->setEnabled(m_bEmplIDUse);
}

void CD_UserManReg::OnAdd()
{
    bool valid = false;
    const int code = m_editCode->text().toInt(&valid);
    // Empty or non-numeric text fails the conversion. The entry is refused by moving the focus to
    // the code field, and the description stays for another try.
    if (!valid || code < 0 || code > 255) {
        m_editCode->setFocus();
        return;
    }
    m_nCode = static_cast<std::uint8_t>(code);
    // The stored list is line-feed separated: a line break would split the entry.
    m_strDescription = m_editDescription->text();
    m_strDescription.replace(QLatin1Char('\r'), QLatin1Char(' '));
    m_strDescription.replace(QLatin1Char('\n'), QLatin1Char(' '));

    const QString codeText = QString::asprintf("%03d", m_nCode);
    // A code appears once in the list, so adding it again replaces its description. The search
    // returns its own list of items, and deleting an item takes it out of the tree, so the loop
    // can delete as it goes.
    for (QTreeWidgetItem* row : m_listActivities->findItems(codeText, Qt::MatchExactly, 0))
        delete row;
    m_listActivities->addTopLevelItem(new QTreeWidgetItem({codeText, m_strDescription}));

    m_strDescription.clear();
    m_editDescription->clear();
    m_editCode->clear();
}

void CD_UserManReg::OnDelete()
{
    // With no current row this deletes a null pointer, which does nothing.
    delete m_listActivities->currentItem();
    // After a removal the tree may make a neighbour current. Clearing that keeps a second click on
    // Delete from removing a row the user did not pick.
    m_listActivities->setCurrentItem(nullptr);
}

void CD_UserManReg::OnOK()
{
    m_strTable = m_comboTable->currentText();
    m_strFirstName = m_comboFirstName->currentText();
    m_strLastName = m_comboLastName->currentText();
    m_strCardNo = m_comboCardNo->currentText();
    m_strEmplID = m_comboEmplID->currentText();
    m_bCardAsNumber = m_checkCardAsNumber->isChecked();
    m_bEmplIDUse = m_checkEmplID->isChecked();

    m_strActivities.clear();
    const int count = m_listActivities->topLevelItemCount();
    for (int i = 0; i < count; ++i) {
        const QTreeWidgetItem* row = m_listActivities->topLevelItem(i);
        // The code must stay three characters long and be followed by one separator, since
        // OnInitDialog cuts the entry at those places. Rows are written in the order shown.
        m_strActivities += row->text(0) + QLatin1Char('-') + row->text(1) + QLatin1Char('\n');
    }

    Profile::WriteString(kDatabases, "USER MR Table", m_strTable);
    Profile::WriteString(kDatabases, "USER MR First name", m_strFirstName);
    Profile::WriteString(kDatabases, "USER MR Last name", m_strLastName);
    Profile::WriteString(kDatabases, "USER MR CardNo", m_strCardNo);
    Profile::WriteString(kDatabases, "USER MR EmplID", m_strEmplID);
    Profile::WriteString(kDatabases, "USER MR Activity", m_strActivities);
    // The key ends in a blank, here and where OnInitDialog reads it; both must stay the same. The
    // count goes with the text, as loading takes just that many entries.
    Profile::WriteInt(kDatabases, "USER MR Activity Num ", count);
    Profile::WriteInt(kDatabases, "USER MR Card As Number", m_bCardAsNumber ? 1 : 0);
    Profile::WriteInt(kDatabases, "USER MR EmplID Use", m_bEmplIDUse ? 1 : 0);
    // Comes last, so the members and the profile are already up to date when the caller sees the
    // dialog accepted.
    accept();
}
