#include "platform/gui/applicationlook.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>

namespace platform
{

namespace
{

// The pages were laid out for a narrow interface face whose standard size is
// 12 of their points, which are pixels here. Inter has those proportions;
// every window takes it from here, so that they all agree. Where it is not
// installed the desktop's own font stays.
const QString kInterfaceFamily = QStringLiteral("Inter");
constexpr int kInterfacePixelSize = 12;

void useInterfaceFont()
{
    if (!QFontDatabase::families().contains(kInterfaceFamily))
        return;
    QFont font(kInterfaceFamily);
    font.setPixelSize(kInterfacePixelSize);
    QApplication::setFont(font);
}

} // namespace

void useApplicationLook()
{
    // Also the class of every window's name as the desktop sees it.
    QCoreApplication::setApplicationName(QStringLiteral("Folvane"));
    // The desktop matches the window to its menu entry by this name, and shows
    // the icon where the entry is not installed.
    QGuiApplication::setDesktopFileName(QStringLiteral(FOLVANE_APP_ID));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/folvane.svg")));
    useInterfaceFont();
}

} // namespace platform
