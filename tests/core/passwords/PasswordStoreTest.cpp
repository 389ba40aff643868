/*
 * Checks that passwords reach the settings only as salted hashes and that access decisions follow
 * what is stored there. The tests write through Store and Clear, or plant raw text with Put, and
 * then look at the result through StateOf, Verify, Accepts and Decide. The values live in Profile,
 * whose path is shared by the whole process, so each test has its own path set first and reset at
 * the end. Several tests damage the stored text or the file on purpose, to show that a broken
 * value locks a command and does not open it.
 */
#include "core/passwords/PasswordStore.h"

#include "platform/Profile.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using State = PasswordStore::State;
using Decision = PasswordStore::Decision;

class PasswordStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // No file is created here, so a test starts without stored passwords. The path is kept
        // because some tests read the file directly or replace its folder.
        m_path = TestEnvironment::NewFolder("passwords") + "/Tallyx.conf";
        Profile::SetPath(m_path);
    }
    void TearDown() override { Profile::SetPath(QString()); }

    // Writes the text as it is, past the hashing in Store, so that a test can plant the unset
    // marker or a broken value. A failed ASSERT leaves only this helper, and the calling test runs
    // on.
    static void Put(const QString& key, const QString& value)
    {
        ASSERT_TRUE(Profile::WriteString(PasswordStore::Section, key, value));
    }

    QString m_path;
};

TEST_F(PasswordStoreTest, StoresASaltedHashThatOnlyItsPasswordMatches)
{
    ASSERT_TRUE(PasswordStore::Store(PasswordStore::Configuration, "Secret, 42"));
    const QString stored = PasswordStore::StoredValue(PasswordStore::Configuration);
    EXPECT_EQ(PasswordStore::StateOfValue(stored), State::Set);
    EXPECT_TRUE(PasswordStore::Verify(stored, "Secret, 42"));
    // Near misses: another case, one character short, one blank too many, and nothing. Some would
    // pass if the entry were trimmed, case-folded or compared by prefix.
    for (const char* wrong : {"secret, 42", "Secret, 4", "Secret, 42 ", ""})
        EXPECT_FALSE(PasswordStore::Verify(stored, wrong)) << wrong;

    // The same password hashes differently each time (its own salt), and never stands in the file.
    EXPECT_NE(PasswordStore::Hash("Secret, 42"), PasswordStore::Hash("Secret, 42"));
    // The file is read as raw bytes, not through Profile. The search is for the part before the
    // comma, so it would find the password even if the format escaped the comma.
    QFile file(m_path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("Secret"));

    // Read back from the file: the hash survives the settings format (it holds commas).
    Profile::SetPath(m_path);
    EXPECT_EQ(PasswordStore::StoredValue(PasswordStore::Configuration), stored);
    EXPECT_TRUE(PasswordStore::Verify(PasswordStore::StoredValue(PasswordStore::Configuration),
                                      "Secret, 42"));
}

// An empty password is hashed like any other, so its state is Set and not Unset.
TEST_F(PasswordStoreTest, AnEmptyPasswordIsASetPasswordMatchedByAnEmptyEntry)
{
    ASSERT_TRUE(PasswordStore::Store(PasswordStore::Administrator, ""));
    EXPECT_EQ(PasswordStore::StateOf(PasswordStore::Administrator), State::Set);
    const QString stored = PasswordStore::StoredValue(PasswordStore::Administrator);
    EXPECT_TRUE(PasswordStore::Verify(stored, ""));
    EXPECT_FALSE(PasswordStore::Verify(stored, " "));
}

