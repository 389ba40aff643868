// Lines per second of the log beside the raw cost of writing the same bytes to the same file.
// The count line is rewritten in place, so it must cost about one write of its two blocks (and
// the flush every line gets), whatever the size of the file.

#include "core/log/CF_LogMain.h"
#include "core/log/LogFormat.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Below the rotation limit, as a log can be when it is opened.
QString MakeLog(const QTemporaryDir& dir, qint64 size)
{
    QString path = dir.filePath("Tallyx.log");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    const QByteArray block = LogFormat::ScrambleLine(QByteArray(32, 'x'));
    for (qint64 n = 0; n + block.size() <= size; n += block.size())
        f.write(block);
    return path;
}

void CountLine(benchmark::State& state)
{
    QTemporaryDir dir;
    CF_LogMain log;
    log.m_log.Open(MakeLog(dir, state.range(0)));
    for (auto _ : state)
        log.m_log.RegOk();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CountLine)->UseRealTime()->Arg(0)->Arg(64 << 10)->Arg(480000);

void StatusLine(benchmark::State& state)
{
    QTemporaryDir dir;
    CF_LogMain log;
    log.m_log.Open(MakeLog(dir, state.range(0)));
    // 47 characters: two blocks, like the count line.
    const QString text(42, 's');
    for (auto _ : state)
        log.LogStatus(text);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(StatusLine)->UseRealTime()->Arg(0)->Arg(480000);

// The same 64 bytes written by hand: at one place (as the rewrite does) or appended, with and
// without the flush to disk.
void RawWrite(benchmark::State& state)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(MakeLog(dir, state.range(0)));
    const int fd = ::open(path.constData(), O_RDWR);
    const bool append = state.range(1) != 0;
    const bool sync = state.range(2) != 0;
    const QByteArray line = LogFormat::ScrambleLine(QByteArray(47, 'r'));
    off_t at = ::lseek(fd, 0, SEEK_END);
    for (auto _ : state) {
        benchmark::DoNotOptimize(::pwrite(fd, line.constData(), size_t(line.size()), at));
        if (append)
            at += line.size();
        if (sync)
            ::fdatasync(fd);
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RawWrite)
    ->UseRealTime()
    ->ArgNames({"size", "append", "sync"})
    ->Args({0, 0, 0})
    ->Args({480000, 0, 0})
    ->Args({0, 0, 1})
    ->Args({480000, 0, 1})
    ->Args({0, 1, 1});

} // namespace

BENCHMARK_MAIN();
