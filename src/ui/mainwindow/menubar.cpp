/*
 * Builds the application's menu bar and routes its editing commands and Quit. instance() creates
 * the bar on demand: the constructor fills the three menus, then the binder stored by
 * setItemBinder() runs on the finished bar. Editing commands look up the focused widget at the
 * moment they are triggered, so the bar keeps no reference to a text control. Object names tie the
 * parts together: the strings given while building are the keys that item() uses later, also when
 * the Edit items are enabled and disabled around the menu's opening.
 */
#include "ui/mainwindow/menubar.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

namespace
{

// Makes the action a child of `menu` and names it, which is what lets item() find it later.
// Without a shortcut argument the empty key sequence leaves the item reachable through the menu
// only.
QAction *addItem(QMenu *menu, const char *name, const QString &caption, const QKeySequence &shortcut = {})
{
    auto *action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(shortcut);
    return action;
}

void addNamedSeparator(QMenu *menu, const char *name)
{
    menu->addSeparator()->setObjectName(QString::fromLatin1(name));
}

// What the focused control can do with the standard editing commands.
struct EditTarget {
    // At most one of these is set, because the three classes do not derive from one another. All
    // stay null when nothing has the focus or another kind of widget has it, as qobject_cast
    // passes null through.
    QLineEdit *field = nullptr;
    QPlainTextEdit *plain = nullptr;
    QTextEdit *rich = nullptr;

    static EditTarget focused()
    {
        QWidget *focus = QApplication::focusWidget();
        return {qobject_cast<QLineEdit *>(focus), qobject_cast<QPlainTextEdit *>(focus),
                qobject_cast<QTextEdit *>(focus)};
    }
    bool exists() const { return field || plain || rich; }
    bool readOnly() const
    {
        // No target counts as read-only, so a caller that asks only this question still refuses to
        // edit.
        return field ? field->isReadOnly() : plain ? plain->isReadOnly() : rich ? rich->isReadOnly() : true;
    }
    bool hasSelection() const
    {
        return field   ? field->hasSelectedText()
               : plain ? plain->textCursor().hasSelection()
               : rich  ? rich->textCursor().hasSelection()
                       : false;
    }
    bool canUndo() const
    {
        // A line edit keeps its own undo history, while the two multi-line controls keep theirs in
        // the document.
        return field   ? field->isUndoAvailable()
               : plain ? plain->document()->isUndoAvailable()
               : rich  ? rich->document()->isUndoAvailable()
                       : false;
    }
    void deleteSelection() const
    {
        // With nothing selected, del() would remove the character after the cursor, whereas
        // removeSelectedText() does nothing. refreshEditItems() therefore offers Delete only when
        // a writable target has a selection.
        if (field)
            field->del();
        else if (plain)
            plain->textCursor().removeSelectedText();
        else if (rich)
            rich->textCursor().removeSelectedText();
    }
};

// The standard editing commands go to the focused control, which has slots of
// the same names.
void editCommand(const char *slot)
{
    // The slot is found by its name at run time, so the check limits the call to the three control
    // types that have undo, cut, copy, paste and selectAll.
    if (EditTarget::focused().exists())
        QMetaObject::invokeMethod(QApplication::focusWidget(), slot);
}

// Holding the binder in a function-local static constructs it on first use, so it exists whenever
// setItemBinder() or instance() runs.
std::function<void(MainMenuBar *)> &itemBinder()
{
    static std::function<void(MainMenuBar *)> binder;
    return binder;
}

} // namespace

MainMenuBar *MainMenuBar::instance()
{
    // The QPointer turns null when the bar is deleted, for example together with a parent window,
    // and the next call then builds and binds a new one.
    static QPointer<MainMenuBar> shared;
    if (!shared) {
        // Stored before the binder runs, so a binder that itself calls instance() gets this bar
        // instead of starting a second one.
        shared = new MainMenuBar();
        if (itemBinder())
            itemBinder()(shared);
    }
    return shared;
}

void MainMenuBar::setItemBinder(std::function<void(MainMenuBar *)> binder)
{
    // Takes effect for bars made afterwards; a bar that already exists is not bound again.
    itemBinder() = std::move(binder);
}

