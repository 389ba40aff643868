// The modem terminal page against the simulator playing the modem and the terminal behind it,
// on a real pseudo-terminal through the real control library.
#include "ui/pages/CPP_ModemTermRT74.h"

#include "core/app/C_ZelComm2App.h"
#include "core/app/C_ZelComm2Doc.h"
#include "core/log/CF_LogMain.h"
#include "core/targets/RegJournal.h"
#include "core/terminals/C_ModemTerm.h"
#include "core/terminals/ModemLogin.h"
#include "platform/Clock.h"
#include "platform/Profile.h"
#include "tests/control/ControlTestSupport.h"
#include "tests/core/FakeAppUi.h"
#include "tests/support/TestEnvironment.h"
#include "tests/ui/pages/PageFixture.h"
#include "tools/rt74sim/TerminalSimulator.h"
#include "ui/pages/CD_ModemDial.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMutex>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace {

using Outcome = TerminalSimulator::Modem::Outcome;

// The number goes both to the fixture and to the page's record, and SetUp builds the settings key
// from it, here "COM4 Lines". Keeping it in one place keeps the three in step.
constexpr int kComPort = 4;
// Four characters, while the login on the line carries them padded with two spaces to six. The
// leak check looks for the bare four, so it finds the padded form as well.
const QByteArray kPassword = "Pw9x";

// Every message of the process while it lives, with the trace switched on.
class MessageCapture
{
public:
    MessageCapture()
    {
        // Categories that are switched off do not reach the handler. Without this rule the
        // password check would pass simply because the traces were not produced.
        QLoggingCategory::setFilterRules(QStringLiteral("tallyx.*=true"));
        {
            QMutexLocker lock(&s_lock);
            // The list is static and outlives a capture, so what an earlier one left must not
            // count here. The lock ends with this block, before the handler that takes it is
            // installed.
            s_messages.clear();
        }
        // The dial thread traces too.
        m_previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
                QMutexLocker lock(&s_lock);
                s_messages.append(text);
            });
    }
    ~MessageCapture()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    static QStringList Messages()
    {
        QMutexLocker lock(&s_lock);
        // Copied under the lock, so the caller can walk the list while the dial thread goes on
        // appending.
        return s_messages;
    }

private:
    static inline QMutex s_lock;
    // Static because a Qt message handler is a plain function pointer: the lambda can capture
    // nothing and reaches the list only this way. Two captures alive at once would share it.
    static inline QStringList s_messages;
    QtMessageHandler m_previous;
};

class ModemPageTest : public PageFixture
{
protected:
    ModemPageTest() : PageFixture("modempage", kComPort) {}
    void SetUp() override
    {
        PageFixture::SetUp();
        // A failed ASSERT in the base's SetUp leaves that function alone. Without this test the
        // rest would go on with a half-built fixture.
        if (HasFatalFailure())
            return;
        // UseModem gives the simulated modem the same path as its linesFile. The two have to name
        // one file, or program and modem would not share it.
        Profile::WriteString("Serial Ports", QStringLiteral("COM%1 Lines").arg(kComPort),
                             m_home + "/lines");
        UseModem(Outcome::Connect);
        m_record =
            std::make_unique<C_ModemTerm>(kComPort, 9600, "ATZ", "5551234",
                                          QString::fromLatin1(kPassword), 0, 1, 0, 1, 0, "Remote");
        // A filler tab, so that the page sits at index 1 and matches Init(1). The text "y" has to
        // be replaced by Init, which the first test checks.
        m_tabs.addTab(new QWidget, "x");
        m_page = new CPP_ModemTermRT74(&m_doc, m_record.get());
        m_tabs.addTab(m_page, "y");
        ASSERT_TRUE(m_page->Init(1));
        ASSERT_TRUE(ControlTest::ShortenDialPause(m_page->Control().Widget()));
    }
    void TearDown() override
    {
        // The page refers to the document and the record, so it goes before either. One test
        // deletes it itself and sets the pointer to null, which makes this a harmless repeat.
        delete m_page;
        PageFixture::TearDown();
    }

