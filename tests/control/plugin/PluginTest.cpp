/*
 * Uses the control as a host does, through the built shared library rather than by linking its
 * class. The fixture loads the library and resolves its four exported functions; the tests then
 * cover registration, class factories, unloading and two complete sessions with a simulated
 * terminal. In a session RT74Comm2Loader creates the control, calls go through Invoke by dispatch
 * identifier, and events arrive at slots connected by signal name. Registry entries and the clock
 * are shared by the whole program, so tests that change them put them back at their end.
 */
#include "control/RT74Comm2Interface.h"
#include "control/RT74Comm2Loader.h"
#include "platform/ClassRegistry.h"
#include "platform/Clock.h"
#include "tests/control/ControlTestSupport.h"
#include "tests/support/TestEnvironment.h"
#include "tools/rt74sim/TerminalSimulator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace RT74Comm2Result;
using D = _DRT74Comm2;

QString LibraryPath()
{
    return TestEnvironment::BinDir() + '/' + RT74Comm2Id::LibraryFile;
}

// The cast checks nothing, so Function must match the exported signature exactly. A name the
// library does not export gives a null pointer.
template <typename Function>
Function Export(QLibrary& library, const char* name)
{
    return reinterpret_cast<Function>(library.resolve(name));
}

class PluginTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        library.setFileName(LibraryPath());
        ASSERT_TRUE(library.load()) << library.errorString().toStdString();
        registerServer = Export<qint32 (*)()>(library, "DllRegisterServer");
        unregisterServer = Export<qint32 (*)()>(library, "DllUnregisterServer");
        canUnloadNow = Export<qint32 (*)()>(library, "DllCanUnloadNow");
        getClassObject =
            Export<qint32 (*)(const char*, const char*, void**)>(library, "DllGetClassObject");
        // A fatal failure in SetUp keeps the test body from running, so the tests can call these
        // pointers without checking them.
        ASSERT_TRUE(registerServer && unregisterServer && canUnloadNow && getClassObject);
    }

    QLibrary library;
    qint32 (*registerServer)() = nullptr;
    qint32 (*unregisterServer)() = nullptr;
    qint32 (*canUnloadNow)() = nullptr;
    qint32 (*getClassObject)(const char*, const char*, void**) = nullptr;
};

TEST_F(PluginTest, RegistrationWritesAndRemovesTheClassEntries)
{
    ASSERT_EQ(registerServer(), S_OK);
    const ClassRegistry::Entry control = ClassRegistry::Lookup(RT74Comm2Id::Clsid);
    // Canonical paths are compared because the same library may be reached through a symbolic link
    // or a path with dots in it.
    EXPECT_EQ(QFileInfo(control.library).canonicalFilePath(),
              QFileInfo(LibraryPath()).canonicalFilePath());
    EXPECT_EQ(control.progId, "RT74COMM2.RT74CommCtrl2.1");
    EXPECT_EQ(ClassRegistry::Lookup(RT74Comm2Id::PropPageClsid).progId,
              "RT74COMM.RT74CommPropPage.1");
    EXPECT_EQ(ClassRegistry::Lookup(RT74Comm2Id::LibId).version, "2.0");
    EXPECT_EQ(RT74Comm2Loader::LibraryFor(), control.library);

    ASSERT_EQ(unregisterServer(), S_OK);
    EXPECT_TRUE(ClassRegistry::Lookup(RT74Comm2Id::Clsid).library.isEmpty());
    EXPECT_TRUE(ClassRegistry::Lookup(RT74Comm2Id::LibId).library.isEmpty());
    // Without an entry the library in the program folder serves.
    EXPECT_EQ(QFileInfo(RT74Comm2Loader::LibraryFor()).canonicalFilePath(),
              QFileInfo(LibraryPath()).canonicalFilePath());
}

TEST_F(PluginTest, RegistrationThatCannotBeWrittenReportsTheTypeLibrary)
{
    // The settings folder is a plain file: nothing can be written below it.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The folder has to go before a file can take its name, and its parent must exist for the file
    // to be created.
    QDir(config).removeRecursively();
    QDir().mkpath(QFileInfo(config).absolutePath());
    QFile blocker(config);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(registerServer(), SELFREG_E_TYPELIB);
    // Left in place, the file would keep later tests from writing any settings.
    QFile::remove(config);
}

