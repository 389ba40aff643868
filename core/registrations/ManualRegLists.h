#pragma once

#include "platform/DbError.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class DbConnection;

// The employee and activity lists of manual registration, read from a target database (target
// numbers in the document's order: 0 Desktop, 1 reporting 5.x, 2 and 3 reporting 7.x, 4 user
// database) or, for the user database's activities, from the settings.
class ManualRegLists
{
public:
    struct Employee
    {
        QString lastName;
        QString firstName;
        QString badge;
        QString emplId;
    };
    // Where the Desktop and user databases keep their employees ("Databases" "USER MR ...").
    struct UserMapping
    {
        QString table;
        QString firstName;
        QString lastName;
        QString cardNo;
        QString emplId;
        bool emplIdUse = false;

        static UserMapping FromSettings();
    };

    // The rows of the target's employee query, handed one by one to `onRow` in the order read.
    // False at the first database error, or a field that is missing or has no value.
    static bool ReadEmployees(DbConnection& connection, int target, const UserMapping& mapping,
                              const std::function<void(const Employee&)>& onRow);
    // The activities of targets 0..3: their codes and names, in the same order.
    static bool ReadActivities(DbConnection& connection, int target, QStringList& codes,
                               QStringList& names);
    // The user database's activities from "USER MR Activity Num " and "USER MR Activity": the
    // whole stored entries and the names shown (the entry after its code and dash).
    static void ActivitiesFromSettings(QStringList& entries, QStringList& names);

    // A 7.x badge as listed and registered: 16 characters give the 8 from position 7, 8 stay,
    // any other length reads "XXXXXXXX".
    static QString Badge7x(const QString& idNo);
    // The action code of a user-database activity entry: its leading decimal digits, 8 bits.
    static std::int8_t UserActivityCode(const QString& entry);
};