    // The default password is the padded form that the record's "Pw9x" takes in the login, so it
    // is accepted. The settings are built afresh here, so a call does not inherit what an earlier
    // one passed.
    void UseModem(Outcome outcome, const QByteArray& password = "  Pw9x", int delayMs = 200)
    {
        TerminalSimulator::Modem modem;
        modem.outcome = outcome;
        modem.password = password;
        modem.answerDelayMs = delayMs;
        modem.linesFile = m_home + "/lines";
        m_terminal.SetModem(modem);
    }
    QWidget* Child(const char* id) const
    {
        return m_page->findChild<QWidget*>(QString::fromLatin1(id));
    }
    // Connect, then Dial in the dialog with `number`.
    CD_ModemDial* Dial(const QString& number)
    {
        // Returns as soon as the dial has started; the result comes later through events, so
        // callers wait for it. Null means that the click opened no dialog.
        static_cast<QPushButton*>(Child("1099"))->click();
        CD_ModemDial* dialog = m_page->DialDialog();
        if (!dialog)
            return nullptr;
        dialog->NumberEdit()->setText(number);
        dialog->DialButton()->click();
        return dialog;
    }
    QString Status(CD_ModemDial* dialog) const
    {
        return dialog->findChild<QLabel*>("1106")->text();
    }
    bool ConnectedControls(bool connected) const
    {
        // A mixed state gives false for either argument. Tests therefore expect true from
        // ConnectedControls(false) instead of false from ConnectedControls(true), which one
        // disabled control would satisfy. Button 1099 runs opposite to the others.
        for (const char* id : {"1004", "1005", "1006", "1100", "1104", "1009", "1071"}) {
            if (Child(id)->isEnabled() != connected)
                return false;
        }
        return Child("1099")->isEnabled() == !connected;
    }

    std::unique_ptr<C_ModemTerm> m_record;
    QTabWidget m_tabs;
    CPP_ModemTermRT74* m_page = nullptr;
};

TEST_F(ModemPageTest, DialConnectLoginRegistrationsAndHangUp)
{
    EXPECT_EQ(m_tabs.tabText(1), "Modem - 5551234");
    EXPECT_FALSE(Child("1099")->isHidden());
    EXPECT_FALSE(Child("1100")->isHidden());
    EXPECT_TRUE(ConnectedControls(false));
    // The sheet puts every page online after its Init: Get Data still waits for the line.
    m_page->SetOnline(true);
    EXPECT_TRUE(ConnectedControls(false));

    MessageCapture capture;
    static_cast<QPushButton*>(Child("1099"))->click();
    // The dialog is destroyed when the login is accepted; the QPointer then turns null and can be
    // waited on without touching a dead object.
    QPointer<CD_ModemDial> dialog = m_page->DialDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->NumberEdit()->text(), "5551234");
    EXPECT_EQ(Status(dialog), "");
    dialog->NumberEdit()->setText("5559876");
    dialog->DialButton()->click();
    EXPECT_EQ(Status(dialog), "Dialing 5559876");

    // An accepted login closes the dialog.
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return dialog.isNull(); }, 15000));
    EXPECT_EQ(m_page->DialDialog(), nullptr);
    EXPECT_EQ(m_terminal.ModemCommands().last(), "ATZD5559876");
    // The frame is 0x01, "T", the padded password, its CRC as two upper-case hex digits, and 0x04.
    // The CRC covers "T  Pw9x", without the two framing bytes.
    EXPECT_EQ(m_terminal.Logins(),
              QList<QByteArray>{"\x01T  Pw9x" +
                                QString::asprintf("%02X", ModemLogin::Crc8("T  Pw9x")).toLatin1() +
                                '\x04'});
    EXPECT_TRUE(m_page->m_bConnected);
    EXPECT_TRUE(ConnectedControls(true));
    m_page->SetOnline(true);
    EXPECT_TRUE(ConnectedControls(true));
    // The record dials the new number next time; the tab keeps the configured one.
    EXPECT_EQ(m_record->m_strPhone, "5559876");
    EXPECT_EQ(m_tabs.tabText(1), "Modem - 5551234");
    // The password reached no trace, log or message.
    for (const QString& message : MessageCapture::Messages())
        EXPECT_FALSE(message.contains(QString::fromLatin1(kPassword))) << message.toStdString();
    for (const QString& name : QDir(m_home).entryList(QDir::Files))
        EXPECT_FALSE(ControlTest::ReadAll(m_home + '/' + name).contains(kPassword))
            << name.toStdString();

    // Registrations arrive as on a serial page.
    TerminalSimulator::Block block;
    block.records = ControlTest::Records(3);
    m_terminal.SendBlock(block);
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return m_doc.List().rowCount() >= 3; }, 15000));
    EXPECT_EQ(m_page->m_strCounter, "3");

    // The checks below follow without a wait, so the hang-up has to be complete when click()
    // returns.
    static_cast<QPushButton*>(Child("1100"))->click();
    EXPECT_FALSE(m_terminal.Connected());
    EXPECT_FALSE(m_page->m_bConnected);
    EXPECT_TRUE(ConnectedControls(false));
    EXPECT_TRUE(m_terminal.ModemCommands().last().startsWith("ATH"));
}