TEST_F(PluginTest, ClassObjectsByIdentifier)
{
    void* object = nullptr;
    // The class is looked up before anything is handed out, so an unknown identifier leaves the
    // pointer null.
    EXPECT_EQ(
        getClassObject("{00000000-0000-0000-0000-000000000000}", IRT74ClassFactory_iid, &object),
        CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    // Here the class is known but the interface is not, which gives a different error code.
    EXPECT_EQ(getClassObject(RT74Comm2Id::Clsid, "another interface", &object), E_NOINTERFACE);

    ASSERT_EQ(getClassObject(RT74Comm2Id::PropPageClsid, IRT74ClassFactory_iid, &object), S_OK);
    auto* pages = static_cast<IRT74ClassFactory*>(object);
    // Created without a parent, the widget belongs to the caller, and the unique_ptr deletes it.
    std::unique_ptr<QWidget> page(pages->CreateInstance(nullptr));
    EXPECT_EQ(page->objectName(), "100");
    EXPECT_EQ(page->windowTitle(), "General");

    ASSERT_EQ(getClassObject(RT74Comm2Id::Clsid, IRT74ClassFactory_iid, &object), S_OK);
    auto* controls = static_cast<IRT74ClassFactory*>(object);
    // The property page is still alive and both factories have been handed out, yet the library
    // may be unloaded. A living control is what holds it, as the next checks show.
    EXPECT_EQ(canUnloadNow(), S_OK);
    std::unique_ptr<QWidget> control(controls->CreateInstance(nullptr));
    // The cast goes by the interface's identifier string, so it works on an object whose class is
    // known only inside the library.
    EXPECT_NE(qobject_cast<_DRT74Comm2*>(control.get()), nullptr);
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    control.reset();
    EXPECT_EQ(canUnloadNow(), S_OK);
}

// What a host's event sink looks like: slots connected by the signals' names.
class EventSink : public QObject
{
    Q_OBJECT

public slots:
    // The connection is made with SLOT(), which matches the signature as text at run time.
    // Changing the parameter type here compiles, but connect then returns false.
    void OnRxRegs(short recNo) { counts.append(recNo); }
    void OnErrMessage() { ++errors; }

public:
    QList<short> counts;
    int errors = 0;
};

// The host's road: create by class identifier, talk by dispatch identifier, hear the events.
TEST_F(PluginTest, HostReceivesRegistrationsThroughTheLoadedControl)
{
    ASSERT_EQ(registerServer(), S_OK);
    TerminalSimulator terminal;
    ASSERT_TRUE(terminal.IsValid());
    ControlTest::MapPort(3, terminal);
    // The library shares the program's clock.
    Clock::Set(QDateTime(QDate(2013, 4, 23), QTime(8, 0, 5)));
    const QString file = TestEnvironment::NewFolder("regs") + "/OCX_reg.txt";

    // The page is the parent of the control's widget and deletes it, so the test holds a plain
    // pointer and never frees it.
    QWidget page;
    QString error;
    _DRT74Comm2* control = RT74Comm2Loader::Create(&page, &error);
    ASSERT_NE(control, nullptr) << error.toStdString();
    EXPECT_EQ(control->Widget()->parent(), &page);
    EventSink sink;
    ASSERT_TRUE(
        QObject::connect(control->Widget(), RT74Comm2Events::RxRegs, &sink, SLOT(OnRxRegs(short))));
    ASSERT_TRUE(QObject::connect(control->Widget(), RT74Comm2Events::ErrMessage, &sink,
                                 SLOT(OnErrMessage())));

    QVariant value;
    // With no argument Invoke reads the property into value, and with one it sets it. This first
    // read shows the default name, before the test's own file replaces it.
    EXPECT_EQ(control->Invoke(D::DISPID_AsciiFileName, {}, &value), S_OK);
    EXPECT_EQ(value.toString(), "reg.txt");
    EXPECT_EQ(control->Invoke(D::DISPID_AsciiFileName, {file}), S_OK);
    EXPECT_EQ(control->Invoke(58), DISP_E_MEMBERNOTFOUND);
    // Port 2 counts from zero and is the COM3 mapped above. S_OK says just that the call was
    // dispatched; whether the port opened is in value.
    ASSERT_EQ(control->Invoke(D::DISPID_InitTerminal, {short(2), true}, &value), S_OK);
    ASSERT_TRUE(value.toBool());

    const QList<QByteArray> records = ControlTest::Records(2);
    TerminalSimulator::Block block;
    block.records = records;
    terminal.SendBlock(block);
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return !sink.counts.isEmpty(); }, 10000));
    // Both records came in one block, so there is one event carrying the count 2, not two events.
    EXPECT_EQ(sink.counts, QList<short>{2});
    EXPECT_EQ(sink.errors, 0);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(control->Invoke(D::DISPID_CardArr, {short(i)}, &value), S_OK);
        // The card number is the 8 characters after the first 10: 2304308000A1B2C3D41 gives
        // A1B2C3D4. The index passed to CardArr starts at zero.
        EXPECT_EQ(value.toString(), QString::fromLatin1(records.at(i).mid(10, 8)));
    }
    // The stamp is the fixed clock set above, which shows that the library reads the host's clock
    // and not a copy of its own.
    EXPECT_TRUE(ControlTest::FileHolds(file, ControlTest::FileLines(records, "20130423080005")));
    EXPECT_EQ(control->Invoke(D::DISPID_DestroyTerminal), S_OK);
    Clock::Reset();
    ASSERT_EQ(unregisterServer(), S_OK);
}

