#include "ui/dialogs/CD_ImportRegistracija.h"

#include "core/app/C_ZelComm2Doc.h"
#include "core/app/RegistrationImport.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "resources/StringTable.h"
#include "ui/controls/Named.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

const QString kSettings = QStringLiteral("Settings");

// With autoDefault off, a focused button does not take the Enter key, which stays with the
// dialog's default button.
QPushButton* Button(QWidget* parent, const QString& text, const char* id)
{
    auto* button = Named(new QPushButton(text, parent), id);
    button->setAutoDefault(false);
    return button;
}

// The writer, in the document's target order, of an "Import into" choice: the reporting 5.x
// and 7.x databases, and the user database that the third choice names.
int ManTarget(int choice)
{
    // Choice 2, for example, gives writer 4. Any other number gives -1, which must be ruled out
    // before it is used as an index.
    constexpr int kWriters[3] = {1, 2, 4};
    return choice >= 0 && choice < 3 ? kWriters[choice] : -1;
}

} // namespace

CD_ImportRegistracija::CD_ImportRegistracija(C_ZelComm2Doc& doc, QWidget* parent)
    : QDialog(parent), m_doc(doc)
{
    // The default range is the last 30 days. Only the dates count here, because OnImport replaces
    // the time of day with the two separate time fields.
    const QDateTime now = Clock::Now();
    m_dtFromDate = now.addDays(-30);
    m_dtToDate = now;
    m_nDispFormat = Profile::GetInt(kSettings, "RegDispFormat", 0, 0, 1);
    m_nTarget = Profile::GetInt(kSettings, "RegImportDBType", 0, 0, 2);

    setWindowTitle(tr("Registrations Import"));
    m_editOCX = Named(new QLineEdit(this), "1024");
    m_browseOCX = Button(this, QStringLiteral("..."), "1002");
    m_editMAN = Named(new QLineEdit(this), "1027");
    m_browseMAN = Button(this, QStringLiteral("..."), "1003");
    m_fromDate = Named(new QDateEdit(this), "1016");
    m_toDate = Named(new QDateEdit(this), "1017");
    m_fromTime = Named(new QTimeEdit(this), "1120");
    m_toTime = Named(new QTimeEdit(this), "1121");
    for (QDateEdit* edit : {m_fromDate, m_toDate}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    }
    for (QTimeEdit* edit : {m_fromTime, m_toTime})
        edit->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    m_editCount = Named(new QLineEdit(this), "1025");
    m_editCount->setReadOnly(true);
    m_autoClose = Named(new QCheckBox(tr("Automatically close when done"), this), "1000");

    // The button ids are the values kept in m_nDispFormat and in the settings, so they must not be
    // renumbered.
    m_format = new QButtonGroup(this);
    m_format->addButton(Named(new QRadioButton(QStringLiteral("7301, 7401"), this), "1141"), 0);
    m_format->addButton(Named(new QRadioButton(QStringLiteral("7302, 7402"), this), "1142"), 1);
    // These ids are stored too, and are the choices that ManTarget translates.
    m_target = new QButtonGroup(this);
    m_target->addButton(Named(new QRadioButton(tr("ZeltraReports 5.x"), this), "1153"), 0);
    m_target->addButton(Named(new QRadioButton(tr("ZeltraReports 7.x"), this), "1154"), 1);
    m_target->addButton(Named(new QRadioButton(tr("User database"), this), "1155"), 2);

    auto* importer = Button(this, tr("Import"), "1122");
    // As the default button it makes Enter stop an import and not start one.
    auto* stop = Named(new QPushButton(tr("Stop"), this), "1");
    stop->setDefault(true);
    auto* close = Button(this, tr("Close"), "2");

    connect(m_browseOCX, &QPushButton::clicked, this, &CD_ImportRegistracija::OnBrowseOCX);
    connect(m_browseMAN, &QPushButton::clicked, this, &CD_ImportRegistracija::OnBrowseMAN);
    connect(m_autoClose, &QCheckBox::clicked, this, &CD_ImportRegistracija::OnAutoClose);
    connect(importer, &QPushButton::clicked, this, &CD_ImportRegistracija::OnImport);
    connect(stop, &QPushButton::clicked, this, &CD_ImportRegistracija::OnOK);
    connect(close, &QPushButton::clicked, this, &CD_ImportRegistracija::OnCancel);

    auto* ocxBox = new QGroupBox(tr("OCX File containing registrations"), this);
    auto* ocx = new QGridLayout(ocxBox);
    ocx->addWidget(m_editOCX, 0, 0, 1, 3);
    ocx->addWidget(m_browseOCX, 0, 3);
    ocx->addWidget(new QLabel(tr("From:"), this), 1, 0);
    ocx->addWidget(m_fromDate, 1, 1);
    ocx->addWidget(m_fromTime, 1, 2);
    ocx->addWidget(new QLabel(tr("To:"), this), 2, 0);
    ocx->addWidget(m_toDate, 2, 1);
    ocx->addWidget(m_toTime, 2, 2);
    auto* formatBox = new QGroupBox(tr("Display format"), this);
    auto* format = new QHBoxLayout(formatBox);
    format->addWidget(m_format->button(0));
    format->addWidget(m_format->button(1));
    ocx->addWidget(formatBox, 3, 0, 1, 4);

    auto* manBox = new QGroupBox(tr("File containing manual registrations"), this);
    auto* man = new QGridLayout(manBox);
    man->addWidget(m_editMAN, 0, 0, 1, 3);
    man->addWidget(m_browseMAN, 0, 3);
    man->addWidget(new QLabel(tr("Import into:"), this), 1, 0);
    for (int i = 0; i < 3; ++i)
        man->addWidget(m_target->button(i), 1, i + 1);

    auto* count = new QHBoxLayout;
    count->addWidget(new QLabel(tr("Number of registrations processed"), this));
    count->addWidget(m_editCount);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_autoClose);
    buttons->addStretch();
    buttons->addWidget(importer);
    buttons->addWidget(stop);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ocxBox);
    layout->addWidget(manBox);
    layout->addLayout(count);
    layout->addLayout(buttons);
}