TEST_F(ModemPageTest, AnswersThatConnectNothingShowInTheDialog)
{
    const struct
    {
        Outcome outcome;
        const char* text;
    } cases[] = {
        {Outcome::Busy, "BUSY"},
        {Outcome::NoCarrier, "NO CARRIER"},
        {Outcome::NoDialTone, "NO DIAL TONE"},
        {Outcome::NoAnswer, "NO ANSWER"},
        {Outcome::Error, "ERROR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        UseModem(c.outcome);
        // The simulator's command list grows across the cases, so one dial is measured as one
        // entry more than before.
        const int before = int(m_terminal.ModemCommands().size());
        // A failed dial leaves the dialog open. The first case opens it through Dial, and the
        // later ones press the button of the same dialog.
        CD_ModemDial* dialog = m_page->DialDialog();
        if (!dialog) {
            dialog = Dial("5551234");
        } else {
            dialog->DialButton()->click();
        }
        ASSERT_TRUE(dialog);
        ASSERT_TRUE(TestEnvironment::WaitFor([&] { return !dialog->m_bDialling; }, 15000));
        EXPECT_EQ(Status(dialog), c.text);
        EXPECT_EQ(dialog->DialButton()->text(), "Dial");
        EXPECT_TRUE(dialog->NumberEdit()->isEnabled());
        EXPECT_EQ(m_terminal.ModemCommands().size(), before + 1);
        EXPECT_TRUE(m_terminal.Logins().isEmpty());
        EXPECT_TRUE(ConnectedControls(false));
    }
    // Results the control does not give.
    for (const qint32 result : {5, 9, 42}) {
        m_page->OnModemMsg(result);
        EXPECT_EQ(Status(m_page->DialDialog()), "UNKNOWN ERROR 1");
    }
    // Commands without a connection do nothing at all.
    m_terminal.Clear();
    m_page->ShowStatus();
    m_page->GetData();
    // A condition that stays false makes this a plain 200 ms wait that still runs events, giving
    // bytes sent by mistake time to arrive.
    TestEnvironment::WaitFor([] { return false; }, 200);
    EXPECT_TRUE(m_terminal.Received().isEmpty());
}

TEST_F(ModemPageTest, ARefusedPasswordKeepsTheDialogAndTheLine)
{
    // The simulator now expects another password than the one in the record, so the line connects
    // and the login is refused.
    UseModem(Outcome::Connect, "999999");
    QPointer<CD_ModemDial> dialog = Dial("5551234");
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return !m_terminal.Logins().isEmpty(); }, 15000));
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return Status(dialog) == "Wrong password !"; }));
    EXPECT_TRUE(dialog);
    EXPECT_TRUE(m_terminal.Connected());
    EXPECT_TRUE(m_page->m_bConnected);
}

