/*
 * Hands the trimmed question to the platform's Yes/No dialog and returns its answer.
 */
#include "app/gui/mashelper_dialog.h"

#include "platform/gui/dialogs.h"

namespace MASHelper
{

bool messagedlg(const QString &message)
{
    return platform::dialogs::askYesNo(nullptr, message.trimmed());
}

} // namespace MASHelper
