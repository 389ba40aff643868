/*
 * Drives the terminal wizard through its real widgets, found by their numeric object names, and
 * checks the record that comes out and the edit state left behind. The usual path is Open, Start
 * for the kind and name on the first page, edits on the page of that kind, Finish, then
 * TakeRecord. Refusals are checked by the message box text and by Finish returning false. The
 * document offers COM1 and COM12, and m_state lives in the fixture, so names in use carry over
 * between wizards opened within one test.
 */
#include "ui/options/CPP_OptionsTerm.h"
#include "ui/options/TerminalEditState.h"
#include "ui/pages/CD_SyncWarning.h"
#include "ui/wizard/CPS_TermiWizard.h"

#include "core/app/C_ZelComm2Doc.h"
#include "core/terminals/C_ModemTerm.h"
#include "core/terminals/C_SerialTerm.h"
#include "core/terminals/C_TCPTerm.h"
#include "platform/Profile.h"
#include "resources/StringTable.h"
#include "tests/core/FakeAppUi.h"
#include "tests/support/TestEnvironment.h"
#include "tests/ui/DialogDriver.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace {

using DialogDriver::OnModal;
using DialogDriver::ShowActive;

class TerminalWizardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The modem test writes a default password into the profile, so a fresh folder per test
        // keeps such settings from leaking into the next one.
        Profile::SetPath(TestEnvironment::NewFolder("wizard") + "/Tallyx.conf");
        m_doc.SetComPortsForTest({1, 12});
    }
    void TearDown() override
    {
        // The wizard is installed on the CPP_OptionsTerm class, not on a page object, so it would
        // outlast the test if it were not taken out here.
        CPP_OptionsTerm::SetWizard({});
        Profile::SetPath(QString());
    }

    // A null record opens the wizard for a new terminal, otherwise the given one is edited.
    // Finishing can change m_state, so the wizard must not outlive the fixture. EXPECT is used
    // because ASSERT cannot return from a function that has a result.
    std::unique_ptr<CPS_TermiWizard> Open(const C_Terminal* edited = nullptr)
    {
        auto wizard = std::make_unique<CPS_TermiWizard>(&m_doc, edited, m_state);
        EXPECT_TRUE(ShowActive(wizard.get()));
        return wizard;
    }
    // Looks on the current page only, because ids repeat: 1116 exists on both the serial and the
    // modem page. Fetch a control after its page has been reached, and fetch it again after moving
    // to another page.
    template <typename T>
    static T* Control(QWizard& wizard, const char* id)
    {
        auto* control = wizard.currentPage()->findChild<T*>(QString::fromLatin1(id));
        EXPECT_NE(control, nullptr) << id;
        return control;
    }
    static QAbstractButton* Button(QWizard& wizard, QWizard::WizardButton which)
    {
        return wizard.button(which);
    }
    // First page filled in, then Next.
    static void Start(QWizard& wizard, const char* kind, const QString& name)
    {
        Control<QRadioButton>(wizard, kind)->click();
        QLineEdit* edit = Control<QLineEdit>(wizard, "1149");
        // When a record is edited the field already holds its name, and typing would add to it:
        // "Store" would become "StoreStore".
        edit->clear();
        // Key clicks pass through the field's own input filtering, which setText() could skip.
        QTest::keyClicks(edit, name);
        Button(wizard, QWizard::NextButton)->click();
    }
    // A refused finish leaves the dialog open with result() still at its starting value, Rejected,
    // so the same wizard can be corrected and finished again.
    static bool Finish(QWizard& wizard)
    {
        Button(wizard, QWizard::FinishButton)->click();
        return wizard.result() == QDialog::Accepted;
    }

    FakeAppUi m_ui;
    C_ZelComm2Doc m_doc{m_ui};
    TerminalEditState m_state;
};

