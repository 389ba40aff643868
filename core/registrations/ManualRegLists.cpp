#include "core/registrations/ManualRegLists.h"

#include "platform/DbConnection.h"
#include "platform/Profile.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace {

const QString kDatabases = QStringLiteral("Databases");

// The text of a named field; false when the row has no such field or it holds no value.
bool FieldText(const QSqlQuery& rows, const QString& name, QString& text)
{
    const int index = rows.record().indexOf(name);
    if (index < 0)
        return false;
    // An empty text is still a value here; what fails is a null, or a type that has no text form.
    const QVariant value = rows.value(index);
    if (value.isNull() || !value.canConvert<QString>())
        return false;
    text = value.toString();
    return true;
}

} // namespace

ManualRegLists::UserMapping ManualRegLists::UserMapping::FromSettings()
{
    UserMapping m;
    m.table = Profile::GetString(kDatabases, "USER MR Table", QString());
    m.firstName = Profile::GetString(kDatabases, "USER MR First name", QString());
    m.lastName = Profile::GetString(kDatabases, "USER MR Last name", QString());
    m.cardNo = Profile::GetString(kDatabases, "USER MR CardNo", QString());
    m.emplId = Profile::GetString(kDatabases, "USER MR EmplID", QString());
    // Off unless the setting is nonzero; ReadEmployees then neither selects the ID column nor
    // fills emplId.
    m.emplIdUse = Profile::GetInt(kDatabases, "USER MR EmplID Use", 0) != 0;
    return m;
}

QString ManualRegLists::Badge7x(const QString& idNo)
{
    QString badge = idNo.toUpper().trimmed();
    if (badge.size() == 16)
        return badge.mid(7, 8);
    if (badge.size() == 8)
        return badge;
    return QStringLiteral("XXXXXXXX");
}

std::int8_t ManualRegLists::UserActivityCode(const QString& entry)
{
    // "012-Lunch" gives 12, and an entry without a leading digit gives 0. Values above 127 come
    // out negative: 200 becomes -56, and 300 keeps its low 8 bits, 44. A very long number wraps
    // the unsigned value, which leaves those low bits correct.
    unsigned value = 0;
    for (const QChar c : entry) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + unsigned(c.unicode() - '0');
    }
    return std::int8_t(std::uint8_t(value & 0xFF));
}

bool ManualRegLists::ReadEmployees(DbConnection& connection, int target, const UserMapping& mapping,
                                   const std::function<void(const Employee&)>& onRow)
{
    QString statement;
    switch (target) {
    case 1:
        statement = "SELECT EmplID, CardNo, FirstName, LastName FROM tblEmployees "
                    "ORDER BY FirstName";
        break;
    case 2:
    case 3:
        statement = "SELECT IDZaposlenog, Prezime, Ime, IDNo FROM viewMediaIDActive "
                    "ORDER BY Prezime, Ime, IDZaposlenog";
        break;
    case 0:
    case 4:
        // Names from the settings, as the user configured them.
        statement = "SELECT " + mapping.cardNo + ", " + mapping.lastName + ", " +
                    mapping.firstName + (mapping.emplIdUse ? ", " + mapping.emplId : QString()) +
                    " FROM " + mapping.table + " ORDER BY " + mapping.lastName;
        break;
    default:
        // An unknown target fails before any query, and no error text is set on the connection.
        return false;
    }

    QSqlQuery rows;
    if (!connection.Select(statement, {}, rows))
        return false;
    while (rows.next()) {
        Employee e;
        bool ok = true;
        if (target == 1) {
            ok = FieldText(rows, "FirstName", e.lastName) &&
                 FieldText(rows, "LastName", e.firstName) && FieldText(rows, "CardNo", e.badge) &&
                 FieldText(rows, "EmplID", e.emplId);
            e.badge = e.badge.toUpper().trimmed();
        } else if (target == 2 || target == 3) {
            ok = FieldText(rows, "Prezime", e.lastName) && FieldText(rows, "Ime", e.firstName) &&
                 FieldText(rows, "IDNo", e.badge) && FieldText(rows, "IDZaposlenog", e.emplId);
            e.badge = Badge7x(e.badge);
        } else {
            // Fields are looked up by the configured names, so a setting has to match the column
            // name that the result reports, not merely be valid in the statement.
            ok = FieldText(rows, mapping.lastName, e.lastName) &&
                 FieldText(rows, mapping.firstName, e.firstName) &&
                 FieldText(rows, mapping.cardNo, e.badge);
            if (ok && mapping.emplIdUse) {
                const int index = rows.record().indexOf(mapping.emplId);
                const QVariant value = index < 0 ? QVariant() : rows.value(index);
                // An ID in use must have a value, as the other fields must. Text IDs stay as they
                // are, leading zeros included; other types are written as a whole number.
                if (value.isNull())
                    ok = false;
                else if (value.typeId() == QMetaType::QString)
                    e.emplId = value.toString();
                else
                    e.emplId = QString::asprintf("%d", value.toInt());
            }
        }
        if (!ok) {
            connection.SetError(QStringLiteral("A field of the employee list has no value."));
            return false;
        }
        // Rows before a bad one have already been handed over when the method returns false, so a
        // caller that collects them holds a partial list.
        onRow(e);
    }
    return true;
}

bool ManualRegLists::ReadActivities(DbConnection& connection, int target, QStringList& codes,
                                    QStringList& names)
{
    codes.clear();
    names.clear();
    const bool five = target == 1;
    const QString statement = five ? QStringLiteral("SELECT IDAct, Name FROM tblAct")
                                   : QStringLiteral("SELECT * FROM LogickaAktivnost WHERE "
                                                    "Kalendarska = ?");
    // The second statement has one placeholder, bound to 0; the first has none and so gets an
    // empty list. Statement and bindings must change together.
    QSqlQuery rows;
    if (!connection.Select(statement, five ? QVariantList() : QVariantList{0}, rows))
        return false;
    while (rows.next()) {
        QString code, name;
        if (!FieldText(rows, five ? "IDAct" : "IDLogickeAktivnosti", code) ||
            !FieldText(rows, five ? "Name" : "OpisLogAkt", name)) {
            connection.SetError(QStringLiteral("A field of the activity list has no value."));
            return false;
        }
        // Added only when both texts were read, so an index means the same activity in both lists
        // even after a failure partway.
        codes << code;
        names << name;
    }
    return true;
}

void ManualRegLists::ActivitiesFromSettings(QStringList& entries, QStringList& names)
{
    // The blank at the end of the key is part of it.
    const int count = Profile::GetInt(kDatabases, "USER MR Activity Num ", 0, 0, 999);
    const QStringList parts =
        Profile::GetString(kDatabases, "USER MR Activity", QString()).split('\n');
    entries.clear();
    names.clear();
    for (int i = 0; i < count; ++i) {
        // The count decides the length of both lists: with 3 set and two stored lines, the third
        // entry and its name are empty, and lines beyond the count are ignored.
        const QString entry = i < parts.size() ? parts[i] : QString();
        entries << entry;
        // Skips four characters, so "012-Lunch" shows "Lunch"; an entry of four or fewer gives an
        // empty name.
        names << entry.mid(4);
    }
}