MainMenuBar::MainMenuBar() : QMenuBar(nullptr)
{
    setObjectName("MainMenuBar");
    buildFileMenu();
    buildEditMenu();
    buildHelpMenu();
}

QAction *MainMenuBar::item(const QString &name) const
{
    // The search is recursive, which it must be: actions are children of their menus, and the
    // menus are children of the bar. An unknown name gives null.
    return findChild<QAction *>(name);
}

void MainMenuBar::buildFileMenu()
{
    QMenu *menu = addMenu("&File");
    menu->setObjectName("FileMenu");
    addItem(menu, "FileLoadSettingsProfile", "Load Settings Profile")
        ->setIcon(QIcon(":/images/loadsettings.svg"));
    addItem(menu, "FileSaveSettingsProfile", "Save Settings Profile")
        ->setIcon(QIcon(":/images/savesettings.svg"));
    QAction *quit = addItem(menu, "FileQuit", "&Quit", QKeySequence("Ctrl+Q"));
    // On macOS the role moves the item into the application menu.
    quit->setMenuRole(QAction::QuitRole);
    // Quitting closes the windows; the main window asks first.
    connect(quit, &QAction::triggered, qApp, &QApplication::closeAllWindows);
}

void MainMenuBar::buildEditMenu()
{
    QMenu *menu = addMenu("&Edit");
    menu->setObjectName("EditMenu");
    connect(addItem(menu, "EditUndo", "&Undo", QKeySequence("Ctrl+Z")), &QAction::triggered, this,
            [] { editCommand("undo"); });
    addNamedSeparator(menu, "EditSeparator1");
    connect(addItem(menu, "EditCut", "Cu&t", QKeySequence("Ctrl+X")), &QAction::triggered, this,
            [] { editCommand("cut"); });
    connect(addItem(menu, "EditCopy", "&Copy", QKeySequence("Ctrl+C")), &QAction::triggered, this,
            [] { editCommand("copy"); });
    connect(addItem(menu, "EditPaste", "&Paste", QKeySequence("Ctrl+V")), &QAction::triggered, this,
            [] { editCommand("paste"); });
    // Goes through deleteSelection() because the three controls share no slot for deleting.
    connect(addItem(menu, "EditClear", "&Delete"), &QAction::triggered, this,
            [] { EditTarget::focused().deleteSelection(); });
    addNamedSeparator(menu, "EditSeparator2");
    connect(addItem(menu, "EditSelectAll", "Select &All", QKeySequence("Ctrl+A")), &QAction::triggered, this,
            [] { editCommand("selectAll"); });
    // The items show what the focused control can do while the menu is open;
    // afterwards all are enabled again so that their shortcuts stay live.
    connect(menu, &QMenu::aboutToShow, this, &MainMenuBar::refreshEditItems);
    connect(menu, &QMenu::aboutToHide, this, &MainMenuBar::enableEditItems);
}

void MainMenuBar::buildHelpMenu()
{
    QMenu *menu = addMenu("Help");
    menu->setObjectName("HelpMenu");
    addItem(menu, "FileAbout", "About Folvane")->setMenuRole(QAction::AboutRole);
    addItem(menu, "HelpFolvaneHelp", "Folvane Help");
    addNamedSeparator(menu, "UntitledSeparator");
    addItem(menu, "Checkforupdatesitem", "Check for Updates");
}

// A read-only text area with selected text, for instance, leaves Copy and Select All enabled and
// disables the other four. Paste depends on the target alone, not on what the clipboard holds.
void MainMenuBar::refreshEditItems()
{
    const EditTarget target = EditTarget::focused();
    const bool writable = target.exists() && !target.readOnly();
    item("EditUndo")->setEnabled(writable && target.canUndo());
    item("EditCut")->setEnabled(writable && target.hasSelection());
    item("EditCopy")->setEnabled(target.hasSelection());
    item("EditPaste")->setEnabled(writable);
    item("EditClear")->setEnabled(writable && target.hasSelection());
    item("EditSelectAll")->setEnabled(target.exists());
}

void MainMenuBar::enableEditItems()
{
    // Each name must match one given in buildEditMenu(), because the result of item() is used
    // without a null check.
    for (const char *name : {"EditUndo", "EditCut", "EditCopy", "EditPaste", "EditClear", "EditSelectAll"})
        item(QString::fromLatin1(name))->setEnabled(true);
}
