#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>

#if defined(__SANITIZE_THREAD__)
#include <dlfcn.h>
#include <sched.h>

#include <cstdarg>

// Qt starts a process with clone(CLONE_VM | CLONE_VFORK): until it execs, the child runs
// ThreadSanitizer's interceptors on the parent thread's own state, and TSan loses the parent's
// locks from then on. Under TSan the child gets a copy of the memory instead; the parent still
// waits for the exec.
extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...)
{
    va_list rest;
    va_start(rest, arg);
    void* const parentTid = va_arg(rest, void*);
    void* const tls = va_arg(rest, void*);
    void* const childTid = va_arg(rest, void*);
    va_end(rest);
    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    static const auto next = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    if ((flags & CLONE_VM) && (flags & CLONE_VFORK) && !(flags & CLONE_THREAD))
        flags &= ~CLONE_VM;
    return next(fn, stack, flags, arg, parentTid, tls, childTid);
}
#endif

namespace {

// Settings, data home and runtime folder below `home`.
void UseHome(const QString& home)
{
    TestEnvironment::UsePrivateHome(home);
    Profile::SetPath(QString());
}

// Every test gets its own settings, data home and runtime folder, so that it passes alone, with
// the rest of its executable, and in any order.
class FreshHome : public ::testing::EmptyTestEventListener
{
public:
    explicit FreshHome(const QString& root) : m_root(root) {}

    void OnTestStart(const ::testing::TestInfo&) override
    {
        UseHome(QStringLiteral("%1/test-%2").arg(m_root).arg(++m_serial));
        MessageBox::SetHandler({});
    }

    void OnTestEnd(const ::testing::TestInfo&) override
    {
        // A test that ran the program's exit inside a nested loop leaves the quit flag set, and
        // every later event loop (a dialog's, a wait) would return at once. A run of the main
        // loop clears it.
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }

private:
    QString m_root;
    int m_serial = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir root;
    if (!root.isValid())
        return 2;
    UseHome(root.path() + "/process");

    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshHome(root.path()));
    return RUN_ALL_TESTS();
}
