/*
 * Registers an employee for an activity at the current time, in the database chosen by a row of
 * buttons. The constructor reads the database settings, builds the controls and loads the lists.
 * Choosing another target reloads both lists through a new connection. OnRegister builds a record
 * from the selected row and activity, gives it to the document and appends it to the manual
 * registrations file. One target number, 0 to 4, serves as button id, connection choice and
 * database type throughout.
 */
#include "ui/dialogs/CD_RegistracijaRucna.h"

#include "core/app/C_ZelComm2Doc.h"
#include "core/registrations/C_Registration.h"
#include "core/registrations/ManRegFile.h"
#include "core/registrations/ManualRegLists.h"
#include "platform/Clock.h"
#include "platform/DbConnection.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "resources/StringTable.h"
#include "ui/controls/WaitCursor.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QString kDatabases = QStringLiteral("Databases");

struct TargetButton
{
    const char* id;
    const char* caption;
};
// The position in this table is the target number, so the order must match ConnectionOf.
const TargetButton kButtons[5] = {
    {"1062", QT_TRANSLATE_NOOP("CD_RegistracijaRucna", "Desktop database")},
    {"1063", QT_TRANSLATE_NOOP("CD_RegistracijaRucna", "ZeltraReports 5.x")},
    {"1068", QT_TRANSLATE_NOOP("CD_RegistracijaRucna", "ZeltraReports 7.x")},
    {"1167", QT_TRANSLATE_NOOP("CD_RegistracijaRucna", "ZeltraReports 7.x (2)")},
    {"1064", QT_TRANSLATE_NOOP("CD_RegistracijaRucna", "User database")}};

void ShowDbError(const DbError& error)
{
    MessageBox::Show(QStringLiteral("%1\n%2\n").arg(error.source, error.description));
}

} // namespace

CD_RegistracijaRucna::CD_RegistracijaRucna(C_ZelComm2Doc& doc, const QString& regFolder,
                                           QWidget* parent)
    : QDialog(parent), m_doc(doc), m_strRegFolder(regFolder)
{
    // A stored 0 names the target whose button is hidden, and -1 is what OnOK stores when no
    // button is checked. Both start as 1.
    m_nDBType = Profile::GetInt(kDatabases, "Manual Registration DB type", 1);
    if (m_nDBType == 0 || m_nDBType == -1)
        m_nDBType = 1;
    // The index here is not the target number: entries 0, 1 and 2 belong to targets 1, 2 and 3,
    // entry 3 to target 0, and entry 4 to target 4.
    m_bUse[0] = Profile::GetInt(kDatabases, "SQL Server Use", 0) != 0;
    m_bUse[1] = Profile::GetInt(kDatabases, "SQL Server2 Use", 0) != 0;
    m_bUse[2] = Profile::GetInt(kDatabases, "SQL Server3 Use", 0) != 0;
    m_bUse[3] = Profile::GetInt(kDatabases, "Access MDB Use", 0) != 0;
    m_bUse[4] = Profile::GetInt(kDatabases, "USER Database Use", 0) != 0;
    // A setting of 1, also the default, selects a fixed data source name. Otherwise the stored
    // connection text is used, and the same goes for the first SQL Server below.
    m_strConnDesktop = Profile::GetInt(kDatabases, "Access MDB ODBC", 1) == 1
                           ? QStringLiteral("ZelRep")
                           : Profile::GetString(kDatabases, "Access MDB", QString());
    m_strConnSQL = Profile::GetInt(kDatabases, "SQL Server ODBC", 1) == 1
                       ? QStringLiteral("ZelODBC")
                       : Profile::GetString(kDatabases, "SQL Server", QString());
    m_strConnSQL2 = Profile::GetString(kDatabases, "SQL Server2", QString());
    m_strConnSQL3 = Profile::GetString(kDatabases, "SQL Server3", QString());
    m_strConnUser = Profile::GetString(kDatabases, "USER Database", QString());

    setWindowTitle(tr("Manual Registration"));
    m_group = new QButtonGroup(this);
    auto* targets = new QHBoxLayout;
    for (int i = 0; i < 5; ++i) {
        auto* button = new QPushButton(tr(kButtons[i].caption), this);
        button->setObjectName(QString::fromLatin1(kButtons[i].id));
        button->setCheckable(true);
        button->setAutoDefault(false);
        m_group->addButton(button, i);
        targets->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, i] { OnTarget(i); });
    }
    // Hidden and not left out, so that the group still has a button for id 0, which OnInitDialog
    // looks up.
    m_group->button(0)->hide();

    m_comboActivity = new QComboBox(this);
    m_comboActivity->setObjectName(QStringLiteral("1065"));
    m_listEmployees = new QTreeWidget(this);
    m_listEmployees->setObjectName(QStringLiteral("1013"));
    m_listEmployees->setRootIsDecorated(false);
    m_listEmployees->setSelectionMode(QAbstractItemView::SingleSelection);
    m_listEmployees->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_listEmployees->header()->setSectionsClickable(false);
    m_register = new QPushButton(tr("Register"), this);
    m_register->setObjectName(QStringLiteral("1066"));
    m_register->setAutoDefault(false);
    auto* close = new QPushButton(tr("Close"), this);
    close->setObjectName(QStringLiteral("1"));
    close->setDefault(true);
    connect(m_register, &QPushButton::clicked, this, &CD_RegistracijaRucna::OnRegister);
    connect(close, &QPushButton::clicked, this, &CD_RegistracijaRucna::OnOK);

    auto* activity = new QHBoxLayout;
    activity->addWidget(new QLabel(tr("Activity:"), this));
    activity->addWidget(m_comboActivity, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_register);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(targets);
    layout->addLayout(activity);
    layout->addWidget(m_listEmployees, 1);
    layout->addLayout(buttons);
    resize(520, 420);

    // Has to come last, as it fills and checks the controls created above.
    OnInitDialog();
}

