/*
 * Keeps the configured terminals as records in m_terminals beside the rows of the list, and the
 * general settings in plain fields. Row n and record n belong to the same terminal, so adding and
 * removing change both in step. New and edited records come from one installed wizard, which works
 * on the page's m_editState. The constructor and OnInitDialog read the profile, Validate checks
 * the number fields, and OnOK writes everything back and relies on that check.
 */
#include "ui/options/CPP_OptionsTerm.h"

#include "core/app/C_ZelComm2App.h"
#include "core/terminals/C_TCPTerm.h"
#include "core/terminals/C_Terminal.h"
#include "core/terminals/TerminalSettings.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "resources/StringTable.h"
#include "ui/controls/FontUnits.h"
#include "ui/controls/Named.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kSettings = QStringLiteral("Settings");

// Built on first use, so SetWizard works however early it is called. All pages share this one
// function; until one is set it is empty and tests as false.
CPP_OptionsTerm::Wizard& TheWizard()
{
    static CPP_OptionsTerm::Wizard wizard;
    return wizard;
}

// The validator's limit is wider than the ranges in Validate: 70000 can be typed as a port and is
// refused only there.
QLineEdit* NumberEdit(const char* id, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(id));
    // Digits only; the range is checked when the page is left.
    edit->setValidator(new QIntValidator(0, 999999, edit));
    return edit;
}

// The port name or network address at the start of a row's parameter text.
QString NameOf(const QString& params)
{
    // "COM3;9600;Gate" gives "COM3"; a text without a semicolon comes back whole.
    return params.section(';', 0, 0);
}

} // namespace

void CPP_OptionsTerm::SetWizard(Wizard wizard)
{
    TheWizard() = std::move(wizard);
}

bool CPP_OptionsTerm::HasWizard()
{
    return bool(TheWizard());
}

CPP_OptionsTerm::CPP_OptionsTerm(C_ZelComm2Doc* doc, QWidget* parent)
    : COptionsPage(tr("Controllers"), parent), m_pDoc(doc)
{
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("1013"));
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setHeaderLabels({LoadString(154), LoadString(155)});
    // Where the screen is too narrow for a row, the terminal's name at its end still shows.
    m_list->setTextElideMode(Qt::ElideMiddle);

    QPushButton* add = Named(new QPushButton(tr("Add"), this), "1114");
    QPushButton* edit = Named(new QPushButton(tr("Edit"), this), "1067");
    QPushButton* remove = Named(new QPushButton(tr("Remove"), this), "1068");
    connect(add, &QPushButton::clicked, this, &CPP_OptionsTerm::OnAdd);
    connect(edit, &QPushButton::clicked, this, &CPP_OptionsTerm::OnEdit);
    connect(remove, &QPushButton::clicked, this, &CPP_OptionsTerm::OnRemove);
    // The signal's item and column are dropped: OnEdit works on the selected row, for the button
    // and the double click alike.
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, &CPP_OptionsTerm::OnEdit);
    auto* rowButtons = new QHBoxLayout;
    rowButtons->addWidget(add);
    rowButtons->addWidget(edit);
    rowButtons->addWidget(remove);
    rowButtons->addStretch();

    auto* txtGroup = new QGroupBox(tr("Txt file"), this);
    m_folder = new QLineEdit(txtGroup);
    m_folder->setObjectName(QStringLiteral("1138"));
    // Read-only, so a folder can only come from the chooser in OnBrowse.
    m_folder->setReadOnly(true);
    QPushButton* browse = Named(new QPushButton(QStringLiteral("..."), txtGroup), "1137");
    connect(browse, &QPushButton::clicked, this, &CPP_OptionsTerm::OnBrowse);
    m_monthly = new QCheckBox(tr("Monthly txt file"), txtGroup);
    m_monthly->setObjectName(QStringLiteral("1011"));
    auto* txtLayout = new QGridLayout(txtGroup);
    txtLayout->addWidget(new QLabel(tr("Folder:"), txtGroup), 0, 0);
    txtLayout->addWidget(m_folder, 0, 1);
    txtLayout->addWidget(browse, 0, 2);
    txtLayout->addWidget(m_monthly, 1, 0, 1, 3);

    m_idle = NumberEdit("1157", this);
    m_mail = new QLineEdit(this);
    m_mail->setObjectName(QStringLiteral("1159"));
    m_listLength = NumberEdit("1072", this);
    m_tcpPort = NumberEdit("1073", this);
    auto* settings = new QGridLayout;
    settings->addWidget(new QLabel(tr("Max. idle time:"), this), 0, 0);
    settings->addWidget(m_idle, 0, 1);
    settings->addWidget(new QLabel(tr("minutes"), this), 0, 2);
    settings->addWidget(
        new QLabel(tr("E-mail address of registrations attachment recipient:"), this), 1, 0, 1, 3);
    settings->addWidget(m_mail, 2, 0, 1, 3);
    settings->addWidget(new QLabel(tr("Number of registrations shown on screen"), this), 3, 0);
    settings->addWidget(m_listLength, 3, 1);
    settings->addWidget(new QLabel(tr("Tcp Port"), this), 4, 0);
    settings->addWidget(m_tcpPort, 4, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addLayout(rowButtons);
    layout->addWidget(txtGroup);
    layout->addLayout(settings);

    // The defaults 100 and 15027 lie inside the ranges that Validate checks, so an untouched page
    // passes with them.
    m_listLength->setText(QString::number(Profile::GetInt(kSettings, "ListMaxRegs", 100)));
    m_monthly->setChecked(Profile::GetInt(kSettings, "RegFile monthly", 1) != 0);
    m_tcpPort->setText(QString::number(Profile::GetInt(kSettings, "TCP Port", 15027)));
    // The stored folder: one chosen in a cancelled sheet runs, but is not the setting.
    m_folder->setText(Profile::GetString(kSettings, "RegFileFolder",
                                         theApp ? theApp->m_strRegFileFolder : QString()));
}

