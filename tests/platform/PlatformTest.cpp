#include "platform/Clock.h"
#include "platform/DataHome.h"
#include "platform/HostLookup.h"
#include "platform/MessageBox.h"
#include "platform/NamedMutex.h"
#include "platform/RegisteredMessage.h"
#include "platform/SystemFunctions.h"

#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <tuple>

#include <gtest/gtest.h>

namespace {

TEST(RegisteredMessage, SameNameGivesSameType)
{
    // The type depends on the string alone, so places that share nothing but the name agree on it.
    const QEvent::Type a =
        RegisteredMessage("DB_THREAD_MSG-{E00734EB-BCEA-4520-A5A7-78F697DBFE1C}");
    const QEvent::Type b =
        RegisteredMessage("REG_THREAD_MSG-{E00734EB-BCEA-4520-A5A7-78F697DBFE1C}");
    EXPECT_NE(a, QEvent::None);
    EXPECT_NE(a, b);
    EXPECT_EQ(a, RegisteredMessage("DB_THREAD_MSG-{E00734EB-BCEA-4520-A5A7-78F697DBFE1C}"));
    // Qt keeps the numbers below QEvent::User for its own events.
    EXPECT_GE(int(a), int(QEvent::User));
}

TEST(NamedMutex, SameNameExcludesOtherThreadsAndIsRecursive)
{
    // Two objects on one name must act as one lock, while the third name stays independent.
    NamedMutex first("REG-19E38CD0-F7BE-452c-B619-1DB813210002");
    NamedMutex second("REG-19E38CD0-F7BE-452c-B619-1DB813210002");
    NamedMutex other("other");
    // Locked twice on the same thread: a lock that is not recursive would hang here.
    first.lock();
    first.lock();
    // Both flags start at the opposite of the expected result, so a thread that never ran would
    // fail the test.
    std::atomic<bool> got{true}, gotOther{false};
    QThread* t = QThread::create([&] {
        // The wait has to be bounded: this thread holds the name until t->wait() returns, so a
        // plain lock() here would deadlock.
        got = second.tryLock(50);
        gotOther = other.tryLock(50);
        if (gotOther)
            other.unlock();
    });
    t->start();
    t->wait();
    delete t;
    EXPECT_FALSE(got);
    EXPECT_TRUE(gotOther);
    // One unlock for each of the two locks above.
    first.unlock();
    first.unlock();
    EXPECT_TRUE(second.tryLock(0));
    second.unlock();
}

TEST(Clock, FixedAndRunning)
{
    const QDateTime at(QDate(2013, 4, 23), QTime(8, 0));
    // Without the second argument the clock stands still, so the comparison can be exact.
    Clock::Set(at);
    EXPECT_EQ(Clock::Now(), at);
    // With true the clock runs on from the given time. The five-second ceiling leaves room for a
    // slow machine and still tells this time from the real one.
    Clock::Set(at, true);
    QThread::msleep(20);
    EXPECT_GT(Clock::Now(), at);
    EXPECT_LT(Clock::Now(), at.addSecs(5));
    Clock::Reset();
    // The two times are read one after the other, so a difference of one second is let through.
    EXPECT_LT(qAbs(Clock::Now().secsTo(QDateTime::currentDateTime())), 2);
}

TEST(DataHome, IsCreatedBelowTheDataHome)
{
    const QString path = DataHome::Path();
    // The path ends in a slash, so a file name can be appended directly.
    EXPECT_EQ(path, qEnvironmentVariable("XDG_DATA_HOME") + "/Vantrel/Tallyx/");
    EXPECT_TRUE(QDir(path).exists());
}

TEST(DataHome, FilesAnEarlierVersionLeftOpenToOthersBecomeTheOwnersAlone)
{
    const QString data = TestEnvironment::NewFolder("upgraded-home");
    const QString home = data + "/Vantrel/Tallyx";
    ASSERT_TRUE(QDir().mkpath(home + "/mail"));
    // This file lies outside the home and is reached from it only through a link.
    const QString outside = TestEnvironment::NewFolder("upgraded-outside") + "/shared.txt";
    // Group and other rights go, owner rights stay as they were: old.zip, readable but not
    // writable by its owner, must not gain the write right. The linked file outside keeps
    // everything, so the tightening must not follow links.
    const struct
    {
        QString path;
        QFileDevice::Permissions before;
        QFileDevice::Permissions after;
    } files[] = {
        {home + "/Tallyx.log",
         QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
             QFileDevice::ReadOther,
         QFileDevice::ReadOwner | QFileDevice::WriteOwner},
        {home + "/Buffer2012.db",
         QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
             QFileDevice::WriteGroup,
         QFileDevice::ReadOwner | QFileDevice::WriteOwner},
        {home + "/mail/old.zip", QFileDevice::ReadOwner | QFileDevice::ReadOther,
         QFileDevice::ReadOwner},
        {outside, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther,
         QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther},
    };
    for (const auto& file : files) {
        QFile f(file.path);
        // Opening for writing creates the empty file. The rights are set afterwards, since those
        // of a new file depend on the umask.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        ASSERT_TRUE(QFile::setPermissions(file.path, file.before));
    }
    ASSERT_TRUE(QFile::link(outside, home + "/link.txt"));
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    // The variable points at the prepared home just for the call to Path(), which does the
    // tightening, and is restored before anything is checked.
    qputenv("XDG_DATA_HOME", data.toUtf8());
    const QString path = DataHome::Path();
    qputenv("XDG_DATA_HOME", saved);
    EXPECT_EQ(path, home + '/');
    for (const auto& file : files) {
        SCOPED_TRACE(file.path.toStdString());
        // The mask keeps the owner, group and other digits and drops the 0x0700 one, where Qt
        // reports the rights of the current user. Tallyx.log goes from 0x6044 to 0x6000.
        EXPECT_EQ(QFileInfo(file.path).permissions() & 0x7077, file.after & 0x7077);
    }
    EXPECT_EQ(QFileInfo(home + "/mail").permissions() & 0x0077, 0);
}

TEST(MessageBox, RecorderSeesBoxesFromEveryThread)
{
    MessageBoxRecorder recorder;
    EXPECT_EQ(MessageBox::Show("plain"), MessageBox::IdOk);
    // The last argument is the zero-based index of the default button: 1 in YesNo is No. Left out,
    // it is the first button, so the worker's box below is answered Yes.
    EXPECT_EQ(
        MessageBox::Show("question", MessageBox::Icon::Question, MessageBox::Buttons::YesNo, 1),
        MessageBox::IdNo);
    int fromWorker = 0;
    QThread* t = QThread::create([&] {
        fromWorker =
            MessageBox::Show("worker", MessageBox::Icon::Error, MessageBox::Buttons::YesNo);
    });
    t->start();
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return t->isFinished(); }));
    delete t;
    EXPECT_EQ(fromWorker, MessageBox::IdYes);
    MessageBox::Request posted;
    posted.text = "posted";
    MessageBox::Post(posted);
    // Post gives no answer and may return before its box is shown, so the fourth text is awaited
    // before the order is compared.
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return recorder.Texts().size() == 4; }));
    EXPECT_EQ(recorder.Texts(), QStringList({"plain", "question", "worker", "posted"}));
    EXPECT_EQ(recorder.Boxes()[2].icon, MessageBox::Icon::Error);
}

