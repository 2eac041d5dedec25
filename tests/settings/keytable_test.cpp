// The key tables: their consistency with each other and the text forms of values.
#include "settings/keytable.h"
#include "settings/profiletable.h"

#include <QSet>
#include <QStringList>
#include <QVariant>
#include <gtest/gtest.h>

using namespace settings;

namespace
{

// Puts fields and sliders into one set, so a name is found whichever role it plays. Keys that
// share a control, such as the three components of a colour, leave a single entry.
QSet<QString> controlsOfStoreKeys()
{
    QSet<QString> names;
    for (const KeyRow &key : storeKeys()) {
        names.insert(QString(key.control));
        if (!key.slider.isEmpty())
            names.insert(QString(key.slider));
    }
    return names;
}

} // namespace

TEST(StoreKeys, NinetyFourDistinctKeysWithOnlyTheThreeAutomatorCapitals)
{
    QSet<QString> keys;
    QStringList withCapitals;
    for (const KeyRow &key : storeKeys()) {
        const QString k(key.key);
        // Compares lower-case forms, so two keys that differ only in the case of their letters
        // count as a duplicate too.
        EXPECT_FALSE(keys.contains(k.toLower())) << k.toStdString();
        keys.insert(k.toLower());
        if (k != k.toLower())
            withCapitals << k;
    }
    EXPECT_EQ(storeKeys().size(), 94u);
    // The list is filled in table order and not sorted, so this also fixes the order of the three
    // among themselves.
    EXPECT_EQ(withCapitals, (QStringList{"Auto48BitColor", "AutoHotFolder", "autoMovetoFolder"}));
}

TEST(StoreKeys, RestoreReadsEveryKeyButTheChosenFoldersOnce)
{
    // The expected list comes from the rule in each row rather than from a second list of names,
    // so a new key that is missing from the restore order fails here.
    QStringList expected;
    for (const KeyRow &key : storeKeys()) {
        if (key.rule != StoreRule::NotRestored)
            expected << QString(key.key);
    }
    QStringList read;
    for (QLatin1StringView key : restoreOrder()) {
        ASSERT_NE(findKey(key), nullptr) << QString(key).toStdString();
        read << QString(key);
    }
    EXPECT_EQ(read.size(), 88);
    // Restoring follows an order of its own, so both lists are sorted before they are compared. A
    // key read twice still shows, as sorting keeps duplicates. The 88 read here and the 6 below
    // make up the 94 keys.
    read.sort();
    expected.sort();
    EXPECT_EQ(read, expected);

    QStringList notRestored;
    for (const KeyRow &key : storeKeys()) {
        if (key.rule == StoreRule::NotRestored)
            notRestored << QString(key.key);
    }
    EXPECT_EQ(notRestored, (QStringList{"savein", "savein1", "batessavein", "AutoHotFolder",
                                        "autoMovetoFolder", "autosavein"}));
}

TEST(StoreKeys, EachSwatchIsFilledAfterItsLastComponentIsRead)
{
    // The swatch is filled when its FillsSwatch key is read; the other two
    // components of that colour must have been read before it.
    QHash<QString, int> seen;
    for (QLatin1StringView name : restoreOrder()) {
        const KeyRow *key = findKey(name);
        if (key->kind != Kind::ColourComponent)
            continue;
        // A colour not met before starts at 0, so the count includes the component being read now.
        seen[QString(key->control)] += 1;
        if (key->rule == StoreRule::FillsSwatch) {
            // If the filling key came second, the count here would be 2 and the swatch would be
            // filled with one component still unread.
            EXPECT_EQ(seen[QString(key->control)], 3) << QString(name).toStdString();
        }
    }
    // A component read after the filling key passes the check in the loop, but would raise the
    // total to 4.
    EXPECT_EQ(seen.value("textcaptioncolor"), 3);
    EXPECT_EQ(seen.value("batescolor"), 3);
}