// Null and empty text both count as Unset, and other text that is no complete hash is Invalid.
// Neither may match an entry, not even one equal to the stored text.
TEST_F(PasswordStoreTest, StoredValuesThatAreNoHashMatchNothing)
{
    const QString good = PasswordStore::Hash("pw");
    // Two damaged rows are cut from a fresh hash, since the salt changes its text on each run. If
    // "$m=" were absent, left(-1) would return the whole hash and that row would fail as Set.
    const struct
    {
        QString stored;
        State state;
    } cases[] = {
        {QString(), State::Unset},
        {"", State::Unset},
        {good, State::Set},
        {"pw", State::Invalid},
        {"$argon2id$", State::Invalid},
        {good.left(good.size() - 10), State::Invalid},
        {good.left(good.indexOf("$m=")), State::Invalid},
        {"$2y$10$abcdefghijklmnopqrstuuJ3q0pJ7m7GkR6mJ8lJ5rW3m0e9bFZ3K", State::Invalid},
        {QString(200, 'x'), State::Invalid},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PasswordStore::StateOfValue(c.stored), c.state) << c.stored.toStdString();
        if (c.state == State::Set)
            continue;
        for (const char* typed : {"pw", "", "$argon2id$"})
            EXPECT_FALSE(PasswordStore::Verify(c.stored, typed)) << c.stored.toStdString();
    }
}

TEST_F(PasswordStoreTest, DecisionFollowsTheStoredStatesAndFailsClosed)
{
    const QString hash = PasswordStore::Hash("pw");
    const QString none = PasswordStore::UnsetMarker;
    const QString broken = "not a hash";
    // Stands for a key that is not written at all, while UnsetMarker is written. It never reaches
    // the settings itself, and both forms of no password must lead to the same decision.
    const QString missing = "<missing>";
    const struct
    {
        QString admin;
        QString feature;
        QString key;
        Decision decision;
    } cases[] = {
        {missing, missing, PasswordStore::Configuration, Decision::Grant},
        {none, none, PasswordStore::Configuration, Decision::Grant},
        {none, none, PasswordStore::Administrator, Decision::Grant},
        {hash, none, PasswordStore::Configuration, Decision::Prompt},
        {hash, missing, PasswordStore::ManualRegistration, Decision::Prompt},
        {none, hash, PasswordStore::Configuration, Decision::Prompt},
        {none, hash, PasswordStore::ManualRegistration, Decision::Prompt},
        {hash, hash, PasswordStore::Administrator, Decision::Prompt},
        // A value that is no hash is never taken for "no password".
        {broken, none, PasswordStore::Administrator, Decision::Prompt},
        {broken, none, PasswordStore::Configuration, Decision::Prompt},
        {none, broken, PasswordStore::Configuration, Decision::Prompt},
        // Unknown commands are refused, not granted.
        {none, none, "Settings", Decision::Refuse},
        {none, none, "", Decision::Refuse},
    };
    for (const auto& c : cases) {
        // All rows share one settings file. Without this step the hash put by one row would still
        // be there for a later row whose value is missing.
        Profile::Remove(PasswordStore::Section, PasswordStore::Administrator);
        for (const QString& key : {PasswordStore::Configuration, PasswordStore::ManualRegistration})
            Profile::Remove(PasswordStore::Section, key);
        if (c.admin != missing)
            Put(PasswordStore::Administrator, c.admin);
        // For the Administrator key the feature column is left out, since writing it would replace
        // the value just put. Unknown keys are not written either; only Decide sees them.
        if (c.feature != missing && PasswordStore::IsKey(c.key) &&
            c.key != PasswordStore::Administrator)
            Put(c.key, c.feature);
        EXPECT_EQ(PasswordStore::Decide(c.key), c.decision)
            << c.admin.toStdString() << " / " << c.feature.toStdString() << " / "
            << c.key.toStdString();
    }
}

// Accepts gets the feature's stored value from the caller but looks up the Administrator value
// itself, and a match with either is enough.
TEST_F(PasswordStoreTest, AcceptsTheFeaturePasswordOrTheAdministratorPasswordAsStoredNow)
{
    const QString configuration = PasswordStore::Hash("conf");
    Put(PasswordStore::Administrator, PasswordStore::Hash("admin"));
    EXPECT_TRUE(PasswordStore::Accepts(configuration, "conf"));
    EXPECT_TRUE(PasswordStore::Accepts(configuration, "admin"));
    EXPECT_FALSE(PasswordStore::Accepts(configuration, "other"));
    EXPECT_TRUE(PasswordStore::Accepts(PasswordStore::UnsetMarker, "admin"));
    EXPECT_FALSE(PasswordStore::Accepts(PasswordStore::UnsetMarker, ""));

    // The Administrator password is read at the moment of the check.
    Put(PasswordStore::Administrator, PasswordStore::UnsetMarker);
    EXPECT_FALSE(PasswordStore::Accepts(configuration, "admin"));
    // Text that is no hash matches nothing on either side, even when the entry is the very same
    // text.
    Put(PasswordStore::Administrator, "garbage");
    EXPECT_FALSE(PasswordStore::Accepts(PasswordStore::UnsetMarker, "garbage"));
    EXPECT_FALSE(PasswordStore::Accepts("garbage", "garbage"));
}

