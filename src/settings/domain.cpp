#include "settings/domain.h"

#include "platform/apppaths.h"

namespace settings
{

QString bundleId()
{
    return QStringLiteral("com.brindlecote.folvane");
}

QString preferencesPath()
{
    return platform::preferencesFile(bundleId());
}

QString secretService()
{
    return bundleId();
}

} // namespace settings
