/*
 * Calls the control through Invoke with dispatch ids, as a host would, and checks both the
 * returned status and the value. Without arguments a property is read, and with one more argument
 * than a read needs it is written; indexed properties take their index first. The status tells
 * whether the call fitted the interface, while a command's own failure is found in its value. The
 * last test leaves Invoke and carries the properties through a bag into a second control.
 */
#include "control/CRT74CommCtrl.h"

#include "tests/support/TestEnvironment.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using namespace RT74Comm2Result;
using D = _DRT74Comm2;

TEST(Interface, DefaultsOfAControlWithoutPersistedData)
{
    CRT74CommCtrl control;
    struct Case
    {
        qint32 dispid;
        QVariant value;
    };
    const Case cases[] = {
        {D::DISPID_AsciiFileName, "reg.txt"},
        {D::DISPID_Total, 0},
        {D::DISPID_TermMessage, "'Bar dan!"},
        {D::DISPID_IDTPrevRx, -1},
        {D::DISPID_WorkOnLine, true},
        {D::DISPID_Ready, true},
        {D::DISPID_BaudRate, 9600},
        {D::DISPID_DipSwitch, -1},
        {D::DISPID_ResertNum, 0},
        {D::DISPID_FatalResetNum, 0},
        {D::DISPID_ErrCode, 0},
        {D::DISPID_IDTCurrRx, 0},
        {D::DISPID_Firmware, ""},
        {D::DISPID_RTC, ""},
    };
    // Values are compared as text, so a property may return another numeric type than the table
    // holds.
    for (const Case& c : cases) {
        QVariant value;
        ASSERT_EQ(control.Invoke(c.dispid, {}, &value), S_OK) << c.dispid;
        EXPECT_EQ(value.toString(), c.value.toString()) << c.dispid;
    }
    // Reading every property above must not make the host believe there is something to save.
    EXPECT_FALSE(control.IsModified());
}

TEST(Interface, PutsStoreAndMarkModifiedExceptTheStatusCounters)
{
    CRT74CommCtrl control;
    struct Case
    {
        qint32 dispid;
        QVariant put;
        QVariant got;
    };
    // The last three accept the put and mark the control modified, but the value is dropped: 5 is
    // put and 0 or -1 is read.
    const Case cases[] = {
        {D::DISPID_AsciiFileName, "/tmp/x.txt", "/tmp/x.txt"},
        {D::DISPID_IDTPrevRx, 7, 7},
        {D::DISPID_WorkOnLine, false, false},
        {D::DISPID_BaudRate, 19200, 19200},
        {D::DISPID_ResertNum, 5, 0},
        {D::DISPID_FatalResetNum, 5, 0},
        {D::DISPID_DipSwitch, 5, -1},
    };
    for (const Case& c : cases) {
        // Cleared in each round so that every put has to set the flag by itself.
        control.SetModifiedFlag(false);
        ASSERT_EQ(control.Invoke(c.dispid, {c.put}), S_OK) << c.dispid;
        EXPECT_TRUE(control.IsModified()) << c.dispid;
        QVariant value;
        ASSERT_EQ(control.Invoke(c.dispid, {}, &value), S_OK);
        EXPECT_EQ(value.toString(), c.got.toString()) << c.dispid;
    }
}

