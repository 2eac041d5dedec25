/*
 * Turns the option controls into profile entries and entries back into control values, with the
 * file dialogs and messages around both. Saving goes from the chosen path through collect, which
 * asks profileValue for the rows, to profile::write and the file write. Loading reads a
 * size-limited file, parses it completely, and only then passes the entries to a Loader, which
 * sets plain values at once but holds the version, passwords and colour components until finish.
 * Values that do not fit are gathered by key on the way and returned as a list for one message.
 */
#include "settings/gui/profilecommands.h"

#include "platform/apppaths.h"
#include "platform/gui/dialogs.h"
#include "platform/publisher.h"
#include "platform/textnumber.h"
#include "settings/profiletable.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QWidget>
#include <algorithm>

namespace settings
{

namespace
{

using L = QLatin1StringView;

const QString kFilter = QStringLiteral("QLB (*.qlb)");
// Without a dot, because QFileInfo::suffix gives the suffix without one.
const QString kSuffix = QStringLiteral("qlb");

QWidget *dialogParent(QWidget *root)
{
    return root ? root->window() : nullptr;
}

QString startFolder(const QString &thefolder)
{
    return thefolder.isEmpty() ? platform::documentsFolder() : thefolder;
}

QString versionText()
{
    // The entry should not be blank: a loader that finds a blank version takes the passwords of
    // the file as plain text instead of Base64.
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral(FOLVANE_VERSION) : version;
}

// The value an entry is written with, nullopt when its control is missing.
std::optional<QString> profileValue(const ControlAccess &controls, const ProfileRow &row)
{
    if (row.rule == ProfileRule::Version)
        return versionText();
    // The default passwords stay on this machine.
    if (row.rule == ProfileRule::Password)
        return QString();
    // The binding gives the key table's row for this entry, so kind, control and slider are
    // described in one place for preferences and profiles.
    const KeyRow *key = profileBinding(row);
    if (!key)
        return std::nullopt;
    switch (key->kind) {
    case Kind::Popup:
        if (const auto r = controls.row(key->control))
            return decimal(*r);
        return std::nullopt;
    case Kind::CheckBox:
        if (const auto on = controls.checked(key->control))
            return *on ? QStringLiteral("true") : QStringLiteral("false");
        return std::nullopt;
    case Kind::Text:
        return controls.text(key->control);
    case Kind::SliderPair:
        if (const auto value = controls.sliderValue(key->slider))
            return decimal(*value);
        return std::nullopt;
    case Kind::ColourComponent:
        if (const auto color = controls.swatch(key->control)) {
            // Component 0 is red, 1 green and 2 blue; for the colour (255, 128, 0), component 1 is
            // written as "128".
            const int parts[3] = {color->red(), color->green(), color->blue()};
            return decimal(parts[key->component]);
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// An empty path is accepted and clears the field. Otherwise the folder must exist on this machine
// and be writable, which a profile from another computer often cannot meet. A relative path is
// refused because it would depend on the current directory.
bool usableFolder(const QString &path)
{
    if (path.isEmpty())
        return true; // no folder chosen
    const QFileInfo info(path);
    return info.isAbsolute() && info.isDir() && info.isWritable();
}

// The state of one load while its entries are applied.
class Loader
{
public:
    Loader(QWidget *root) : m_controls(root) {}

    // Sets one entry's control, or keeps the value for finish when it depends on other entries. A
    // key the profile table does not know is passed over without being reported.
    void apply(const profile::Entry &entry)
    {
        const ProfileRow *row = findProfileKey(entry.key);
        if (!row)
            return;
        switch (row->rule) {
        case ProfileRule::Version:
            m_version = entry.value;
            return;
        case ProfileRule::Ignored:
            return;
        // Only kept here: whether the text is Base64 depends on the version, and its entry may
        // still follow.
        case ProfileRule::Password:
            (row->key == L("pdfuserpassword") ? m_user : m_master) = entry.value;
            return;
        default:
            break;
        }
        const KeyRow *key = profileBinding(*row);
        if (!key)
            return;
        QString value = entry.value;
        // Blank handling comes before the checks, so a substituted value is checked like one from
        // the file. Under the Folder rule a blank value goes on unchanged: an empty one clears the
        // field, while two spaces fail as a relative path.
        if (isBlank(value)) {
            if (row->rule == ProfileRule::BlankKeeps)
                return;
            if (row->rule == ProfileRule::BlankGives)
                value = QString(row->blank);
        }
        // A refused value leaves the control as it was. The slash test keeps a name pattern from
        // leading into another folder.
        if ((row->rule == ProfileRule::Folder && !usableFolder(value)) ||
            (row->rule == ProfileRule::NamePattern && value.contains(u'/'))) {
            refuse(row->key);
            return;
        }
        setControl(*row, *key, value);
    }

    // Everything after the values: passwords, colours, the message, repairs.
    QStringList finish(const OptionHelpers &helpers, const std::function<void()> &beforeRepairs)
    {
        if (helpers.checkcolorformat)
            helpers.checkcolorformat();
        applyPassword(L("pdfmasterpassword"), m_master);
        applyPassword(L("pdfuserpassword"), m_user);
        // Set only now, since each swatch needs three separate entries that may come in any order.
        m_controls.setSwatch(L("textcaptioncolor"), colour(0));
        m_controls.setSwatch(L("batescolor"), colour(1));
        // Runs when all values of the file are in the controls but the repairs have not yet
        // changed them.
        if (beforeRepairs)
            beforeRepairs();
        applyRepairs(m_controls, profileRepairsAfter(), helpers);
        return m_refused;
    }

private:
    void setControl(const ProfileRow &row, const KeyRow &key, const QString &value)
    {
        switch (key.kind) {
        case Kind::Popup:
            // Only a row outside the popup's range is reported; any other result passes silently.
            if (m_controls.setRow(key.control, platform::leadingInt(value)) == ControlAccess::Set::OutOfRange)
                refuse(row.key);
            return;
        case Kind::CheckBox:
            // Anything but "true", in whatever case, unticks the box: "TRUE" ticks it, "1" does
            // not.
            m_controls.setChecked(key.control, value.compare(u"true", Qt::CaseInsensitive) == 0);
            return;
        case Kind::Text:
            m_controls.setText(key.control, value);
            return;
        case Kind::SliderPair:
            setPair(row, key, value);
            return;
        case Kind::ColourComponent: {
            const int number = platform::leadingInt(value);
            const int component = std::clamp(number, 0, 255);
            // A changed number means it was out of range: 300 becomes 255 and the key is reported,
            // while 255 itself passes.
            if (component != number)
                refuse(row.key);
            const int which = key.control == L("batescolor") ? 1 : 0;
            m_components[which][key.component] = component;
            return;
        }
        }
    }

    // The slider takes the number and the field the text, in the row's order;
    // a number outside the slider's range is brought into it, in both.
    void setPair(const ProfileRow &row, const KeyRow &key, const QString &value)
    {
        const auto range = m_controls.sliderRange(key.slider);
        int number = platform::leadingInt(value);
        QString text = value;
        // With a range of 0 to 100, "150" gives slider 100 and text "100", and the key is
        // reported. A number within the range leaves the text exactly as the file has it. Without
        // a range the number is used unchecked.
        if (range && (number < range->first || number > range->second)) {
            number = std::clamp(number, range->first, range->second);
            text = decimal(number);
            refuse(row.key);
        }
        if (row.rule == ProfileRule::SliderFirst) {
            m_controls.setSlider(key.slider, number);
            m_controls.setText(key.control, text);
        } else {
            m_controls.setText(key.control, text);
            m_controls.setSlider(key.slider, number);
        }
    }

    // Only a password the file holds is applied; with a version it is Base64.
    // An empty one is none: profiles are written without passwords, and
    // loading one keeps the passwords that are set.
    void applyPassword(QLatin1StringView field, const std::optional<QString> &stored)
    {
        if (!stored || stored->isEmpty())
            return;
        // A blank or absent version marks the password as plain text, so it is set as it stands.
        // With a version, "YWJj" is decoded to "abc" first.
        if (isBlank(m_version)) {
            m_controls.setText(field, *stored);
            return;
        }
        const auto decoded = profile::decodeBase64Text(*stored);
        if (!decoded) {
            // Text that is not valid Base64 leaves the current password in place and is reported
            // under the field's name.
            refuse(field);
            return;
        }
        if (!decoded->isEmpty())
            m_controls.setText(field, *decoded);
    }

    QColor colour(int which) const
    {
        return QColor(m_components[which][0], m_components[which][1], m_components[which][2]);
    }

    // Keeps each key once, in the order of first refusal, so a key that turns up twice in the
    // entries is named once in the message.
    void refuse(QLatin1StringView key)
    {
        const QString name(key);
        if (!m_refused.contains(name))
            m_refused.append(name);
    }

    ControlAccess m_controls;
    QString m_version;
    // Unset means the file had no such entry; applyPassword treats that like an empty one and
    // changes nothing.
    std::optional<QString> m_user;
    std::optional<QString> m_master;
    // First index 0 is the caption colour and 1 the Bates colour, second index red, green, blue. A
    // component the entries do not give stays 0.
    int m_components[2][3] = {{0, 0, 0}, {0, 0, 0}};
    QStringList m_refused;
};

// Reads at most one byte more than a profile may hold; nullopt with a reason on failure.
std::optional<QByteArray> readProfileFile(const QString &path, QString &reason)
{
    const QFileInfo info(path);
    if (!info.isFile()) {
        reason = QStringLiteral("It is not a file.");
        return std::nullopt;
    }
    // Turns an oversized file away before it is opened; the size may still change before the read
    // below.
    if (info.size() > profile::maxFileBytes) {
        reason = QStringLiteral("The file is larger than a settings profile can be.");
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reason = QStringLiteral("It cannot be read.");
        return std::nullopt;
    }
    // The extra byte tells a file that just fits from one that is too large, since a read cut off
    // at the limit would look complete. It also bounds the memory used, whatever size was reported
    // above.
    QByteArray data = file.read(profile::maxFileBytes + 1);
    if (data.size() > profile::maxFileBytes) {
        reason = QStringLiteral("The file is larger than a settings profile can be.");
        return std::nullopt;
    }
    return data;
}

} // namespace

QList<profile::Entry> ProfileCommands::collect(QWidget *root)
{
    const ControlAccess controls(root);
    QList<profile::Entry> entries;
    for (const ProfileRow &row : profileKeys()) {
        // Position 0 marks a key that loading may still accept but that saving leaves out.
        if (row.position == 0)
            continue;
        if (const auto value = profileValue(controls, row))
            entries.append({QString(row.key), *value});
    }
    return entries;
}

QStringList ProfileCommands::apply(QWidget *root, const QList<profile::Entry> &entries,
                                   const OptionHelpers &helpers, const std::function<void()> &beforeRepairs)
{
    // One loader takes all the entries, because passwords and colours can be settled only after
    // the last of them.
    Loader loader(root);
    for (const profile::Entry &entry : entries)
        loader.apply(entry);
    return loader.finish(helpers, beforeRepairs);
}

void ProfileCommands::savetoxml(QWidget *root, QString &thefolder, bool runInProgress)
{
    if (runInProgress)
        return;
    QWidget *parent = dialogParent(root);
    const auto chosen = platform::dialogs::chooseSaveFile(
        parent, QStringLiteral("Save Settings Profile File (QLB)"),
        QStringLiteral("You can use this to save the settings for later usage or to share with someone else"),
        startFolder(thefolder), QStringLiteral("settingsprofile.qlb"), kFilter);
    if (!chosen)
        return;
    QString path = *chosen;
    // The last suffix counts, in any case: "my.profile" becomes "my.profile.qlb", while "a.QLB"
    // stays as it is.
    if (QFileInfo(path).suffix().compare(kSuffix, Qt::CaseInsensitive) != 0)
        path += u'.' + kSuffix;
    const QFileInfo info(path);
    // Remembered before writing, so the next dialog starts here even when the save fails. The
    // caller's own variable is changed through the reference.
    thefolder = info.absolutePath();

    const QByteArray document = profile::write(collect(root));
    if (!platform::writeFile(path, document)) {
        platform::dialogs::message(parent,
                                   QStringLiteral("The Settings File %1 could not be saved. Please check "
                                                  "that the folder exists and that you may write in it.")
                                       .arg(info.fileName()));
        return;
    }
    platform::dialogs::message(parent, QStringLiteral("Settings File %1 Saved").arg(info.fileName()));
}

void ProfileCommands::loadfromxml(QWidget *root, QString &thefolder, bool runInProgress,
                                  const OptionHelpers &helpers)
{
    if (runInProgress)
        return;
    QWidget *parent = dialogParent(root);
    const QStringList chosen = platform::dialogs::chooseOpenFiles(
        parent, QStringLiteral("Select Settings Profile File (QLB)"), startFolder(thefolder), kFilter, false,
        QStringLiteral("Select Settings Profile File (QLB)"));
    if (chosen.isEmpty())
        return;
    const QFileInfo info(chosen.first());
    thefolder = info.absolutePath();

    QString reason;
    const auto data = readProfileFile(info.absoluteFilePath(), reason);
    profile::ParseResult parsed;
    if (data)
        parsed = profile::parse(*data);
    // Both failures end here, before any control is touched. When reading failed, nothing was
    // parsed and the text comes from reason instead.
    if (!data || !parsed.ok()) {
        // The two-argument arg fills both places in one pass, so a file name that contains "%2" is
        // not itself replaced.
        platform::dialogs::message(parent, QStringLiteral("The Settings File %1 could not be loaded. %2 "
                                                          "No settings were changed.")
                                               .arg(info.fileName(), data ? parsed.error : reason));
        return;
    }
    // The callback shows the "loaded" message from inside apply, so it comes before the repairs
    // and before the list of refused keys.
    const QStringList refused = apply(root, parsed.entries, helpers, [&] {
        platform::dialogs::message(parent, QStringLiteral("Settings Loaded"));
    });
    if (!refused.isEmpty()) {
        platform::dialogs::message(parent,
                                   QStringLiteral("Some settings of the file did not fit and were left "
                                                  "as they were or brought into range: %1.")
                                       .arg(refused.join(QStringLiteral(", "))));
    }
}

} // namespace settings