CD_RegistracijaRucna::~CD_RegistracijaRucna() = default;

void CD_RegistracijaRucna::OnInitDialog()
{
    m_listEmployees->setHeaderLabels(
        {LoadString(144), LoadString(145), LoadString(142), LoadString(143)});
    const int widths[4] = {115, 110, 80, 90};
    for (int i = 0; i < 4; ++i)
        m_listEmployees->setColumnWidth(i, widths[i]);

    // These checks run in target order, and each passes an unused choice on to the next. With a
    // stored 1 and only target 3 in use, the type goes from 1 to 2 and then to 3. Another order
    // would stop the choice too early.
    if (!m_bUse[3]) {
        SetTargetEnabled(0, false);
        if (m_nDBType == 0)
            m_nDBType = 1;
    }
    if (!m_bUse[0]) {
        SetTargetEnabled(1, false);
        if (m_nDBType == 1)
            m_nDBType = 2;
    }
    if (!m_bUse[1]) {
        SetTargetEnabled(2, false);
        if (m_nDBType == 2)
            m_nDBType = 3;
    }
    if (!m_bUse[2]) {
        SetTargetEnabled(3, false);
        if (m_nDBType == 3)
            m_nDBType = 4;
    }
    if (!m_bUse[4]) {
        SetTargetEnabled(4, false);
        if (m_nDBType == 4)
            m_nDBType = m_bUse[3] ? 0 : m_bUse[0] ? 1 : 4;
    }
    // A stored number outside the range, such as 7, leaves every button unchecked and both lists
    // empty.
    if (m_nDBType < 0 || m_nDBType > 4)
        return;
    m_strConn = ConnectionOf(m_nDBType);
    // Checking by code does not emit clicked, so OnTarget does not run and the lists are loaded
    // below. The button must be checked first, because FillEmployees takes m_nDBType from the
    // group.
    m_group->button(m_nDBType)->setChecked(true);
    const WaitCursor wait;
    ReloadLists();
}

void CD_RegistracijaRucna::SetTargetEnabled(int target, bool enabled)
{
    QAbstractButton* button = m_group->button(target);
    button->setEnabled(enabled);
    if (!enabled && button->isChecked()) {
        // An exclusive group does not let its checked button be unchecked, so the rule is lifted
        // for a moment.
        m_group->setExclusive(false);
        button->setChecked(false);
        m_group->setExclusive(true);
    }
}

QString CD_RegistracijaRucna::ConnectionOf(int target) const
{
    switch (target) {
    case 0:
        return m_strConnDesktop;
    case 1:
        return m_strConnSQL;
    case 2:
        return m_strConnSQL2;
    case 3:
        return m_strConnSQL3;
    case 4:
        return m_strConnUser;
    default:
        return QString();
    }
}

// Both values are -1 when nothing is chosen, which the callers have to allow for.
void CD_RegistracijaRucna::DoDataExchange()
{
    m_nDBType = m_group->checkedId();
    m_nActivity = m_comboActivity->currentIndex();
}

// The group has already checked the clicked button by now, so the type read during the reload
// agrees with this connection.
void CD_RegistracijaRucna::OnTarget(int target)
{
    const WaitCursor wait;
    m_strConn = ConnectionOf(target);
    ReloadLists();
}

void CD_RegistracijaRucna::ReloadLists()
{
    // Replacing the object drops the previous target's connection before the new one is opened.
    m_pConn = std::make_unique<DbConnection>();
    ClearLists();
    if (!FillEmployees())
        return;
    // FillEmployees has just refreshed m_nDBType, so this branch goes by the newly chosen target.
    // It has to stay after that call.
    if (m_nDBType == 4)
        FillActivitiesFromSettings();
    else
        FillActivitiesFromDB();
}