TEST(ProfileKeys, SeventySixWrittenInOrderAndEveryKeyBound)
{
    int expectedPosition = 1;
    QStringList readOnly;
    for (const ProfileRow &row : profileKeys()) {
        // Position 0 marks a key that is looked up when reading but has no place in the written
        // order.
        if (row.position == 0) {
            readOnly << QString(row.key);
        } else {
            // The counter moves on only for written rows, so positions must run without gap or
            // repeat: 1, 2, 4 would fail with 4 against 3.
            EXPECT_EQ(row.position, expectedPosition++) << QString(row.key).toStdString();
        }
        if (row.rule == ProfileRule::Version) {
            // The version entry describes the file and not a control, so it is the one rule
            // without a binding.
            EXPECT_EQ(profileBinding(row), nullptr);
            EXPECT_EQ(row.position, 3);
        } else {
            EXPECT_NE(profileBinding(row), nullptr) << QString(row.key).toStdString();
        }
    }
    // The counter ends one past the last position, at 77 for 76 written keys.
    EXPECT_EQ(expectedPosition - 1, 76);
    EXPECT_EQ(readOnly, (QStringList{"colorformat", "bwformat"}));
}

TEST(ProfileKeys, KeysAreFoundWithoutRegardToCase)
{
    ASSERT_NE(findProfileKey(u"ImageFormat"), nullptr);
    // The row found carries the table's spelling, not the one asked for.
    EXPECT_EQ(QString(findProfileKey(u"ImageFormat")->key), "imageformat");
    ASSERT_NE(findProfileKey(u"auto48bitcolor"), nullptr);
    // A key of the store need not be a profile key, and a blank at the end is not trimmed away.
    EXPECT_EQ(findProfileKey(u"savein1"), nullptr);
    EXPECT_EQ(findProfileKey(u"imageformat "), nullptr);
}

TEST(Repairs, EveryRepairedControlBelongsToAKey)
{
    const QSet<QString> controls = controlsOfStoreKeys();
    for (const auto &steps : {storeRepairsBefore(), storeRepairsAfter(), profileRepairsAfter()}) {
        for (const RepairStep &step : steps) {
            // A step may leave its control or its slider empty, and only the names it gives are
            // looked up.
            if (!step.control.isEmpty()) {
                EXPECT_TRUE(controls.contains(QString(step.control))) << QString(step.control).toStdString();
            }
            if (!step.slider.isEmpty()) {
                EXPECT_TRUE(controls.contains(QString(step.slider))) << QString(step.slider).toStdString();
            }
        }
    }
}

TEST(TextForms, DecimalAndBlank)
{
    EXPECT_EQ(decimal(-1), "-1");
    EXPECT_EQ(decimal(14), "14");
    EXPECT_TRUE(isBlank(u" \t\n"));
    EXPECT_TRUE(isBlank(u""));
    EXPECT_FALSE(isBlank(u" x "));
}

TEST(TextForms, StoredValuesOfAnotherKindCountAsMissing)
{
    EXPECT_EQ(storedText(QVariant(QStringLiteral("a b"))), QStringLiteral("a b"));
    // A stored empty text is a value and must be told apart from nothing stored, which gives no
    // value at all.
    EXPECT_EQ(storedText(QVariant(QString())), QString());
    EXPECT_FALSE(storedText(QVariant()));
    EXPECT_FALSE(storedText(QVariant(QStringList{"a", "b"})));
    // QVariant itself would turn 42 into the text "42"; the stored type decides here, not what it
    // could be converted to.
    EXPECT_FALSE(storedText(QVariant(42)));

    EXPECT_EQ(storedBool(QVariant(QStringLiteral("true"))), true);
    EXPECT_EQ(storedBool(QVariant(QStringLiteral("FALSE"))), false);
    EXPECT_EQ(storedBool(QVariant(true)), true);
    EXPECT_FALSE(storedBool(QVariant(QStringLiteral("yes"))));
    // QVariant::toBool would take "yes" and "1" as true, so a plain conversion would not pass
    // these two lines.
    EXPECT_FALSE(storedBool(QVariant(QStringLiteral("1"))));
    EXPECT_FALSE(storedBool(QVariant()));
    // QVariant can convert a list of one string to that string, so even this list has to be
    // refused by its type.
    EXPECT_FALSE(storedBool(QVariant(QStringList{"true"})));
}