CD_ImportRegistracija::~CD_ImportRegistracija() = default;

void CD_ImportRegistracija::OnInitDialog()
{
    // Manual lines go to one writer only; a target that is not in use cannot take them.
    for (int i = 0; i < 3; ++i)
        m_target->button(i)->setEnabled(m_doc.Writer(std::size_t(ManTarget(i))) != nullptr);
    if (m_bFilesGiven) {
        for (QWidget* w :
             std::initializer_list<QWidget*>{m_editOCX, m_browseOCX, m_editMAN, m_browseMAN})
            w->setEnabled(false);
    } else {
        m_strFileOCX = Profile::GetString(kSettings, "LastImportFileOCX", QString());
        m_strFileMAN = Profile::GetString(kSettings, "LastImportFileMAN", QString());
    }
    DoDataExchange(false);
}

// Loading does not check a disabled target button, and saving then finds no checked id, so a
// stored choice outlives a session in which its database is not in use.
void CD_ImportRegistracija::DoDataExchange(bool save)
{
    if (save) {
        m_strFileOCX = m_editOCX->text();
        m_strFileMAN = m_editMAN->text();
        // The old time of day is carried over for now. OnImport puts the edited time in its place.
        m_dtFromDate = QDateTime(m_fromDate->date(), m_dtFromDate.time());
        m_dtToDate = QDateTime(m_toDate->date(), m_dtToDate.time());
        m_dtFromTime = m_fromTime->time();
        m_dtToTime = m_toTime->time();
        m_bAutoClose = m_autoClose->isChecked();
        m_nDispFormat = m_format->checkedId();
        // With no button down (the stored choice is not in use) the stored choice stays.
        if (m_target->checkedId() >= 0)
            m_nTarget = m_target->checkedId();
        return;
    }
    m_editOCX->setText(m_strFileOCX);
    m_editMAN->setText(m_strFileMAN);
    m_fromDate->setDate(m_dtFromDate.date());
    m_toDate->setDate(m_dtToDate.date());
    m_fromTime->setTime(m_dtFromTime);
    m_toTime->setTime(m_dtToTime);
    m_editCount->setText(QString::number(m_nCount));
    m_autoClose->setChecked(m_bAutoClose);
    if (QAbstractButton* b = m_format->button(m_nDispFormat))
        b->setChecked(true);
    if (QAbstractButton* b = m_target->button(m_nTarget); b && b->isEnabled())
        b->setChecked(true);
}