void CD_RegistracijaRucna::ClearLists()
{
    // Repainting is held back so that the emptying is not drawn step by step.
    m_listEmployees->setUpdatesEnabled(false);
    m_comboActivity->setUpdatesEnabled(false);
    m_listEmployees->clear();
    m_comboActivity->clear();
    m_pActivityCodes.clear();
    m_listEmployees->setUpdatesEnabled(true);
    m_comboActivity->setUpdatesEnabled(true);
}

bool CD_RegistracijaRucna::FillEmployees()
{
    DoDataExchange();
    const bool read =
        m_pConn->Open(m_strConn) &&
        ManualRegLists::ReadEmployees(
            *m_pConn, m_nDBType, ManualRegLists::UserMapping::FromSettings(),
            [this](const ManualRegLists::Employee& e) {
                // The column order matches the headers, and OnRegister relies on the badge being
                // in column 2.
                new QTreeWidgetItem(m_listEmployees, {e.lastName, e.firstName, e.badge, e.emplId});
                // Paint only: neither input nor queued work may run while the list loads.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
            });
    // Closed after success and failure alike. The activities are read through a connection opened
    // again.
    m_pConn->Close();
    if (!read)
        m_register->setEnabled(false);
    return read;
}

bool CD_RegistracijaRucna::FillActivitiesFromDB()
{
    QStringList names;
    // Codes and names are filled side by side: the combo's index is also the index into
    // m_pActivityCodes.
    const bool read = m_pConn->Open(m_strConn) &&
                      ManualRegLists::ReadActivities(*m_pConn, m_nDBType, m_pActivityCodes, names);
    if (!read) {
        // The error is copied before anything else happens to the connection. Codes and names read
        // so far are both dropped, so the two lists stay the same length.
        const DbError error = m_pConn->LastError();
        m_pActivityCodes.clear();
        names.clear();
        ShowDbError(error);
    }
    m_pConn->Close();
    m_comboActivity->addItems(names);
    m_comboActivity->setCurrentIndex(names.isEmpty() ? -1 : 0);
    return read;
}

// The user database takes only its employees from the connection. Its activities come from the
// settings, with the same pairing of codes and names.
void CD_RegistracijaRucna::FillActivitiesFromSettings()
{
    QStringList names;
    ManualRegLists::ActivitiesFromSettings(m_pActivityCodes, names);
    m_comboActivity->addItems(names);
    m_comboActivity->setCurrentIndex(names.isEmpty() ? -1 : 0);
}

void CD_RegistracijaRucna::OnRegister()
{
    DoDataExchange();
    // Targets 1 to 3 are tried with a separate connection before anything is recorded. If that
    // fails, the dialog closes through OnOK, which also stores the chosen target.
    if (m_nDBType >= 1 && m_nDBType <= 3) {
        const WaitCursor wait;
        DbConnection probe;
        if (!probe.Open(ConnectionOf(m_nDBType))) {
            MessageBox::Show(tr("SQL SERVER ERROR."), MessageBox::Icon::Error);
            OnOK();
            return;
        }
    }

    // With no row selected, the click is ignored without a message.
    const QList<QTreeWidgetItem*> selected = m_listEmployees->selectedItems();
    if (selected.isEmpty())
        return;
    const QDateTime now = Clock::Now();
    C_Registration reg;
    // Column 2 is the badge. The time goes in as text to the minute: 5 March 2024 at 14:07:30
    // becomes 05.03.24 and 14:07.
    reg.SetFromText(selected.first()->text(2), now.toString("dd.MM.yy"), now.toString("HH:mm"),
                    QStringLiteral("999"), QStringLiteral("99"), 255);

    if (m_nDBType < 0 || m_nDBType > 4) {
        MessageBox::Show(tr("PANIC !!!!\nUnknown Database type !"));
        return;
    }
    // An empty activity list gives index -1 and ends here, before the code is looked up.
    if (m_nActivity < 0 || m_nActivity >= m_pActivityCodes.size()) {
        MessageBox::Show(tr("Choose an activity first."), MessageBox::Icon::Warning);
        return;
    }
    const QString& code = m_pActivityCodes[m_nActivity];
    // For the user database the code is turned into an action number and the record derives its
    // text from that. The other targets take the code as it stands, with the flag marking it as
    // given.
    if (m_nDBType == 4) {
        reg.m_nAction = ManualRegLists::UserActivityCode(code);
        reg.SetActionTran();
    } else {
        reg.m_strActionTran = code;
        reg.m_bTranGiven = true;
    }

    // The document gets the record before the file does, so a problem with the file does not hold
    // back the registration.
    m_doc.StoreManualRegistration(reg, m_nDBType);
    QString error;
    if (ManRegFile::Append(m_strRegFolder, reg, now, error))
        MessageBox::Show(error, MessageBox::Icon::Error);
}

// Also the way out after a failed connection test. The target is read from the buttons once more,
// so the next start opens with the last one chosen.
void CD_RegistracijaRucna::OnOK()
{
    DoDataExchange();
    Profile::WriteInt(kDatabases, "Manual Registration DB type", m_nDBType);
    accept();
}