// A box opened under a wait cursor is answered with the arrow; the wait cursor comes back after.
TEST(MessageBox, ABoxShowsTheArrowOverAWaitCursor)
{
    QList<int> shapes;
    // The handler runs at the moment a box would be on screen, so it sees the cursor the user
    // would see; -1 stands for no override cursor.
    MessageBox::SetHandler([&](const MessageBox::Request&) {
        const QCursor* cursor = QApplication::overrideCursor();
        shapes << (cursor ? int(cursor->shape()) : -1);
        return int(MessageBox::IdOk);
    });
    MessageBox::Show("no wait");
    QApplication::setOverrideCursor(Qt::WaitCursor);
    MessageBox::Show("ERROR: the port cannot be opened");
    // Read before the restore below, to show that the box took away only its own cursor.
    const QCursor* after = QApplication::overrideCursor();
    const int afterShape = after ? int(after->shape()) : -1;
    QApplication::restoreOverrideCursor();
    MessageBox::SetHandler({});
    EXPECT_EQ(shapes, QList<int>({-1, int(Qt::ArrowCursor)}));
    EXPECT_EQ(afterShape, int(Qt::WaitCursor));
    // Override cursors form a stack. A single restore empties it only if Show removed as many as
    // it added.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// A box runs an event loop until it is answered; repeats posted meanwhile must not open inside it.
TEST(MessageBox, APostedBoxStillWaitingOrShowingIsNotPostedAgain)
{
    MessageBox::Request error;
    error.text = "OCX ERROR !\nThe disk is full.";
    error.icon = MessageBox::Icon::Error;
    // Same text, different icon: this must count as another box, not as a repeat.
    MessageBox::Request other = error;
    other.icon = MessageBox::Icon::Warning;

    QStringList shown;
    int depth = 0, deepest = 0;
    MessageBox::SetHandler([&](const MessageBox::Request& r) {
        shown << r.text + (r.icon == MessageBox::Icon::Error ? " (error)" : " (warning)");
        // Counts handlers running inside one another; deepest keeps the highest count.
        deepest = std::max(deepest, ++depth);
        if (shown.size() == 1) {
            // While the first box shows, the same error comes again and again.
            for (int i = 0; i < 3; ++i) {
                MessageBox::Post(error);
                // Gives a repeat the chance to open inside the first box, which it must not take.
                QCoreApplication::processEvents();
            }
            MessageBox::Post(other);
            QCoreApplication::processEvents();
        }
        --depth;
        return MessageBox::IdOk;
    });
    // Both are posted before any event is handled, so they give one box.
    MessageBox::Post(error);
    MessageBox::Post(error);
    QCoreApplication::processEvents();
    // Answered: the next one shows again.
    MessageBox::Post(error);
    QCoreApplication::processEvents();
    // The handler refers to locals of this test and must not outlive them.
    MessageBox::SetHandler({});

    const QString text = error.text;
    // Seven posts give three boxes: the first error, the warning opened while it shows, and the
    // error posted after the answer.
    EXPECT_EQ(shown.join('|').toStdString(),
              QStringList({text + " (error)", text + " (warning)", text + " (error)"})
                  .join('|')
                  .toStdString());
    // Two, because the warning is no repeat and may open inside the first box.
    EXPECT_EQ(deepest, 2);
}

// Boxes raised under a hold run no event loop there: they come in order, repeats too, once the
// last hold ends, and a box held while they are shown comes after them, never over them.
TEST(MessageBox, HeldBoxesComeInOrderOnceTheLastHoldEndsAndNeverOverEachOther)
{
    QStringList shown;
    int depth = 0, deepest = 0;
    MessageBox::SetHandler([&](const MessageBox::Request& r) {
        shown << r.text;
        deepest = std::max(deepest, ++depth);
        if (r.text == "first") {
            // A pass run in the box's events holds its own box.
            const MessageBox::Hold inner;
            EXPECT_EQ(MessageBox::Show("from the box"), MessageBox::IdOk);
        }
        --depth;
        return r.buttons == MessageBox::Buttons::YesNo ? int(MessageBox::IdNo)
                                                       : int(MessageBox::IdOk);
    });
    {
        const MessageBox::Hold outer;
        // A held box with just an OK button returns IdOk at once, before anyone has seen it.
        EXPECT_EQ(MessageBox::Show("first", MessageBox::Icon::Error), MessageBox::IdOk);
        // The step joins the same queue as the boxes, so it runs between "first" and "second".
        MessageBox::AfterHeld([&] { shown << "step"; });
        {
            // The end of this inner hold must release nothing, as the check on shown below
            // confirms.
            const MessageBox::Hold nested;
            MessageBox::Show("second");
            MessageBox::Show("second");
        }
        // The answer decides what the caller does: it comes at once.
        EXPECT_EQ(MessageBox::Show("ask", MessageBox::Icon::Question, MessageBox::Buttons::YesNo),
                  MessageBox::IdNo);
        EXPECT_EQ(shown, QStringList({"ask"}));
    }
    // With no hold left, the step runs inside the call.
    MessageBox::AfterHeld([&] { shown << "at once"; });
    MessageBox::SetHandler({});
    // Nothing here handles events, so the queue is emptied as outer is destroyed. "from the box"
    // is raised while "first" shows, yet comes after both "second" boxes, which were queued before
    // it.
    EXPECT_EQ(shown,
              QStringList({"ask", "first", "step", "second", "second", "from the box", "at once"}));
    EXPECT_EQ(deepest, 1);
}

TEST(MessageBox, UnattendedAnswersWithTheDefault)
{
    // No handler is set here: the variable alone makes Show answer with the default button, index
    // 2 (Cancel) in the first call and the first button (OK) in the second.
    qputenv("TALLYX_UNATTENDED", "1");
    EXPECT_EQ(
        MessageBox::Show("q", MessageBox::Icon::Question, MessageBox::Buttons::YesNoCancel, 2),
        MessageBox::IdCancel);
    EXPECT_EQ(MessageBox::Show("q", MessageBox::Icon::Question, MessageBox::Buttons::OkCancel),
              MessageBox::IdOk);
    qunsetenv("TALLYX_UNATTENDED");
}

TEST(SystemFunctions, IsValidIP)
{
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.1", true}, {"255.255.255.255", true}, {"256.1.1.1", false},
        {"1.2.3", false},    {"1.2.3.4abc", true},      {"", false},
        {"a.b.c.d", false},  {"1.2.3.256", false},      {"10.0.0.1:80", true},
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(IsValidIP(text), valid) << text;
}

TEST(SystemFunctions, HostNames)
{
    EXPECT_FALSE(LocalHostName().isEmpty());
    // The loopback address gives this machine's own name, in upper case.
    EXPECT_EQ(HostNameFromIP("127.0.0.1"), LocalHostName().toUpper());
    EXPECT_TRUE(HostNameFromIP("1.2.3").isEmpty());
    EXPECT_FALSE(GetSystemErrorText(ENOENT).isEmpty());
    // Error number 0 means no error and has no text.
    EXPECT_TRUE(GetSystemErrorText(0).isEmpty());
}

TEST(HostLookup, NameHasAddressOnlyWhenItResolvesForwardToIt)
{
    EXPECT_TRUE(AddressesFromHostName("localhost").contains("127.0.0.1"));
    EXPECT_EQ(AddressesFromHostName("127.0.0.1"), QStringList({"127.0.0.1"}));
    EXPECT_TRUE(AddressesFromHostName("").isEmpty());
    // A name that resolves is not enough, the given address must be among its results: localhost
    // fails for 10.1.1.1. Case is ignored, and the machine's own name counts as loopback, matching
    // what HostNameFromIP returns for 127.0.0.1. Names under .invalid are reserved and never
    // resolve.
    const std::tuple<QString, const char*, bool> cases[] = {
        {"localhost", "127.0.0.1", true}, {"LOCALHOST", "127.0.0.1", true},
        {"localhost", "10.1.1.1", false}, {LocalHostName().toUpper(), "127.0.0.1", true},
        {"", "127.0.0.1", false},         {"no-such-host.invalid", "127.0.0.1", false},
    };
    for (const auto& [name, address, has] : cases)
        EXPECT_EQ(HostNameHasAddress(name, address), has) << qPrintable(name) << " " << address;
}

} // namespace
