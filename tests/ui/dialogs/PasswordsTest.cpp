/*
 * Drives the password prompt, the dialog for a new password and the password settings with key
 * presses and clicks, then compares the outcome with what PasswordStore reads back. Stored values
 * go through Profile into a settings file in a folder the fixture requests for each test. The wait
 * after wrong entries comes from one shared PasswordThrottle, which the fixture sets to zero and
 * the slow-down test sets to its own policy. A modal dialog blocks the code that opens it, so a
 * test puts an OnModal script in place first and then makes the call that opens the dialog.
 */
#include "ui/dialogs/CD_NewPasword.h"
#include "ui/dialogs/CD_PasswdCheck.h"
#include "ui/dialogs/CD_PasswdConfig.h"
#include "ui/dialogs/PasswordGate.h"

#include "core/passwords/PasswordStore.h"
#include "core/passwords/PasswordThrottle.h"
#include "platform/Profile.h"
#include "resources/StringTable.h"
#include "tests/support/TestEnvironment.h"
#include "tests/ui/DialogDriver.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <sodium.h>

#include <gtest/gtest.h>

namespace {

using DialogDriver::OnModal;
using DialogDriver::Press;
using DialogDriver::ShowActive;
using std::chrono::milliseconds;

// A valid hash at libsodium's lowest cost, so that the tables below run fast; verifying takes
// the cost from the stored text.
QString CheapHash(const QString& password)
{
    // The salt is random, so two calls with the same password return different texts. A test that
    // compares stored values has to keep the returned string instead of hashing again.
    const QByteArray text = password.toUtf8();
    char hash[crypto_pwhash_STRBYTES];
    // sodium_init returns 0 the first time, 1 when the library is already initialised and -1 on
    // failure, so a repeated call has to count as success too.
    EXPECT_EQ(sodium_init() >= 0, true);
    EXPECT_EQ(crypto_pwhash_str(hash, text.constData(), text.size(), crypto_pwhash_OPSLIMIT_MIN,
                                crypto_pwhash_MEMLIMIT_MIN),
              0);
    // The hash text is zero-terminated ASCII, so the conversion loses nothing.
    return QString::fromLatin1(hash);
}

// Path and throttle policy are process-wide settings: SetUp points them at test values and
// TearDown gives them up, so a test may change either without undoing it itself.
class PasswordsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_path = TestEnvironment::NewFolder("passwords") + "/Tallyx.conf";
        Profile::SetPath(m_path);
        // The table test enters many wrong passwords in a row. With a wait of zero the next prompt
        // can check its text at once.
        PasswordThrottle::Instance().SetPolicy([](int) { return milliseconds(0); });
    }
    void TearDown() override
    {
        // The throttle outlives the fixture, so a policy left here would carry over into later
        // tests.
        PasswordThrottle::Instance().SetPolicy({});
        Profile::SetPath(QString());
    }

    static void Put(const QString& key, const QString& value)
    {
        // A fatal assertion leaves only this helper. After a failed write the calling test goes
        // on, already marked as failed.
        ASSERT_TRUE(Profile::WriteString(PasswordStore::Section, key, value));
    }
    // The settings folder becomes a plain file: every later write fails.
    void BreakSettingsFile()
    {
        // For a path "x/Tallyx.conf" this gives "x". That name must be free before a file can take
        // it, so the settings file and the folder are removed first.
        const QString folder = m_path.left(m_path.lastIndexOf('/'));
        QFile::remove(m_path);
        ASSERT_TRUE(QDir(folder).removeRecursively());
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }

    // Full path of the settings file; BreakSettingsFile derives the folder from it.
    QString m_path;
};

// ---- the prompt behind every protected command