TEST_F(TerminalWizardTest, AddsASerialTerminal)
{
    auto wizard = Open();
    Start(*wizard, "1014", "Hall");
    ASSERT_EQ(wizard->currentId(), CPS_TermiWizard::kSerialPage);
    auto* port = Control<QComboBox>(*wizard, "1116");
    EXPECT_EQ(port->count(), 2);
    EXPECT_EQ(port->currentText(), "COM1");
    // Index 1 is the second port of {1, 12}. The record must carry the port number 12, not the
    // index.
    port->setCurrentIndex(1);
    Control<QComboBox>(*wizard, "1117")->setCurrentIndex(0);
    auto* minutes = Control<QLineEdit>(*wizard, "1129");
    // The minutes field follows check box 1000: disabled at first, enabled by the click, after
    // which the 30 ends up in m_nPeriodicMin.
    EXPECT_FALSE(minutes->isEnabled());
    Control<QCheckBox>(*wizard, "1000")->click();
    EXPECT_TRUE(minutes->isEnabled());
    minutes->setText("30");
    ASSERT_TRUE(Finish(*wizard));

    std::unique_ptr<C_Terminal> record = wizard->TakeRecord();
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->m_nType, C_Terminal::kSerial);
    // The cast is valid only because the type was asserted just before; a wrong kind ends the test
    // there.
    const auto& serial = static_cast<const C_SerialTerm&>(*record);
    EXPECT_EQ(serial.m_nComPort, 12);
    EXPECT_EQ(serial.m_nBaud, 4800);
    EXPECT_EQ(serial.m_bPeriodic, 1);
    EXPECT_EQ(serial.m_nPeriodicMin, 30);
    EXPECT_EQ(serial.m_bSync, 0);
    // A new serial terminal gets version 1 when button 1140 is left alone. The modem test clicks
    // 1140 and gets 0.
    EXPECT_EQ(serial.m_nVersion, 1);
    EXPECT_EQ(serial.m_strName, "Hall");
}

TEST_F(TerminalWizardTest, AddsAModemTerminalWithItsDefaults)
{
    // Has to be written before the wizard opens. The password is not typed anywhere below, so
    // 246810 in the record can only come from this setting.
    Profile::WriteString("Settings", "Default Terminal Password", "246810");
    auto wizard = Open();
    Control<QRadioButton>(*wizard, "1140")->click();
    Start(*wizard, "1015", "Gate");
    ASSERT_EQ(wizard->currentId(), CPS_TermiWizard::kModemPage);
    EXPECT_EQ(Control<QLineEdit>(*wizard, "1101")->text(), "atx3");
    EXPECT_EQ(Control<QLineEdit>(*wizard, "1103")->echoMode(), QLineEdit::Password);
    // A '#' would shift the stored fields: it is not taken.
    QTest::keyClicks(Control<QLineEdit>(*wizard, "1102"), "01#13");
    ASSERT_TRUE(Finish(*wizard));

    std::unique_ptr<C_Terminal> record = wizard->TakeRecord();
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->m_nType, C_Terminal::kModem);
    const auto& modem = static_cast<const C_ModemTerm&>(*record);
    EXPECT_EQ(modem.m_nComPort, 1);
    EXPECT_EQ(modem.m_nBaud, 9600);
    EXPECT_EQ(modem.m_strInit, "atx3");
    EXPECT_EQ(modem.m_strPhone, "0113");
    EXPECT_EQ(modem.m_strPassword, "246810");
    EXPECT_EQ(modem.m_nVersion, 0);
}

TEST_F(TerminalWizardTest, AddsANetworkTerminalAndNotesItInUse)
{
    auto wizard = Open();
    Control<QRadioButton>(*wizard, "1014")->click();
    // Next is disabled while the name is empty, and click() on a disabled button does nothing.
    Button(*wizard, QWizard::NextButton)->click();
    EXPECT_EQ(wizard->currentId(), CPS_TermiWizard::kMainPage) << "an empty name stays";
    Start(*wizard, "1014", "Dock");
    // Goes back from the serial page and picks another kind, so the choice made last must decide
    // the page, not the one already visited.
    Button(*wizard, QWizard::BackButton)->click();
    Start(*wizard, "1017", "Dock");
    ASSERT_EQ(wizard->currentId(), CPS_TermiWizard::kTcpPage);
    // Nothing is browsed: the page starts on the address.
    EXPECT_TRUE(Control<QRadioButton>(*wizard, "1163")->isChecked());
    EXPECT_FALSE(Control<QComboBox>(*wizard, "1160")->isEnabled());
    // The loopback address can be reached without a network, so the finish does not depend on the
    // machine's connection.
    QTest::keyClicks(Control<QLineEdit>(*wizard, "1161"), "127.0.0.1");
    ASSERT_TRUE(Finish(*wizard));

    std::unique_ptr<C_Terminal> record = wizard->TakeRecord();
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->m_nType, C_Terminal::kTcp);
    EXPECT_EQ(static_cast<const C_TCPTerm&>(*record).m_strAddress, "127.0.0.1");
    EXPECT_EQ(record->m_nVersion, 0);
    // Finishing notes the address as in use, which is what makes a second terminal with the same
    // address fail with message 176.
    EXPECT_EQ(m_state.m_lstTcpNamesInUse, QStringList{"127.0.0.1"});
}