// Once the file and its folder are gone, the earlier values can come only from memory. A failed
// write must leave that memory as it was, or the program would go on with a state that was never
// saved.
TEST_F(PasswordStoreTest, AFailedWriteReportsFailureAndKeepsThePreviousState)
{
    ASSERT_TRUE(PasswordStore::Store(PasswordStore::Administrator, "admin"));
    const QString stored = PasswordStore::StoredValue(PasswordStore::Administrator);
    // The settings folder turns into a plain file: nothing can be written any more.
    const QString folder = m_path.left(m_path.lastIndexOf('/'));
    // The assertion also proves that Store had written the file. The folder has to go next, since
    // a plain file can take its name only when that is free.
    ASSERT_TRUE(QFile::remove(m_path));
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // If Clear dropped the value before the write had worked, the Decide below would give Grant.
    EXPECT_FALSE(PasswordStore::Clear(PasswordStore::Administrator));
    EXPECT_EQ(PasswordStore::StoredValue(PasswordStore::Administrator), stored);
    EXPECT_EQ(PasswordStore::Decide(PasswordStore::Configuration), Decision::Prompt);
    EXPECT_FALSE(PasswordStore::Store(PasswordStore::Administrator, "new"));
    EXPECT_TRUE(
        PasswordStore::Verify(PasswordStore::StoredValue(PasswordStore::Administrator), "admin"));
    // This key had no value before, so none may be left behind. StateOf alone could not tell an
    // absent entry from a written marker, hence the check with Contains.
    EXPECT_FALSE(PasswordStore::Store(PasswordStore::Configuration, "conf"));
    EXPECT_EQ(PasswordStore::StateOf(PasswordStore::Configuration), State::Unset);
    EXPECT_FALSE(Profile::Contains(PasswordStore::Section, PasswordStore::Configuration));
}

// Clear writes the marker and does not remove the key, so Contains is true afterwards. A name that
// is no password key is refused.
TEST_F(PasswordStoreTest, ClearWritesTheUnsetStateEvenWhenAlreadyUnset)
{
    ASSERT_TRUE(PasswordStore::Store(PasswordStore::ManualRegistration, "m"));
    EXPECT_TRUE(PasswordStore::Clear(PasswordStore::ManualRegistration));
    EXPECT_EQ(PasswordStore::StateOf(PasswordStore::ManualRegistration), State::Unset);
    EXPECT_TRUE(PasswordStore::Clear(PasswordStore::ManualRegistration));
    EXPECT_TRUE(Profile::Contains(PasswordStore::Section, PasswordStore::ManualRegistration));
    EXPECT_FALSE(PasswordStore::Clear("Settings"));
}

} // namespace

namespace {

// An unreadable file must not look like one without passwords, so the state is Invalid and not
// Unset. The check on Decide leaves open whether it prompts or refuses.
TEST(PasswordStoreUnreadable, UnreadableSettingsLockEveryProtectedCommand)
{
    // A folder where the settings file should be: the file exists but cannot be read.
    Profile::SetPath(TestEnvironment::NewFolder("unreadable-passwords"));
    ASSERT_EQ(Profile::Load(), Profile::Status::Unreadable);
    EXPECT_EQ(PasswordStore::StateOf(PasswordStore::Administrator), PasswordStore::State::Invalid);
    EXPECT_NE(PasswordStore::Decide(PasswordStore::Configuration), PasswordStore::Decision::Grant);
    Profile::SetPath(QString());
}

} // namespace
