/*
 * Both names come from the same bundle identifier, asked for afresh on each call; nothing is
 * cached here.
 */
#include "settings/domain.h"

#include "app/mashelper.h"
#include "platform/apppaths.h"

namespace settings
{

QString preferencesPath()
{
    return platform::preferencesFile(MASHelper::getbundleid());
}

QString secretService()
{
    return MASHelper::getbundleid();
}

} // namespace settings
