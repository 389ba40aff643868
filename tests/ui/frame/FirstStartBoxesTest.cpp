// The first start's configuration with the program's real boxes: a box that answers what the
// person just did in the sheet, the wizard or the connection dialog comes at once, over it.
#include "core/app/C_ZelComm2App.h"
#include "platform/Profile.h"
#include "resources/StringTable.h"
#include "tests/support/TestEnvironment.h"
#include "tests/ui/DialogDriver.h"
#include "ui/frame/C_MainFrame.h"
#include "ui/options/CD_ConnectionText.h"
#include "ui/options/CPP_OptionsTerm.h"
#include "ui/options/CPS_Options.h"
#include "ui/wizard/CPS_TermiWizard.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QWizard>

#include <gtest/gtest.h>

namespace {

using DialogDriver::OnModal;

// Looks the control up by object name and reports the id when it is absent. EXPECT is used because
// ASSERT compiles only in functions that return void.
template <typename T>
T* Control(QWidget* window, const char* id)
{
    T* control = window->findChild<T*>(QString::fromLatin1(id));
    EXPECT_NE(control, nullptr) << id;
    return control;
}

// One record for each message box, kept in the order in which the boxes appeared.
struct ShownBox
{
    QString text;
    QString over; // the dialog the box lay over
};

TEST(FirstStartBoxes, ABoxAnsweringTheConfigurationComesAtOnce)
{
    const QString folder = TestEnvironment::NewFolder("firststart");
    Profile::SetPath(folder + "/Tallyx.conf");
    Profile::WriteInt("Settings", "TCP Port", TestEnvironment::FreeTcpPort());
    InstallTerminalWizard();

    QList<ShownBox> shown;
    QPointer<QWidget> current;
    // The handlers must exist before InitInstance, which runs the sheet modally. Each driven
    // dialog notes itself in `current`, so a box raised during a click is recorded over that
    // dialog. A box held back until later would carry another class name or an empty one.
    OnModal<QMessageBox> boxes([&](QMessageBox* box) {
        shown.append({box->text(), current ? current->metaObject()->className() : QString()});
        box->defaultButton()->click();
    });
    OnModal<CD_ConnectionText> connection([&](CD_ConnectionText* dialog) {
        current = dialog;
        Control<QLineEdit>(dialog, "database")->setText(folder + "/test.db");
        Control<QPushButton>(dialog, "test")->click();
        // Cleared before the dialog closes, so a box that comes late is not credited to it.
        current = nullptr;
        dialog->reject();
    });
    OnModal<CPS_TermiWizard> wizard([&](CPS_TermiWizard* dialog) {
        current = dialog;
        Control<QRadioButton>(dialog->currentPage(), "1017")->click();
        QTest::keyClicks(Control<QLineEdit>(dialog->currentPage(), "1149"), "Hall");
        dialog->button(QWizard::NextButton)->click();
        // No address: it has no name either.
        dialog->button(QWizard::FinishButton)->click();
        current = nullptr;
        dialog->reject();
    });
    OnModal<CPS_Options> sheet([&](CPS_Options* dialog) {
        current = dialog;
        auto* port = Control<QLineEdit>(dialog, "1073");
        // 80 lies below the lower limit of 1025, so OK brings the first box and the sheet stays
        // open for the following steps.
        port->setText("80");
        Control<QPushButton>(dialog, "1")->click();
        // Puts the port back in range, since the three expected boxes leave no room for a second
        // range message.
        port->setText(QString::number(TestEnvironment::FreeTcpPort()));
        Control<QPushButton>(dialog, "1003")->click();
        Control<QPushButton>(dialog, "1114")->click();
        // The handlers of the connection dialog and the wizard have set `current` to null, so the
        // sheet names itself again.
        current = dialog;
        dialog->reject();
    });
    {
        C_MainFrame frame;
        C_ZelComm2App app(frame);
        app.InitInstance({"Tallyx"});
        EXPECT_EQ(sheet.Count(), 1);
        // ASSERT, because the lines below index the list up to 2.
        ASSERT_EQ(shown.size(), 3) << "boxes held back";
        EXPECT_EQ(shown[0].text, "Please enter an integer between 1025 and 65535.");
        EXPECT_EQ(shown[0].over, "CPS_Options");
        EXPECT_TRUE(shown[1].text.startsWith("Test connection ")) << shown[1].text.toStdString();
        EXPECT_EQ(shown[1].over, "CD_ConnectionText");
        EXPECT_EQ(shown[2].text, LoadString(177));
        EXPECT_EQ(shown[2].over, "CPS_TermiWizard");
        frame.OnAppExit();
        app.ExitInstance();
    }
    // The wizard is installed through a static function and would outlast this test, so an empty
    // function takes it out again.
    CPP_OptionsTerm::SetWizard({});
    Profile::SetPath(QString());
}

} // namespace
