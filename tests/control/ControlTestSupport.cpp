#include "tests/control/ControlTestSupport.h"

#include "platform/Profile.h"
#include "tests/support/TestEnvironment.h"

#include <QFile>

void ControlTest::MapPort(int comPort, const TerminalSimulator& terminal)
{
    Profile::WriteString(QStringLiteral("Serial Ports"), QStringLiteral("COM%1").arg(comPort),
                         terminal.SlavePath());
}

QList<QByteArray> ControlTest::Records(int count, int first)
{
    static const char actions[] = "0123456789ABCDEFGZ";
    QList<QByteArray> records;
    for (int i = first; i < first + count; ++i) {
        // The number is added to the card's base, so record 0 has A1B2C300 and record 10 has
        // A1B2C30A.
        const QByteArray card = QByteArray::number(0xA1B2C300 + i, 16).toUpper();
        // Minutes repeat after 60 records, actions after 18 and the last digit after 9; the card
        // keeps records apart.
        records.append(TerminalSimulator::Record(23, 4, 2013, 8, i % 60, actions[i % 18], card,
                                                 char('1' + i % 9)));
    }
    return records;
}

QByteArray ControlTest::FileLines(const QList<QByteArray>& records, const QByteArray& stamp)
{
    QByteArray lines;
    for (qsizetype i = 0; i < records.size(); ++i) {
        lines += records.at(i);
        // The stamp stands once per block, on its last line: records A and B give "A", then "B"
        // with a blank and the stamp.
        if (i + 1 == records.size())
            lines += ' ' + stamp;
        lines += "\r\n";
    }
    if (records.isEmpty())
        lines = ' ' + stamp + "\r\n";
    return lines;
}

QByteArray ControlTest::ReadAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads like an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

::testing::AssertionResult ControlTest::FileHolds(const QString& path, const QByteArray& expected,
                                                  int ms)
{
    if (TestEnvironment::WaitFor([&] { return ReadAll(path) == expected; }, ms))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << path.toStdString() << " holds\n"
                                         << ReadAll(path).toStdString() << "\ninstead of\n"
                                         << expected.toStdString();
}

::testing::AssertionResult ControlTest::ShortenHandshake(QWidget* control, int tries)
{
    if (control && QMetaObject::invokeMethod(control, "SetHandshakeTries", Qt::DirectConnection,
                                             Q_ARG(int, tries), Q_ARG(int, tries)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no control to shorten the handshake of";
}

::testing::AssertionResult ControlTest::ShortenDialPause(QWidget* control, int pauseMs)
{
    // As many rounds as the real dial waits, each shorter.
    constexpr int kDialMs = 120000;
    if (control && QMetaObject::invokeMethod(control, "SetDialTiming", Qt::DirectConnection,
                                             Q_ARG(int, kDialMs / pauseMs), Q_ARG(int, pauseMs)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no control to shorten the dial of";
}
