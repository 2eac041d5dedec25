#pragma once
// The automator's loop as the window's Start runs it (300 dpi and LZW unless
// others are given, the application's TIFF writer, the loop's own timing) on
// a thread of its own,
// for the benchmarks that drop files into its hot folder. The loop is stopped
// and waited for when the value goes.

#include "automator/hotfolderloop.h"
#include "automator/tiffoutput.h"
#include "automator/wakeup.h"

#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

namespace benchsupport
{

struct HotFolderRun {
    std::atomic<bool> stop{false};
    automator::Wakeup wakeup;
    std::unique_ptr<automator::HotFolderLoop> loop;
    std::unique_ptr<QThread> thread;

    HotFolderRun(
        const QString &hot, const QString &save, const QString &compression = QStringLiteral("LZW"),
        const QString &dpi = QStringLiteral("300"),
        std::function<void(const QString &)> report = [](const QString &) {})
    {
        AutomatorOptions options;
        options.adpi = dpi;
        options.atiffcompression = compression;
        options.ahotfolder = hot;
        options.asavein = save;
        loop = std::make_unique<automator::HotFolderLoop>(options, automator::applicationTiffWriter(),
                                                          std::move(report), stop, wakeup,
                                                          automator::LoopTiming{});
        thread.reset(QThread::create([this] { loop->run(); }));
        thread->start();
    }
    ~HotFolderRun()
    {
        stop = true;
        wakeup.wake();
        thread->wait();
    }
};

} // namespace benchsupport