// The seven protected commands and the key of the password each one is guarded by.
struct Command
{
    // Used in failure messages only; the gate is asked by key, and several commands share one.
    const char* name;
    QString key;
};
// The position of a row selects the column in StoredState::expected. A new command also needs a
// larger array there, a new entry in each row of kStates and a new bound in the loop of the table
// test.
const Command kCommands[] = {
    {"Configuration", PasswordStore::Configuration},
    {"Passwords", PasswordStore::Administrator},
    {"Import", PasswordStore::Administrator},
    {"Manual", PasswordStore::ManualRegistration},
    {"Set time to all", PasswordStore::Configuration},
    {"Send PC time", PasswordStore::Configuration},
    {"Pack", PasswordStore::Administrator},
};

// What a user types at the prompt. "A", "C" and "M" are the passwords set below; "" the empty
// text; "garbage" the text of a broken stored value.
const char* const kTyped[] = {"A", "C", "M", "", "garbage", "AAAAAAAAAAAAAAAAAAAA"};

struct StoredState
{
    const char* name;
    const char* admin; // nullptr: key missing; "#x": hash of x; anything else: stored as it is
    const char* configuration;
    const char* manual;
    // Per command, in the order of kCommands: "*" runs without a prompt; otherwise the typed
    // texts (space-separated, "_" for the empty text) that the prompt accepts, "-" for none.
    const char* expected[7];
};

// A command runs freely when neither its own password nor the Administrator password is set. With
// "#A" and "#C", Manual has no password of its own but still asks for A, while Configuration takes
// A or C. "#" is the hash of the empty text and counts as a set password, unlike "", which means
// unset.
const StoredState kStates[] = {
    {"fresh installation", nullptr, nullptr, nullptr, {"*", "*", "*", "*", "*", "*", "*"}},
    {"all unset", "", "", "", {"*", "*", "*", "*", "*", "*", "*"}},
    {"only Administrator", "#A", "", "", {"A", "A", "A", "A", "A", "A", "A"}},
    {"only Configuration", "", "#C", "", {"C", "*", "*", "*", "C", "C", "*"}},
    {"Configuration and Administrator",
     "#A",
     "#C",
     nullptr,
     {"A C", "A", "A", "A", "A C", "A C", "A"}},
    {"only Manual Registration", nullptr, nullptr, "#M", {"*", "*", "*", "M", "*", "*", "*"}},
    {"all three", "#A", "#C", "#M", {"A C", "A", "A", "A M", "A C", "A C", "A"}},
    {"empty Administrator password", "#", "", "", {"_", "_", "_", "_", "_", "_", "_"}},
    // Broken values fail closed: the prompt appears and nothing opens it.
    {"broken Administrator", "garbage", "", "", {"-", "-", "-", "-", "-", "-", "-"}},
    {"broken Administrator, Configuration set",
     "garbage",
     "#C",
     "",
     {"C", "-", "-", "-", "C", "C", "-"}},
    {"broken Configuration", "", "garbage", "", {"-", "*", "*", "*", "-", "-", "*"}},
};

// Each call replaces what the previous state left under the key, so the states can follow one
// another in the same settings file.
void Store(const QString& key, const char* value)
{
    // Converting a null pointer would give an empty string, and the states with a missing key
    // would turn into states with an empty one.
    if (!value) {
        Profile::Remove(PasswordStore::Section, key);
        return;
    }
    const QString text = QString::fromLatin1(value);
    Profile::WriteString(PasswordStore::Section, key,
                         text.startsWith('#') ? CheapHash(text.mid(1)) : text);
}