void CD_ImportRegistracija::Browse(QLineEdit* edit)
{
    // A cancelled file dialog returns an empty name, and the path already in the field is then
    // kept.
    const QString file = QFileDialog::getOpenFileName(this, QString(), edit->text(),
                                                      tr("OCX file (*.TXT *.txt);;All Files (*)"));
    if (!file.isEmpty())
        edit->setText(file);
    edit->setFocus();
}

void CD_ImportRegistracija::OnBrowseOCX()
{
    Browse(m_editOCX);
}

void CD_ImportRegistracija::OnBrowseMAN()
{
    Browse(m_editMAN);
}

void CD_ImportRegistracija::OnAutoClose()
{
    // OnImport looks at m_bAutoClose only after the run, so saving the controls here lets a click
    // during an import still take effect. The running request has its own copies of the other
    // values.
    DoDataExchange(true);
}

void CD_ImportRegistracija::OnImport()
{
    if (m_pImport)
        return;
    DoDataExchange(true);
    Profile::WriteInt(kSettings, "RegDispFormat", m_nDispFormat);
    Profile::WriteInt(kSettings, "RegImportDBType", m_nTarget);
    if (!m_bFilesGiven) {
        Profile::WriteString(kSettings, "LastImportFileOCX", m_strFileOCX);
        Profile::WriteString(kSettings, "LastImportFileMAN", m_strFileMAN);
    }
    m_nCount = 0;
    m_editCount->setText(QStringLiteral("0"));

    m_dtFromDate = QDateTime(m_dtFromDate.date(), m_dtFromTime);
    m_dtToDate = QDateTime(m_dtToDate.date(), m_dtToTime);
    if (m_strFileOCX.isEmpty() && m_strFileMAN.isEmpty())
        return;

    QApplication::setOverrideCursor(Qt::WaitCursor);
    RegistrationImport importer(m_doc);
    importer.m_processEvents = [] { QCoreApplication::processEvents(); };
    importer.m_whileReading = importer.m_processEvents;
    importer.m_countChanged = [this](int count) {
        m_nCount = count;
        m_editCount->setText(QString::number(count));
    };
    m_pImport = &importer;
    m_bStop = false;
    RegistrationImport::Request request;
    request.ocxPath = m_strFileOCX;
    request.manPath = m_strFileMAN;
    request.from = m_dtFromDate;
    request.to = m_dtToDate;
    request.displayFormat = qMax(0, m_nDispFormat);
    request.manTarget = ManTarget(m_nTarget);
    if (!request.manPath.isEmpty() &&
        (request.manTarget < 0 || !m_doc.Writer(std::size_t(request.manTarget)))) {
        const QAbstractButton* choice = m_target->button(m_nTarget);
        MessageBox::Show(tr("%1 is not in use: the manual registrations of %2 are "
                            "not imported.")
                             .arg(choice ? choice->text() : tr("The target"), request.manPath),
                         MessageBox::Icon::Warning);
        request.manPath.clear();
    }
    const RegistrationImport::Result result = importer.Run(request);
    m_pImport = nullptr;
    m_bStop = false;
    QApplication::restoreOverrideCursor();

    if (result == RegistrationImport::Result::Done && m_bAutoClose) {
        QDialog::reject();
        MessageBox::Show(
            QString(LoadString(160)).replace(QStringLiteral("%d"), QString::number(m_nCount)),
            MessageBox::Icon::Information);
    }
}

// Leaves the dialog open. With no import running it has no effect on the screen.
void CD_ImportRegistracija::OnOK()
{
    m_bStop = true;
    if (m_pImport)
        m_pImport->RequestStop();
}

// The importer still has to return to OnImport after this, so the dialog object must stay alive
// until then. A plain reject() here would call this method again without end.
void CD_ImportRegistracija::OnCancel()
{
    OnOK();
    QDialog::reject();
}