TEST_F(TerminalWizardTest, NameRefusesEmptyTextAndStoredRecordSeparators)
{
    auto wizard = Open();
    QAbstractButton* next = Button(*wizard, QWizard::NextButton);
    EXPECT_FALSE(next->isEnabled());
    auto* name = Control<QLineEdit>(*wizard, "1149");
    QTest::keyClicks(name, "A#B");
    EXPECT_EQ(name->text(), "AB");
    EXPECT_TRUE(next->isEnabled());
    // Next has to follow the text in both directions, not just switch on once a name was typed.
    name->clear();
    EXPECT_FALSE(next->isEnabled());
}

TEST_F(TerminalWizardTest, EditingKeepsTheRecordsValues)
{
    // COM12 is not the first port in the list, so a page that ignored the record would show COM1
    // and fail below.
    const C_SerialTerm serial(12, 4800, 1, 15, 1, 20, 0, "Store");
    auto wizard = Open(&serial);
    EXPECT_EQ(Control<QLineEdit>(*wizard, "1149")->text(), "Store");
    EXPECT_TRUE(Control<QRadioButton>(*wizard, "1140")->isChecked());
    Button(*wizard, QWizard::NextButton)->click();
    EXPECT_EQ(Control<QComboBox>(*wizard, "1116")->currentText(), "COM12");
    EXPECT_EQ(Control<QLineEdit>(*wizard, "1134")->text(), "20");
    ASSERT_TRUE(Finish(*wizard));
    std::unique_ptr<C_Terminal> record = wizard->TakeRecord();
    ASSERT_NE(record, nullptr);
    // Comparing the parameters as one value also catches a field that the wizard changed although
    // no check here names it.
    EXPECT_EQ(record->GetParams(), serial.GetParams());
    EXPECT_EQ(record->m_nType, C_Terminal::kSerial);
}

TEST_F(TerminalWizardTest, SerialTurnedModemKeepsPortAndStartsWithModemDefaults)
{
    // Changing the kind carries over the port (12) and the periodic minutes (15), but not the
    // rate: 4800 becomes the modem default 9600. With no password in the profile the modem gets
    // 000000.
    const C_SerialTerm serial(12, 4800, 1, 15, 0, 1, 1, "Store");
    auto wizard = Open(&serial);
    Start(*wizard, "1015", "Store");
    EXPECT_EQ(Control<QComboBox>(*wizard, "1116")->currentText(), "COM12");
    EXPECT_EQ(Control<QComboBox>(*wizard, "1117")->currentText(), "9600");
    EXPECT_EQ(Control<QLineEdit>(*wizard, "1129")->text(), "15");
    ASSERT_TRUE(Finish(*wizard));
    std::unique_ptr<C_Terminal> record = wizard->TakeRecord();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(static_cast<const C_ModemTerm&>(*record).m_nComPort, 12);
    EXPECT_EQ(static_cast<const C_ModemTerm&>(*record).m_strPassword, "000000");
}

TEST_F(TerminalWizardTest, MissingPortOrBaudIsRefusedWithItsMessage)
{
    struct Case
    {
        const char* what;
        std::unique_ptr<C_Terminal> record;
        int message;
    };
    // COM7 is not among the offered ports 1 and 12, and a network record has no port at all. Both
    // leave the port unchosen, which is message 152.
    Case cases[] = {
        {"port that did not open", std::make_unique<C_SerialTerm>(7, 9600, 0, 1, 0, 1, 0, "X"),
         152},
        {"network record", std::make_unique<C_TCPTerm>("192.0.2.4", "X"), 152},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so that Texts() holds the messages of this case alone.
        MessageBoxRecorder boxes;
        auto wizard = Open(c.record.get());
        Start(*wizard, "1014", "X");
        EXPECT_FALSE(Finish(*wizard)) << c.what;
        EXPECT_EQ(boxes.Texts(), QStringList{LoadString(c.message)}) << c.what;
        EXPECT_EQ(wizard->currentId(), CPS_TermiWizard::kSerialPage);
        // With a port chosen, a record without a baud rate asks for that next.
        Control<QComboBox>(*wizard, "1116")->setCurrentIndex(0);
        // The COM7 record brings its rate of 9600, so choosing a port is enough. The network
        // record has neither: it is refused with 152, then with 153, and passes after the rate is
        // chosen too.
        if (c.record->m_nType == C_Terminal::kTcp) {
            EXPECT_FALSE(Finish(*wizard));
            EXPECT_EQ(boxes.Texts().last(), LoadString(153));
            Control<QComboBox>(*wizard, "1117")->setCurrentIndex(1);
        }
        EXPECT_TRUE(Finish(*wizard)) << c.what;
    }
}