// Runs each stored state against each command and typed text, and checks both the answer of the
// gate and whether a prompt appeared at all.
TEST_F(PasswordsTest, GateTableOfStoredStatesTypedTextsAndCommands)
{
    for (const StoredState& state : kStates) {
        Store(PasswordStore::Administrator, state.admin);
        Store(PasswordStore::Configuration, state.configuration);
        Store(PasswordStore::ManualRegistration, state.manual);
        for (int c = 0; c < 7; ++c) {
            const QString expected = QString::fromLatin1(state.expected[c]);
            // "A C" becomes the two entries "A" and "C". The "-" becomes an entry that matches no
            // typed text, so the gate is expected to refuse them all.
            const QStringList opening = expected.split(' ');
            for (const char* typed : kTyped) {
                const QString text = QString::fromLatin1(typed);
                // Has to exist before PasswordGate is called, because the gate does not return
                // until the prompt has closed.
                OnModal<CD_PasswdCheck> user([&](CD_PasswdCheck* prompt) {
                    auto* edit = prompt->findChild<QLineEdit*>("1007");
                    QTest::keyClicks(edit, text);
                    QTest::keyClick(edit, Qt::Key_Return);
                    if (prompt->isVisible()) {
                        // A wrong text empties the field and the prompt stays open.
                        EXPECT_EQ(edit->text(), QString());
                        // After a refused text, Esc is what ends the prompt; without it the gate
                        // would not return.
                        QTest::keyClick(edit, Qt::Key_Escape);
                    }
                });
                const bool granted = PasswordGate(kCommands[c].key);
                const std::string where = std::string(state.name) + " / " + kCommands[c].name +
                                          " / typed \"" + typed + "\"";
                if (expected == "*") {
                    EXPECT_TRUE(granted) << where;
                    EXPECT_EQ(user.Count(), 0) << where;
                    break; // no prompt: the typed text does not matter
                }
                EXPECT_EQ(user.Count(), 1) << where;
                // Whole entries are compared, so the run of twenty "A" does not pass for "A". An
                // empty text is looked up as "_", the sign the table uses for it.
                EXPECT_EQ(granted, opening.contains(text.isEmpty() ? "_" : text)) << where;
            }
        }
    }
}

// The prompt is given the Configuration hash alone, so accepting "A" proves that it looks up the
// Administrator password itself, and does so at OK and not when it opens.
TEST_F(PasswordsTest, PromptReadsTheAdministratorPasswordWhenOkIsPressed)
{
    Put(PasswordStore::Configuration, CheapHash("C"));
    CD_PasswdCheck prompt;
    prompt.m_strPassword = PasswordStore::StoredValue(PasswordStore::Configuration);
    ASSERT_TRUE(ShowActive(&prompt));
    // Set after the prompt opened: it still counts.
    Put(PasswordStore::Administrator, CheapHash("A"));
    // Typing into the focus widget also checks that the prompt opens with the cursor in its field.
    QTest::keyClicks(prompt.focusWidget(), "A");
    Press(&prompt, Qt::Key_Return);
    EXPECT_EQ(prompt.result(), QDialog::Accepted);
    EXPECT_FALSE(prompt.isVisible());
}

