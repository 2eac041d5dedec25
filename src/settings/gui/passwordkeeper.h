#pragma once
// The default PDF passwords (`pdfuserpassword`, `pdfmasterpassword`) between
// their fields and the Secret Service, without the window ever waiting.
//
// restore() asks the service for both entries and fills each field when the
// answer comes, unless the field was changed meanwhile (typed into, loaded
// from a profile). save() writes an entry only where the field differs from
// what the service is known to hold; where that is not known (the read has
// not answered, or failed), only a field changed since the launch is written.
// So a slow, locked or absent service never deletes a stored password. When
// the service does not take a write, one line in the status text says so,
// once per launch.
//
// One keeper belongs to each window (a child of its root widget, made on
// first use). Main thread only.

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <optional>

class QLineEdit;
class QWidget;

namespace settings
{

class PasswordKeeper : public QObject
{
    Q_OBJECT
public:
    static PasswordKeeper *of(QWidget *root);

    // Starts reading both entries, unless a read is still on its way.
    void restore();
    // Writes what changed; returns at once.
    void save();
    // A read is on its way.
    bool reading() const { return m_reading; }

    // For the end of the application: gives up a read still waiting and lets
    // the writes already asked for finish, for at most `timeoutMs`.
    static void finishWrites(int timeoutMs);

    // The line the status text gets when the service does not take a write.
    static QString notKeptLine();

    // Read and write deadlines (tests shorten them). The read waits long, so
    // that an unlock prompt can be answered; nothing waits on it meanwhile.
    static inline int readTimeoutMs = 30000;
    static inline int writeTimeoutMs = 5000;

private:
    explicit PasswordKeeper(QWidget *root);

    struct Field {
        QString key;
        QPointer<QLineEdit> edit;
        bool changed = false;        // by someone else than restore(), since the keeper was made
        std::optional<QString> kept; // what the service holds, as far as known
    };

    void answered(const QStringList &keys, const QHash<QString, QString> &values);
    void written(const QList<QPair<QString, QString>> &asked, const QStringList &taken);

    QWidget *m_root;
    Field m_fields[2];
    bool m_reading = false;
    bool m_filling = false;
    bool m_reported = false;
};

} // namespace settings