// Commands through the loaded library: the clock copy takes the host's clock, the status reads
// it back.
TEST_F(PluginTest, HostSetsAndReadsTheTerminalClockThroughTheLoadedControl)
{
    TerminalSimulator terminal;
    ASSERT_TRUE(terminal.IsValid());
    ControlTest::MapPort(3, terminal);
    Clock::Set(QDateTime(QDate(2026, 12, 17), QTime(12, 34, 20)));
    QWidget page;
    QString error;
    // The library is not registered in this test, and the loader can then fall back on the one in
    // the program folder.
    _DRT74Comm2* control = RT74Comm2Loader::Create(&page, &error);
    ASSERT_NE(control, nullptr) << error.toStdString();
    const QString file = TestEnvironment::NewFolder("regs") + "/OCX_reg.txt";
    ASSERT_EQ(control->Invoke(D::DISPID_AsciiFileName, {file}), S_OK);
    QVariant value;
    ASSERT_EQ(control->Invoke(D::DISPID_InitTerminal, {short(2), true}, &value), S_OK);
    ASSERT_TRUE(value.toBool());

    ASSERT_EQ(control->Invoke(D::DISPID_PCTimeCopy, {}, &value), S_OK);
    // Two results are checked for each command: the return value of Invoke for the dispatch, and
    // value for the command itself, where 0 is success.
    EXPECT_EQ(value.toInt(), 0);
    // Has to come before the two reads below, which return what the status brought back.
    ASSERT_EQ(control->Invoke(D::DISPID_GetStatus, {}, &value), S_OK);
    EXPECT_EQ(value.toInt(), 0);
    ASSERT_EQ(control->Invoke(D::DISPID_RTC, {}, &value), S_OK);
    // The text ends at the minute, so the 20 seconds of the set time do not show.
    EXPECT_EQ(value.toString(), "17.12.26 12:34");
    ASSERT_EQ(control->Invoke(D::DISPID_DayOfWeek, {}, &value), S_OK);
    // 17 December 2026 is a Thursday, and days count from Monday as 0, so it is 3.
    // QDate::dayOfWeek would give 4.
    EXPECT_EQ(value.toString(), "3");
    EXPECT_EQ(control->Invoke(D::DISPID_DestroyTerminal), S_OK);
    Clock::Reset();
}

} // namespace

#include "PluginTest.moc"
