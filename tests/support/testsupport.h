#pragma once
// Helpers shared by the tests: fixture paths and the independent checkers.

#include "platform/process.h"

#include <QString>
#include <QStringList>

namespace testsupport {

// A committed fixture under tests/fixtures/.
QString fixture(const QString &name);

// Runs a checker program found on PATH (qpdf, pdfinfo, tiffinfo, exiftool ...).
platform::ProcessResult runTool(const QString &name, const QStringList &arguments,
                                const QByteArray &standardInput = {});

} // namespace testsupport