TEST_F(PasswordsTest, RepeatedWrongPasswordsAreSlowedDown)
{
    // The first miss costs 150 ms and the second 300 ms. The step must stay long enough for the
    // reopened prompt below to appear within the first wait.
    PasswordThrottle::Instance().SetPolicy(
        [](int failures) { return milliseconds(150 * failures); });
    Put(PasswordStore::Administrator, CheapHash("A"));
    auto prompt = std::make_unique<CD_PasswdCheck>();
    prompt->m_strPassword = PasswordStore::StoredValue(PasswordStore::Administrator);
    ASSERT_TRUE(ShowActive(prompt.get()));
    auto* edit = prompt->findChild<QLineEdit*>("1007");
    auto* ok = prompt->findChild<QPushButton*>("1");

    QTest::keyClicks(edit, "wrong");
    Press(prompt.get(), Qt::Key_Return);
    EXPECT_TRUE(prompt->isVisible());
    EXPECT_EQ(edit->text(), QString());
    EXPECT_EQ(prompt->focusWidget(), edit);
    // During the wait even the right password is not checked; the field keeps what is typed.
    // The prompt says why and for how long.
    EXPECT_FALSE(ok->isEnabled());
    auto* wait = prompt->findChild<QLabel*>("wait");
    ASSERT_NE(wait, nullptr);
    EXPECT_TRUE(wait->isVisible());
    // The remaining time of at most 150 ms is shown rounded up to a whole second.
    EXPECT_EQ(wait->text(), "Wrong password. Please wait 1 s before the next try.");
    QTest::keyClicks(edit, "A");
    Press(prompt.get(), Qt::Key_Return);
    EXPECT_TRUE(prompt->isVisible());
    // A checked and wrong text would have been erased and a right one would have closed the
    // prompt, so the remaining "A" shows that no check took place.
    EXPECT_EQ(edit->text(), "A");

    // Closing and reopening the prompt does not skip the wait.
    prompt = std::make_unique<CD_PasswdCheck>();
    prompt->m_strPassword = PasswordStore::StoredValue(PasswordStore::Administrator);
    ASSERT_TRUE(ShowActive(prompt.get()));
    // The earlier button and field were destroyed with the first prompt, so both pointers must be
    // fetched again.
    ok = prompt->findChild<QPushButton*>("1");
    edit = prompt->findChild<QLineEdit*>("1007");
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_TRUE(prompt->findChild<QLabel*>("wait")->isVisible());
    EXPECT_EQ(prompt->findChild<QLabel*>("wait")->text(), "Please wait 1 s before the next try.")
        << "nothing was typed in this prompt";
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return ok->isEnabled(); }, 2000));
    EXPECT_FALSE(prompt->findChild<QLabel*>("wait")->isVisible());

    // The second miss in a row waits longer.
    QTest::keyClicks(edit, "wrong again");
    Press(prompt.get(), Qt::Key_Return);
    // After one miss the wait could not exceed 150 ms. More than that is possible only if the
    // count survived the new prompt and reached two.
    EXPECT_GT(PasswordThrottle::Instance().Remaining(), milliseconds(150));
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return ok->isEnabled(); }, 2000));
    QTest::keyClicks(edit, "A");
    Press(prompt.get(), Qt::Key_Return);
    EXPECT_EQ(prompt->result(), QDialog::Accepted);
    // A right password ends the row of misses, so the next wrong one starts again at the shortest
    // wait.
    EXPECT_EQ(PasswordThrottle::Instance().Failures(), 0);
}

// ---- setting a new password