TEST_F(TerminalWizardTest, MinutesArePulledIntoTheirRange)
{
    auto wizard = Open();
    Start(*wizard, "1014", "M");
    auto* minutes = Control<QLineEdit>(*wizard, "1129");
    // The range is 1 to 255 and the correction shows in the field at once: 300 becomes 255, while
    // 0 and empty text become 1. setText() puts in the whole value in one step and works although
    // the field is still disabled.
    const std::pair<const char*, const char*> cases[] = {
        {"0", "1"}, {"300", "255"}, {"", "1"}, {"255", "255"}, {"17", "17"}};
    for (const auto& [typed, shown] : cases) {
        minutes->setText(typed);
        EXPECT_EQ(minutes->text(), shown) << typed;
    }
}

TEST_F(TerminalWizardTest, SwitchingTimeSyncOnShowsTheWarningFirst)
{
    auto wizard = Open();
    Start(*wizard, "1014", "S");
    auto* minutes = Control<QLineEdit>(*wizard, "1134");
    // Starts as true so that the check fails if the warning does not appear and the handler never
    // runs.
    bool enabledDuringWarning = true;
    // The click below does not return until the modal warning is closed, so the handler must be in
    // place before it.
    OnModal<CD_SyncWarning> warning([&](CD_SyncWarning* dialog) {
        enabledDuringWarning = minutes->isEnabled();
        dialog->accept();
    });
    Control<QCheckBox>(*wizard, "1001")->click();
    EXPECT_EQ(warning.Count(), 1);
    EXPECT_FALSE(enabledDuringWarning);
    EXPECT_TRUE(minutes->isEnabled());
    // Switching off must not warn again: the count stays at 1 and the field is disabled.
    Control<QCheckBox>(*wizard, "1001")->click();
    EXPECT_EQ(warning.Count(), 1);
    EXPECT_FALSE(minutes->isEnabled());
}

TEST_F(TerminalWizardTest, NetworkTerminalInUseOrUnreachableIsRefused)
{
    m_state.m_lstTcpNamesInUse = {"127.0.0.1", "frontdesk"};
    struct Case
    {
        bool byAddress;
        const char* typed;
        int message; // 0: refused without a message
    };
    const Case cases[] = {
        {true, "127.0.0.1", 176},  {true, "192.0.2.1", 177}, {true, "", 177},
        {false, "frontdesk", 176}, {false, "", 0},
    };
    for (const Case& c : cases) {
        MessageBoxRecorder boxes;
        auto wizard = Open();
        Start(*wizard, "1017", "N");
        // The page starts on the address with the name list disabled, so the name cases have to
        // switch over before typing.
        if (!c.byAddress)
            Control<QRadioButton>(*wizard, "1162")->click();
        QWidget* field = c.byAddress ? static_cast<QWidget*>(Control<QLineEdit>(*wizard, "1161"))
                                     : Control<QComboBox>(*wizard, "1160");
        QTest::keyClicks(field, c.typed);
        EXPECT_FALSE(Finish(*wizard)) << c.typed;
        EXPECT_EQ(boxes.Texts(), c.message ? QStringList{LoadString(c.message)} : QStringList())
            << c.typed;
        // The list is shared by the five rounds, so a refused name that was added would show here
        // and spoil later cases.
        EXPECT_EQ(m_state.m_lstTcpNamesInUse.size(), 2);
    }
}