TEST(Interface, IndexedPropertiesConvertOnPut)
{
    CRT74CommCtrl control;
    struct Case
    {
        qint32 dispid;
        short index;
        QString put;
        QString got;
    };
    // Actions are read back as numbers in text form, "A" as 10 and "*" as 255, and a time gains
    // its colon. The other properties return the text as it was put.
    const Case cases[] = {
        {D::DISPID_ActionArr, 0, "A", "10"},     {D::DISPID_ActionArr, 31, "*", "255"},
        {D::DISPID_TimeArr, 3, "0800", "08:00"}, {D::DISPID_CardArr, 4, "A1B2C3D4", "A1B2C3D4"},
        {D::DISPID_TermNoArr, 5, "01", "01"},    {D::DISPID_EepromLoc, 255, "1A2B", "1A2B"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(control.Invoke(c.dispid, {c.index, c.put}), S_OK);
        QVariant value;
        ASSERT_EQ(control.Invoke(c.dispid, {c.index}, &value), S_OK);
        EXPECT_EQ(value.toString(), c.got) << c.dispid;
    }
    // The slot count itself is the first index out of range. For the EEPROM, 255 above is accepted
    // and 256 is refused.
    EXPECT_EQ(control.Invoke(D::DISPID_CardArr, {short(D::kRecordSlots)}), DISP_E_BADINDEX);
    EXPECT_EQ(control.Invoke(D::DISPID_EepromLoc, {short(256), "x"}), DISP_E_BADINDEX);
    EXPECT_EQ(control.Invoke(D::DISPID_CardArr, {short(-1)}), DISP_E_BADINDEX);
    // Directly: outside the slots reads empty and writes nothing.
    control.SetCardArr(D::kRecordSlots, "x");
    EXPECT_EQ(control.GetCardArr(D::kRecordSlots), "");
}

TEST(Interface, DispatchRefusesWhatTheInterfaceDoesNotHave)
{
    CRT74CommCtrl control;
    // The id is unknown, so the answer is about the member and not about its seven arguments.
    EXPECT_EQ(
        control.Invoke(58, {short(1), short(2), short(3), short(4), short(5), short(6), short(0)}),
        DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(control.Invoke(0), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(control.Invoke(D::DISPID_RefuseRegs, {1}), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(control.Invoke(D::DISPID_Total, {1, 2}), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(control.Invoke(D::DISPID_InitTerminal, {short(0)}), DISP_E_BADPARAMCOUNT);
    // The argument count is right in both of these calls. A list cannot become a number, and 70000
    // does not fit in 16 bits, though the same property takes 7.
    EXPECT_EQ(control.Invoke(D::DISPID_ReadEEPR, {QStringList{"a"}}), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(control.Invoke(D::DISPID_IDTPrevRx, {70000}), DISP_E_TYPEMISMATCH);
}

TEST(Interface, CommandsWithoutAPortFailTheirHandshakeAndModemFunctionsAnswerEmpty)
{
    CRT74CommCtrl control;
    struct Case
    {
        qint32 dispid;
        QVariantList args;
        int result;
    };
    // No port was opened, yet each call is a valid one and returns S_OK. The failure value depends
    // on the command: some give -1, others 1, and the modem functions 0.
    const Case cases[] = {
        {D::DISPID_GetStatus, {}, -1},
        {D::DISPID_PCTimeCopy, {}, 1},
        {D::DISPID_TakeData, {}, -1},
        {D::DISPID_ReadEEPR, {short(1)}, 1},
        {D::DISPID_WriteEEPR, {short(1), 2}, 1},
        {D::DISPID_DirectCommand, {short(7)}, 1},
        {D::DISPID_WriteTime, {short(8), short(0), short(23), short(4), short(13), short(2)}, -1},
        {D::DISPID_ModemWrite, {"+++ATH1\r"}, 0},
        {D::DISPID_ModemGetStatus, {}, 0},
    };
    for (const Case& c : cases) {
        QVariant value;
        ASSERT_EQ(control.Invoke(c.dispid, c.args, &value), S_OK) << c.dispid;
        EXPECT_EQ(value.toInt(), c.result) << c.dispid;
    }
    QSignalSpy modem(&control, &CRT74CommCtrl::ModemMsg);
    // A dial on a port that does not open ends after its rounds; these are short here.
    control.SetDialTiming(3, 50);
    QVariant value;
    ASSERT_EQ(control.Invoke(D::DISPID_ModemDial, {"ATD123\r"}, &value), S_OK);
    // The 0 only says that the dial was taken on. Its outcome comes later as one ModemMsg, here
    // 10, the code for no usable answer.
    EXPECT_EQ(value.toInt(), 0);
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return modem.count() == 1; }));
    EXPECT_EQ(modem.first().first().toInt(), 10);
}

TEST(Interface, PersistedPropertiesRoundTrip)
{
    CRT74CommCtrl control;
    // Every value set here differs from the default, so a property lost on the way would show up
    // in the copy.
    control.SetAsciiFileName("/data/OCX_reg.txt");
    control.SetTotal(12);
    control.SetTermMessage("Hello");
    control.SetIDTPrevRx(4);
    control.SetWorkOnLine(false);
    control.SetReady(false);
    control.SetBaudRate(4800);
    QVariantMap bag;
    // False writes the properties into the bag and true, further down, loads them from it.
    control.DoPropExchange(bag, false);
    EXPECT_EQ(bag.value("_Version").toInt(), 0x00020000);
    // The key is spelled differently from the getter. Saved bags are found by this spelling, so
    // changing it would lose their value.
    EXPECT_EQ(bag.value("IDT_PrevRx").toInt(), 4);

    CRT74CommCtrl copy;
    copy.DoPropExchange(bag, true);
    EXPECT_EQ(copy.GetAsciiFileName(), "/data/OCX_reg.txt");
    EXPECT_EQ(copy.GetTotal(), 12);
    EXPECT_EQ(copy.GetTermMessage(), "Hello");
    EXPECT_EQ(copy.GetIDTPrevRx(), 4);
    EXPECT_FALSE(copy.GetWorkOnLine());
    EXPECT_FALSE(copy.GetReady());
    EXPECT_EQ(copy.GetBaudRate(), 4800);

    // Brings back the defaults even after a bag was loaded.
    copy.OnResetState();
    EXPECT_EQ(copy.GetAsciiFileName(), "reg.txt");
    EXPECT_EQ(copy.GetBaudRate(), 9600);
    EXPECT_TRUE(copy.GetReady());
}

} // namespace
