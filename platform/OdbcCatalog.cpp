/*
 * Lists ODBC driver and data-source names by walking the driver manager's enumeration. Each public
 * call hands Names a lambda around its ODBC function; Names opens an environment, repeats the call
 * until it stops succeeding, and frees the environment on return. Nothing is kept between calls.
 */
#include "platform/OdbcCatalog.h"

#include <sql.h>
#include <sqlext.h>

#include <memory>

namespace {

struct EnvFree
{
    void operator()(void* env) const { SQLFreeHandle(SQL_HANDLE_ENV, env); }
};
using Env = std::unique_ptr<void, EnvFree>;

Env OpenEnv()
{
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        return {};
    Env owner(env);
    // The version must be set before the environment can be used for a listing. If that fails,
    // owner frees the handle on return.
    if (!SQL_SUCCEEDED(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION,
                                     reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)))
        return {};
    return owner;
}

// Runs one of the two listing calls (driver or data-source names) to its end.
template <typename List>
QStringList Names(List list)
{
    QStringList names;
    const Env env = OpenEnv();
    if (!env)
        return names;
    // With two entries, the third call gives SQL_NO_DATA, which is not a success and ends the
    // loop. An error ends it the same way, so names found before it are still returned.
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        SQLCHAR name[512] = {};
        SQLSMALLINT length = 0;
        const SQLRETURN rc = list(env.get(), direction, name, SQLSMALLINT(sizeof name), &length);
        if (!SQL_SUCCEEDED(rc))
            break;
        names.append(QString::fromUtf8(reinterpret_cast<const char*>(name)));
        direction = SQL_FETCH_NEXT;
    }
    return names;
}

} // namespace

QStringList OdbcCatalog::Drivers()
{
    return Names([](SQLHENV env, SQLUSMALLINT direction, SQLCHAR* name, SQLSMALLINT size,
                    SQLSMALLINT* length) {
        SQLCHAR attributes[1024];
        SQLSMALLINT attributesLength = 0;
        return SQLDrivers(env, direction, name, size, length, attributes,
                          SQLSMALLINT(sizeof attributes), &attributesLength);
    });
}

QStringList OdbcCatalog::DataSources()
{
    return Names([](SQLHENV env, SQLUSMALLINT direction, SQLCHAR* name, SQLSMALLINT size,
                    SQLSMALLINT* length) {
        SQLCHAR description[512];
        SQLSMALLINT descriptionLength = 0;
        return SQLDataSources(env, direction, name, size, length, description,
                              SQLSMALLINT(sizeof description), &descriptionLength);
    });
}