TEST_F(PasswordsTest, NewPasswordNeedsTwoEqualEntries)
{
    // Created before the dialog so that it is in place when the mismatch message appears.
    MessageBoxRecorder boxes;
    CD_NewPasword dialog;
    EXPECT_EQ(dialog.windowTitle(), "Set Password");
    ASSERT_TRUE(ShowActive(&dialog));
    auto* fresh = dialog.findChild<QLineEdit*>("1007");
    auto* confirm = dialog.findChild<QLineEdit*>("1008");
    EXPECT_EQ(dialog.focusWidget(), fresh);
    EXPECT_EQ(fresh->echoMode(), QLineEdit::Password);
    EXPECT_EQ(confirm->echoMode(), QLineEdit::Password);

    QTest::keyClicks(fresh, "Secret");
    // The entries differ only in the case of one letter, which must be enough to refuse them.
    QTest::keyClicks(confirm, "secret");
    Press(&dialog, Qt::Key_Return);
    EXPECT_EQ(boxes.Texts(), QStringList{"Sifre su razlicite !"});
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(fresh->text(), QString());
    EXPECT_EQ(confirm->text(), QString());
    EXPECT_EQ(dialog.focusWidget(), fresh);
    // The result stays without a value until two equal entries are accepted.
    EXPECT_FALSE(dialog.m_strResult.has_value());

    // At most 16 characters go in.
    QTest::keyClicks(fresh, "12345678901234567890");
    // The first field cuts its 20 typed characters to 16, which equal the 16 typed here, so Return
    // accepts the pair.
    QTest::keyClicks(confirm, "1234567890123456");
    EXPECT_EQ(fresh->text(), "1234567890123456");
    Press(&dialog, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_TRUE(dialog.m_strResult.has_value());
    EXPECT_EQ(*dialog.m_strResult, "1234567890123456");
}

// The optional result tells two cases apart: an accepted empty text has a value, an abandoned
// dialog has none. A caller has to test has_value() before reading it.
TEST_F(PasswordsTest, NewPasswordEmptyEntriesGiveAnEmptyPasswordAndEscGivesNone)
{
    CD_NewPasword empty;
    ASSERT_TRUE(ShowActive(&empty));
    Press(&empty, Qt::Key_Return);
    EXPECT_EQ(empty.result(), QDialog::Accepted);
    ASSERT_TRUE(empty.m_strResult.has_value());
    EXPECT_EQ(*empty.m_strResult, QString());

    CD_NewPasword cancelled;
    ASSERT_TRUE(ShowActive(&cancelled));
    QTest::keyClicks(cancelled.focusWidget(), "abc");
    Press(&cancelled, Qt::Key_Escape);
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
    EXPECT_FALSE(cancelled.m_strResult.has_value());
}

// ---- the password settings

void TypeNewPassword(CD_NewPasword* dialog, const QString& fresh, const QString& confirm)
{
    // On equal entries Return closes the dialog. On different ones it stays open with empty
    // fields, and the caller's script has to close it.
    QTest::keyClicks(dialog->findChild<QLineEdit*>("1007"), fresh);
    QTest::keyClicks(dialog->findChild<QLineEdit*>("1008"), confirm);
    QTest::keyClick(dialog->findChild<QLineEdit*>("1008"), Qt::Key_Return);
}

TEST_F(PasswordsTest, CloseRefusesAFeaturePasswordWithoutAdministrator)
{
    MessageBoxRecorder boxes;
    CD_PasswdConfig dialog;
    EXPECT_EQ(dialog.windowTitle(), "Passwords Settings");
    ASSERT_TRUE(ShowActive(&dialog));
    {
        // The inner block ends this script before the next one for the same dialog type is set up.
        OnModal<CD_NewPasword> user([](CD_NewPasword* d) { TypeNewPassword(d, "m1", "m1"); });
        dialog.findChild<QPushButton*>("1006")->click();
        EXPECT_EQ(user.Count(), 1);
    }
    // The password is stored as soon as the inner dialog is accepted, before the settings are
    // closed.
    EXPECT_TRUE(
        PasswordStore::Verify(PasswordStore::StoredValue(PasswordStore::ManualRegistration), "m1"));
    Press(&dialog, Qt::Key_Return); // "Close"
    EXPECT_EQ(boxes.Texts(), QStringList{LoadString(141)});
    EXPECT_TRUE(dialog.isVisible());

    {
        OnModal<CD_NewPasword> user([](CD_NewPasword* d) { TypeNewPassword(d, "adm", "adm"); });
        dialog.findChild<QPushButton*>("1002")->click();
    }
    EXPECT_EQ(PasswordStore::StateOf(PasswordStore::Administrator), PasswordStore::State::Set);
    // Return acts on the focused button, so the focus is put on Close first.
    dialog.findChild<QPushButton*>("1")->setFocus();
    Press(&dialog, Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Still the one message from the refused attempt: the second Close raised none.
    EXPECT_EQ(boxes.Texts().size(), 1);
}

// Leaves a Configuration password without an Administrator one, the combination that Close
// refuses. Esc neither warns nor takes the written value back.
TEST_F(PasswordsTest, EscClosesWithoutTheCheckAndKeepsWhatWasWritten)
{
    MessageBoxRecorder boxes;
    CD_PasswdConfig dialog;
    ASSERT_TRUE(ShowActive(&dialog));
    {
        OnModal<CD_NewPasword> user([](CD_NewPasword* d) { TypeNewPassword(d, "c", "c"); });
        dialog.findChild<QPushButton*>("1004")->click();
    }
    Press(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(boxes.Texts().isEmpty());
    EXPECT_EQ(PasswordStore::StateOf(PasswordStore::Configuration), PasswordStore::State::Set);
}

TEST_F(PasswordsTest, SetCancelledOrMismatchedChangesNothing)
{
    MessageBoxRecorder boxes;
    // Kept for the comparison at the end, since hashing "old" again would give another text.
    const QString before = CheapHash("old");
    Put(PasswordStore::Administrator, before);
    CD_PasswdConfig dialog;
    {
        OnModal<CD_NewPasword> user([](CD_NewPasword* d) {
            TypeNewPassword(d, "new", "nwe");
            // The mismatch leaves the inner dialog open, and click() below returns only after it
            // has closed. One run thus covers both the mismatch and the cancel.
            QTest::keyClick(d->findChild<QLineEdit*>("1007"), Qt::Key_Escape);
        });
        dialog.findChild<QPushButton*>("1002")->click();
    }
    EXPECT_EQ(PasswordStore::StoredValue(PasswordStore::Administrator), before);
    EXPECT_EQ(boxes.Texts(), QStringList{"Sifre su razlicite !"});
}

TEST_F(PasswordsTest, ClearShowsItsMessageOnlyWhenTheWriteSucceeded)
{
    const struct
    {
        const char* button;
        QString key;
        int message;
    } clears[] = {
        {"1003", PasswordStore::Administrator, 135},
        {"1005", PasswordStore::Configuration, 136},
        {"1007", PasswordStore::ManualRegistration, 137},
    };
    CD_PasswdConfig dialog;
    for (const auto& c : clears) {
        Put(c.key, CheapHash("x"));
        // A new recorder for each password keeps its two messages apart from those of the others.
        MessageBoxRecorder boxes;
        dialog.findChild<QPushButton*>(c.button)->click();
        EXPECT_EQ(PasswordStore::StateOf(c.key), PasswordStore::State::Unset);
        // Clearing keeps the key and empties its value, so "unset" here is not the same as a
        // missing key.
        EXPECT_TRUE(Profile::Contains(PasswordStore::Section, c.key));
        // An unset password is cleared again, with its message again.
        dialog.findChild<QPushButton*>(c.button)->click();
        EXPECT_EQ(boxes.Texts(), (QStringList{LoadString(c.message), LoadString(c.message)}));
        EXPECT_TRUE(LoadString(c.message).startsWith("Password cleared !\n"));
    }

    // Must be stored before the settings file is broken, because Put would fail afterwards.
    Put(PasswordStore::Administrator, CheapHash("A"));
    BreakSettingsFile();
    for (const auto& c : clears) {
        MessageBoxRecorder boxes;
        dialog.findChild<QPushButton*>(c.button)->click();
        // Fatal, because the next check reads the first text and the list must not be empty.
        ASSERT_EQ(boxes.Texts().size(), 1);
        EXPECT_FALSE(boxes.Texts()[0].contains("Password cleared"))
            << boxes.Texts()[0].toStdString();
    }
    // The failed clear left the Administrator password in force.
    EXPECT_EQ(PasswordStore::Decide(PasswordStore::Administrator), PasswordStore::Decision::Prompt);
}

TEST_F(PasswordsTest, SetReportsAFailedWrite)
{
    // Nothing has been stored at this point, so the state at the end can be Unset only if the
    // failed write left no trace.
    BreakSettingsFile();
    MessageBoxRecorder boxes;
    CD_PasswdConfig dialog;
    {
        OnModal<CD_NewPasword> user([](CD_NewPasword* d) { TypeNewPassword(d, "a", "a"); });
        dialog.findChild<QPushButton*>("1002")->click();
    }
    ASSERT_EQ(boxes.Texts().size(), 1);
    EXPECT_EQ(PasswordStore::StateOf(PasswordStore::Administrator), PasswordStore::State::Unset);
}

} // namespace