TEST_F(ModemPageTest, CancelWhileDiallingAndAPageThatGoesWithItsDialog)
{
    // An answer delay of 30 s keeps the dial pending, so that Cancel is sure to meet it under way.
    UseModem(Outcome::Connect, "  Pw9x", 30000);
    QPointer<CD_ModemDial> dialog = Dial("5551234");
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return !m_terminal.ModemCommands().isEmpty(); }));
    // The same button is Cancel now.
    EXPECT_EQ(dialog->DialButton()->text(), "Cancel");
    dialog->DialButton()->click();
    EXPECT_EQ(m_page->DialDialog(), nullptr);
    // The click came from outside any event loop: its deferred delete is run by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
    // The cancelled dial's result reaches the page without a dialog.
    TestEnvironment::WaitFor([] { return false; }, 300);
    EXPECT_TRUE(ConnectedControls(false));
    EXPECT_FALSE(m_terminal.Connected());

    // A page that goes while it dials takes its dialog and the dial thread with it.
    dialog = Dial("5551234");
    ASSERT_TRUE(dialog);
    // No events run between this and the check below, so the dialog has to go within the page's
    // destructor.
    delete m_page;
    m_page = nullptr;
    EXPECT_TRUE(dialog.isNull());
    // Results that the dial thread may have posted get their chance to run now, with the page
    // gone.
    TestEnvironment::WaitFor([] { return false; }, 300);
}

TEST_F(ModemPageTest, ASecondConnectKeepsTheOneDialog)
{
    static_cast<QPushButton*>(Child("1099"))->click();
    CD_ModemDial* first = m_page->DialDialog();
    static_cast<QPushButton*>(Child("1099"))->click();
    EXPECT_EQ(m_page->DialDialog(), first);
    // The same pointer from DialDialog would not reveal a second dialog left behind under the
    // page; the count does.
    EXPECT_EQ(m_page->findChildren<CD_ModemDial*>().size(), 1);
}

TEST_F(ModemPageTest, ANumberWithLineBreaksIsNotDialled)
{
    // A carriage return ends a modem command, so the text after it would run as a command of its
    // own. The number is refused before anything reaches the modem, and the record keeps its old
    // one.
    CD_ModemDial* dialog = Dial("555\rATS0=1");
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return !dialog->m_bDialling; }));
    EXPECT_EQ(Status(dialog), "UNKNOWN STRING RECEIVED");
    TestEnvironment::WaitFor([] { return false; }, 300);
    EXPECT_TRUE(m_terminal.ModemCommands().isEmpty());
    EXPECT_EQ(m_record->m_strPhone, "5551234");
}

TEST_F(ModemPageTest, TheFactoryBuildsModemPagesForModemRecords)
{
    CPP_TermRT74::InstallPageBuilders();
    C_ModemTerm record(6, 9600, "ATZ", "0112233", "1", 0, 1, 0, 1, 0, "Far");
    // CreatePage hands over ownership. The page is declared after the record it points to, so it
    // is destroyed first.
    std::unique_ptr<CPP_VirtualTerminal> page(record.CreatePage(&m_doc));
    auto* modemPage = dynamic_cast<CPP_ModemTermRT74*>(page.get());
    ASSERT_NE(modemPage, nullptr);
    EXPECT_EQ(modemPage->m_pModemTerm, &record);
    EXPECT_EQ(modemPage->GetTypeText(), "Modem RT74/73");
}

} // namespace
