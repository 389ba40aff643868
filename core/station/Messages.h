#pragma once

#include <QString>

// Names of the registered messages the worker and forwarding threads use.
inline const QString kDbThreadMsg =
    QStringLiteral("DB_THREAD_MSG-{E00734EB-BCEA-4520-A5A7-78F697DBFE1C}");
inline const QString kRegThreadMsg =
    QStringLiteral("REG_THREAD_MSG-{E00734EB-BCEA-4520-A5A7-78F697DBFE1C}");
inline const QString kStopRegWriteMsg =
    QStringLiteral("STOP_REG_WRITE_MSG-{E00734EB-BCEA-4520-A5A7-78F697DBFE1C}");

// The named mutex around appends to the registrations text file.
inline const QString kRegMutexName = QStringLiteral("REG-19E38CD0-F7BE-452c-B619-1DB813210002");

// Private messages of the main program.
constexpr int WM_USER = 0x0400;
constexpr int WM_APP = 0x8000;
constexpr int WM_RECREATE_VIEW = WM_USER + 1;
constexpr int WM_TERM_REQUEST = WM_USER + 9;
constexpr int WM_TRAY_NOTIFY = WM_USER + 189;
constexpr int WM_UPDATE_DATA = WM_APP + 2;
