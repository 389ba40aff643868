#pragma once

#include "platform/Profile.h"
#include "tests/support/TestEnvironment.h"

#include <QFileInfo>

#include <gtest/gtest.h>

// Each test gets its own settings file (and with it its own key file) in a new folder.
class ProfileFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_folder = TestEnvironment::NewFolder("settings");
        Profile::SetPath(m_folder + "/Tallyx.conf");
    }
    void TearDown() override { Profile::SetPath(QString()); }

    static QString Stored(int index)
    {
        return Profile::GetString("Terminals", QString::number(index));
    }

    QString m_folder;
};
