#pragma once

#include <QString>

// The causes of a failed file operation, numbered as the log's error texts know them.
enum FileErrorCause
{
    kFileErrorNone = 0,
    kFileErrorGeneric = 1,
    kFileErrorNotFound = 2,
    kFileErrorBadPath = 3,
    kFileErrorTooManyOpenFiles = 4,
    kFileErrorAccessDenied = 5,
    kFileErrorInvalidFile = 6,
    kFileErrorRemoveCurrentDir = 7,
    kFileErrorDirectoryFull = 8,
    kFileErrorBadSeek = 9,
    kFileErrorHardIO = 10,
    kFileErrorSharingViolation = 11,
    kFileErrorLockViolation = 12,
    kFileErrorDiskFull = 13,
    kFileErrorEndOfFile = 14,
};

// The English text of a cause; "UNKNOWN ERROR !" for any other number.
QString FileErrorText(int cause);
// The cause that an errno value stands for; 0 for 0.
int FileErrorCauseOf(int osError);
