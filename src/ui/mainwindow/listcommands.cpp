// The toolbar's list commands: Load Files, Load Folders, Clear List and Stop,
// each for the list of the page in front.

#include "ui/mainwindow/mainwindow.h"

#include "bates/gui/batesscreen.h"
#include "convert/gui/conversionscreen.h"
#include "optimizer/gui/optimizerscreen.h"
#include "rename/gui/renamescreen.h"
#include "ui/shared/controlaccess.h"
#include "ui/shared/pagegeometry.h"

#include <QCursor>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <memory>

namespace
{

using pagegeometry::kBatesPage;
using pagegeometry::kOptimizerPage;
using pagegeometry::kRenamingPage;

const QString kAllSupportedTypes = QStringLiteral("Include All Supported File Types");
constexpr const char *kFolderTypes[] = {"Include All Supported File Types", "Include Only TIFF Documents",
                                        "Include Only PDF Documents", "Include Only JPEG Images",
                                        "Include Only PNG Images"};

} // namespace

void mainWindow::NSToolbarLoadFiles_Action()
{
    if (isrunning())
        return;
    switch (pageInFront()) {
    case kOptimizerPage:
        loadfiles1();
        break;
    case kRenamingPage:
        loadfiles2();
        break;
    case kBatesPage:
        batesloadfiles();
        break;
    default:
        loadfiles();
        break;
    }
}

void mainWindow::NSToolbarLoadFolders_Action()
{
    if (isrunning())
        return;
    switch (pageInFront()) {
    case kOptimizerPage:
        loadfolders1();
        break;
    case kRenamingPage:
        loadfolders2();
        break;
    case kBatesPage:
        batesloadfolders();
        break;
    default:
        chooseFolderType();
        break;
    }
}

void mainWindow::chooseFolderType()
{
    // The filter menu pops up without a modal wait; the folder load follows
    // once the menu has closed, with the chosen row, or with every supported
    // type when the menu was dismissed.
    loadfoldertype = kAllSupportedTypes;
    auto *menu = new QMenu(this);
    menu->setObjectName("loadfoldertypemenu");
    for (const char *row : kFolderTypes)
        menu->addAction(QString::fromLatin1(row));
    m_folderTypeMenu = menu;

    auto chosen = std::make_shared<QString>();
    auto done = std::make_shared<bool>(false);
    QPointer<QMenu> guard(menu);
    auto finish = [this, chosen, done, guard] {
        if (*done)
            return;
        *done = true;
        if (guard) {
            guard->hide();
            guard->deleteLater();
        }
        m_folderTypeMenu = nullptr;
        loadfoldertype = chosen->isEmpty() ? kAllSupportedTypes : *chosen;
        loadfolders();
    };
    // A click hides the menu before the action fires: both paths finish from
    // the event loop, by which time the choice is known.
    connect(menu, &QMenu::triggered, this, [chosen, finish, this](QAction *action) {
        *chosen = action->text();
        QTimer::singleShot(0, this, finish);
    });
    connect(menu, &QMenu::aboutToHide, this, [finish, this] { QTimer::singleShot(0, this, finish); });
    menu->popup(QCursor::pos());
}

void mainWindow::NSToolbarClearList_Action()
{
    if (isrunning())
        return;
    switch (pageInFront()) {
    case kOptimizerPage:
        ClearList();
        renameScreen->isdirty = false;
        break;
    case kRenamingPage:
        renameScreen->clearList();
        docount();
        renameScreen->isdirty = false;
        break;
    case kBatesPage:
        batesScreen->clearList();
        updateCount();
        renameScreen->isdirty = false;
        break;
    default:
        conversionScreen->clearList();
        break;
    }
}

void mainWindow::NSToolbarStop_Action()
{
    if (pageInFront() == kOptimizerPage)
        optimizerScreen->optimizerRun.requestStop();
    conversionScreen->conversionRun.requestStop();
}
