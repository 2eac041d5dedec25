#pragma once
// What qf says on its standard output (pdf/qfprocess.h gives the lines), said
// straight to the descriptor: nothing said may wait in a buffer when the
// memory limit ends the process.

#include "pdf/qfprocess.h"
#include "platform/result.h"

#include <QByteArray>

namespace qf
{

void say(const QByteArray &line);
// Says the result line of `outcome` and answers its exit status.
int finish(pdf::QfOutcome outcome);
// The line "error <kind> <words>".
QByteArray errorline(const platform::Error &error);

} // namespace qf