TEST_F(TerminalWizardTest, EditingADottedNetworkTerminalSkipsTheChecksAndReplacesItsName)
{
    m_state.m_lstTcpNamesInUse = {"192.0.2.7", "127.0.0.1"};
    m_state.m_bEditingTerminal = true;
    // The edited address is listed in use and lies in the documentation range, so a new terminal
    // with it would be refused. Finishing it unchanged must still work.
    m_state.m_strEditedTcpName = "192.0.2.7";
    const C_TCPTerm edited("192.0.2.7", "Far");
    {
        auto wizard = Open(&edited);
        Button(*wizard, QWizard::NextButton)->click();
        EXPECT_TRUE(Control<QRadioButton>(*wizard, "1163")->isChecked());
        EXPECT_EQ(Control<QLineEdit>(*wizard, "1161")->text(), "192.0.2.7");
        ASSERT_TRUE(Finish(*wizard));
        EXPECT_EQ(wizard->TakeRecord()->GetParams(), edited.GetParams());
        // The edited name keeps its place and is not listed twice.
        EXPECT_EQ(m_state.m_lstTcpNamesInUse, (QStringList{"192.0.2.7", "127.0.0.1"}));
    }
    {
        // A new address in place of the edited one.
        m_state.m_lstTcpNamesInUse = {"192.0.2.7"};
        auto wizard = Open(&edited);
        Button(*wizard, QWizard::NextButton)->click();
        auto* address = Control<QLineEdit>(*wizard, "1161");
        address->clear();
        QTest::keyClicks(address, "127.0.0.1");
        ASSERT_TRUE(Finish(*wizard));
        // The list held just the edited address before, so a single entry now shows that the new
        // address replaced it instead of being added.
        EXPECT_EQ(m_state.m_lstTcpNamesInUse, QStringList{"127.0.0.1"});
    }
}

TEST_F(TerminalWizardTest, EditingANamedNetworkTerminalOffersItsName)
{
    m_state.m_lstTcpNamesInUse = {"frontdesk"};
    m_state.m_bEditingTerminal = true;
    m_state.m_strEditedTcpName = "frontdesk";
    const C_TCPTerm edited("frontdesk", "Desk");
    auto wizard = Open(&edited);
    EXPECT_FALSE(Control<QGroupBox>(*wizard, "1164")->isEnabled());
    Button(*wizard, QWizard::NextButton)->click();
    // "frontdesk" is not a dotted address, so the page starts on the name list, and the list
    // offers the name although nothing was browsed.
    EXPECT_TRUE(Control<QRadioButton>(*wizard, "1162")->isChecked());
    EXPECT_EQ(Control<QComboBox>(*wizard, "1160")->currentText(), "frontdesk");
    ASSERT_TRUE(Finish(*wizard));
    EXPECT_EQ(static_cast<const C_TCPTerm&>(*wizard->TakeRecord()).m_strAddress, "frontdesk");
    EXPECT_EQ(m_state.m_lstTcpNamesInUse, QStringList{"frontdesk"});
}

TEST_F(TerminalWizardTest, InstalledWizardAddsOnFinishAndNothingOnCancel)
{
    // Registers the wizard with the CPP_OptionsTerm class; TearDown takes it out again.
    InstallTerminalWizard();
    ASSERT_TRUE(CPP_OptionsTerm::HasWizard());
    CPP_OptionsTerm page(&m_doc);
    {
        // OnAdd() runs the wizard modally and returns when it closes, so the handler that fills it
        // in has to be armed first.
        OnModal<CPS_TermiWizard> finish([](CPS_TermiWizard* wizard) {
            Start(*wizard, "1014", "Added");
            wizard->button(QWizard::FinishButton)->click();
        });
        page.OnAdd();
        EXPECT_EQ(finish.Count(), 1);
    }
    ASSERT_EQ(page.TerminalCount(), 1);
    EXPECT_EQ(page.Terminal(0)->m_strName, "Added");
    {
        // The first page is filled in completely before cancelling, so the unchanged count shows
        // that entered data is dropped, not that there was none.
        OnModal<CPS_TermiWizard> cancel([](CPS_TermiWizard* wizard) {
            Start(*wizard, "1014", "Dropped");
            wizard->button(QWizard::CancelButton)->click();
        });
        page.OnAdd();
        EXPECT_EQ(cancel.Count(), 1);
    }
    EXPECT_EQ(page.TerminalCount(), 1);
}

} // namespace