// Defined here because the header only declares C_Terminal, and destroying the vector of
// unique_ptr needs the complete type.
CPP_OptionsTerm::~CPP_OptionsTerm() = default;

void CPP_OptionsTerm::OnInitDialog()
{
    m_mail->setText(Profile::GetString(kSettings, "RegMailAddr"));
    // Names, rows and records are cleared together, since the loop below fills all three anew and
    // they must agree.
    m_editState.m_lstTcpNamesInUse.clear();
    m_list->clear();
    m_terminals.clear();
    for (StoredTerminal& stored : ReadStoredTerminals()) {
        std::unique_ptr<C_Terminal> terminal = std::move(stored.terminal);
        // The address has to be read before AppendRow takes the record away. The cast is valid
        // only because m_nType says it is a network terminal.
        if (terminal->m_nType == C_Terminal::kTcp)
            m_editState.m_lstTcpNamesInUse.append(
                static_cast<const C_TCPTerm&>(*terminal).m_strAddress);
        AppendRow(std::move(terminal));
    }
    // The running program's value comes first; the stored one, or 10 minutes, serves only when
    // there is no application object.
    m_idle->setText(
        QString::number(theApp ? theApp->m_nMaxIdle : Profile::GetInt(kSettings, "MaxIdle", 10)));
}

void CPP_OptionsTerm::AppendRow(std::unique_ptr<C_Terminal> terminal)
{
    // The record goes in before its row is shown, because ShowRow reads it back by index. The new
    // item appends itself to the list, which owns it; with three records, its row is 2.
    m_terminals.push_back(std::move(terminal));
    new QTreeWidgetItem(m_list);
    ShowRow(TerminalCount() - 1);
}

// Redraws one row from its record. The columns are sized again each time, as a new type name may
// be wider than those before.
void CPP_OptionsTerm::ShowRow(int row)
{
    QTreeWidgetItem* item = m_list->topLevelItem(row);
    item->setText(0, Terminal(row)->GetTypeName());
    item->setText(1, Terminal(row)->GetParams());
    item->setToolTip(1, item->text(1));
    SizeColumns();
}

void CPP_OptionsTerm::SizeColumns()
{
    // The original's widths grown with the font. The page does not grow with a long row: the
    // parameters take what the list leaves them and elide in the middle, so that each row still
    // ends with its terminal's name; the whole text is the row's tool tip.
    static const int kWidths[2] = {100, 300};
    // QTreeView makes sizeHintForColumn protected, while the base class has it public; hence the
    // cast.
    auto* view = static_cast<QAbstractItemView*>(m_list);
    const int type = std::max({FontUnits::Pixels(m_list, kWidths[0]), view->sizeHintForColumn(0),
                               m_list->header()->sectionSizeHint(0)});
    m_list->setColumnWidth(0, type);
    const int params =
        std::max(FontUnits::Pixels(m_list, kWidths[1]), m_list->header()->sectionSizeHint(1));
    // Room for both columns, the frame on either side and a vertical scroll bar. Columns of 100
    // and 300 pixels, a frame of 1 and a bar of 16 give 418.
    m_list->setMinimumWidth(
        type + params + 2 * m_list->frameWidth() +
        m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_list));
}

// The row number, or -1 with nothing selected. Single selection means the first item is the only
// one.
int CPP_OptionsTerm::SelectedRow() const
{
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    return selected.isEmpty() ? -1 : m_list->indexOfTopLevelItem(selected.first());
}

