/*
 * Decides what to read and write from two facts held per field: `kept`, the value the service is
 * believed to hold, and `changed`, whether anyone but the keeper altered the text. restore() sends
 * a read that ends in answered(); save() sends a batch that ends in written(), which confirms or
 * withdraws what save() assumed. Either reply may come after further edits or another save.
 */
#include "settings/gui/passwordkeeper.h"

#include "platform/secrets.h"
#include "settings/domain.h"
#include "ui/shared/statusline.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWidget>

namespace settings
{

namespace
{

const QString kKeeperName = QStringLiteral("folvanePasswordKeeper");

} // namespace

// The object name set in the constructor is what finds the keeper again on later calls. `root`
// must not be null; as parent it owns the keeper and deletes it.
PasswordKeeper *PasswordKeeper::of(QWidget *root)
{
    if (auto *keeper = root->findChild<PasswordKeeper *>(kKeeperName, Qt::FindDirectChildrenOnly))
        return keeper;
    return new PasswordKeeper(root);
}

PasswordKeeper::PasswordKeeper(QWidget *root) : QObject(root), m_root(root)
{
    setObjectName(kKeeperName);
    const QString keys[2] = {QStringLiteral("pdfuserpassword"), QStringLiteral("pdfmasterpassword")};
    for (int i = 0; i < 2; ++i) {
        Field &field = m_fields[i];
        field.key = keys[i];
        field.edit = root->findChild<QLineEdit *>(keys[i]);
        if (field.edit) {
            // `changed` is never cleared again, but save() heeds it only while `kept` is unknown.
            connect(field.edit, &QLineEdit::textChanged, this, [this, i] {
                if (!m_filling)
                    m_fields[i].changed = true;
            });
        }
    }
}

void PasswordKeeper::restore()
{
    if (m_reading)
        return;
    QStringList keys;
    for (const Field &field : m_fields) {
        if (field.edit)
            keys << field.key;
    }
    if (keys.isEmpty())
        return;
    // Set before the request, so that even an answer given during the call would clear it.
    m_reading = true;
    platform::secrets::readAll(secretService(), keys, readTimeoutMs, this,
                               [this](const platform::secrets::ReadResult &result) {
                                   m_reading = false;
                                   answered(result.answered, result.values);
                               });
}

void PasswordKeeper::answered(const QStringList &keys, const QHash<QString, QString> &values)
{
    for (Field &field : m_fields) {
        if (!field.edit || !keys.contains(field.key))
            continue;
        // A key answered without a value counts as known to be empty, so an empty field then needs
        // no write.
        field.kept = values.value(field.key);
        if (field.changed)
            continue; // what the user put there since wins, and is written at the next save
        // setText() raises textChanged before it returns; the flag keeps the handler from taking
        // this fill for a user's change.
        m_filling = true;
        field.edit->setText(*field.kept);
        m_filling = false;
    }
}

void PasswordKeeper::save()
{
    QList<QPair<QString, QString>> entries;
    for (Field &field : m_fields) {
        if (!field.edit)
            continue;
        // If "a" is kept, "a" writes nothing and an emptied field writes an empty text. If nothing
        // is known, an untouched field writes nothing.
        const QString text = field.edit->text();
        // Unknown contents are replaced only by what was put in the field since.
        const bool write = field.kept ? text != *field.kept : field.changed;
        if (!write)
            continue;
        entries.append({field.key, text});
        // Assumed at once, so a second save() before the reply does not send the same text again.
        field.kept = text;
    }
    if (entries.isEmpty())
        return;
    platform::secrets::writeAll(secretService(), entries, writeTimeoutMs, this,
                                [this, entries](const QStringList &taken) { written(entries, taken); });
}

void PasswordKeeper::written(const QList<QPair<QString, QString>> &asked, const QStringList &taken)
{
    bool refused = false;
    for (const auto &[key, value] : asked) {
        for (Field &field : m_fields) {
            if (field.key != key)
                continue;
            if (taken.contains(key)) {
                // A read that answered in between told what was there before.
                field.kept = value;
            } else {
                // Not known any more: the next save tries again with what the field holds.
                field.kept.reset();
                // Lets the next save() write although `kept` is unknown, and keeps a late read
                // from overwriting the field.
                field.changed = true;
                refused = true;
            }
        }
    }
    if (!refused || m_reported)
        return;
    m_reported = true;
    lists::gui::prependStatus(m_root->findChild<QPlainTextEdit *>(QStringLiteral("statustext")),
                              notKeptLine());
}

void PasswordKeeper::finishWrites(int timeoutMs)
{
    platform::secrets::abandonReads();
    platform::secrets::waitForPending(timeoutMs);
}

QString PasswordKeeper::notKeptLine()
{
    return QStringLiteral("The default PDF passwords could not be kept in the keyring");
}

} // namespace settings