void CPP_OptionsTerm::OnAdd()
{
    if (!TheWizard())
        return;
    // A null record asks the wizard for a new terminal; a null result means it was cancelled, and
    // the list stays as it is.
    if (std::unique_ptr<C_Terminal> terminal = TheWizard()(m_pDoc, nullptr, m_editState))
        AppendRow(std::move(terminal));
}

void CPP_OptionsTerm::OnEdit()
{
    const int row = SelectedRow();
    if (row < 0 || !TheWizard())
        return;
    // The flag and the edited name must be set before the wizard runs, since it gets them through
    // m_editState. The flag is cleared after Finish and Cancel alike, or the next Add would look
    // like an edit.
    m_editState.m_bEditingTerminal = true;
    m_editState.m_strEditedTcpName = Terminal(row)->m_nType == C_Terminal::kTcp
                                         ? NameOf(m_list->topLevelItem(row)->text(1))
                                         : QString();
    if (std::unique_ptr<C_Terminal> terminal = TheWizard()(m_pDoc, Terminal(row), m_editState)) {
        // The old record is destroyed here, so it may be replaced only after the wizard, which was
        // given a pointer to it, has returned.
        m_terminals[std::size_t(row)] = std::move(terminal);
        ShowRow(row);
    }
    m_editState.m_bEditingTerminal = false;
}

void CPP_OptionsTerm::OnRemove()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    // Copied now, because the row is deleted before the name in it is needed again.
    const QString params = m_list->topLevelItem(row)->text(1);
    MessageBox::Request ask;
    // The question in the text too: a window manager may cut a long title.
    ask.text = LoadString(156) + QStringLiteral("\n\n") + params;
    ask.caption = LoadString(156);
    ask.icon = MessageBox::Icon::Question;
    ask.buttons = MessageBox::Buttons::YesNo;
    if (MessageBox::Show(ask) != MessageBox::IdYes)
        return;
    // takeTopLevelItem hands the item to the caller, so it must be deleted here. The record goes
    // at the same index, before anything else reads the rows.
    delete m_list->takeTopLevelItem(row);
    m_terminals.erase(m_terminals.begin() + row);
    // COM with one or two digits, and nothing around it, is a serial port: "COM7" and "COM12"
    // match, a computer called "COMPUTER" does not. Only network names are in the list of names in
    // use, so only they are released.
    static const QRegularExpression portName(QStringLiteral("\\ACOM\\d{1,2}\\z"));
    const QString name = NameOf(params);
    if (!portName.match(name).hasMatch())
        m_editState.m_lstTcpNamesInUse.removeOne(name);
}

void CPP_OptionsTerm::OnBrowse()
{
    // Cancelling the chooser gives an empty string, which leaves both the field and the running
    // folder alone.
    const QString folder = QFileDialog::getExistingDirectory(window(), QString(), m_folder->text());
    if (folder.isEmpty())
        return;
    // The running program takes the folder at once; the stored one changes only with OK.
    if (theApp)
        theApp->m_strRegFileFolder = folder;
    m_folder->setText(folder);
}

// The checks stop at the first field that fails, so one message appears and that field stays
// selected. The order follows the page from top to bottom.
bool CPP_OptionsTerm::Validate()
{
    return CheckRange(m_idle, 1, 65535) && CheckRange(m_listLength, 50, 5000) &&
           CheckRange(m_tcpPort, 1025, 65535);
}

// Each write stands to the left of "&& written", so it is carried out even after an earlier one
// failed. If the first terminal cannot be saved, the others and all settings are still written,
// and the result is false.
bool CPP_OptionsTerm::OnOK()
{
    using namespace TerminalSettings;
    bool written = true;
    // The lines first, then their number: a sheet that fails half-way leaves the old count.
    for (int i = 0; i < TerminalCount(); ++i)
        written = Terminal(i)->Save(kSection, i) && written;
    written = Profile::WriteInt(kSection, kNum, TerminalCount()) && written;
    written = Profile::WriteInt(kSettings, "ListMaxRegs", m_listLength->text().toInt()) && written;
    written =
        Profile::WriteInt(kSettings, "RegFile monthly", m_monthly->isChecked() ? 1 : 0) && written;
    written = Profile::WriteInt(kSettings, "TCP Port", m_tcpPort->text().toInt()) && written;
    written = Profile::WriteString(kSettings, "RegFileFolder", m_folder->text()) && written;
    // The running program takes the new idle time at once, whether or not the write succeeded.
    const int idle = m_idle->text().toInt();
    written = Profile::WriteInt(kSettings, "MaxIdle", idle) && written;
    if (theApp)
        theApp->m_nMaxIdle = idle;
    written = Profile::WriteString(kSettings, "RegMailAddr", m_mail->text()) && written;
    return written;
}
