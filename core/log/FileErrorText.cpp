/*
 * Translates failures in two steps: FileErrorCauseOf folds an errno value into one of the log's
 * cause numbers, and FileErrorText turns that number into a sentence. The steps are separate
 * functions, so a caller holding an errno must convert it first; passing it directly would pick an
 * unrelated text, as ENOSPC (28 on Linux) would give the unknown error text instead of the one for
 * a full disk.
 */
#include "core/log/FileErrorText.h"

#include <cerrno>

QString FileErrorText(int cause)
{
    switch (cause) {
    case kFileErrorGeneric:
        return QStringLiteral("An unspecified error occurred.");
    case kFileErrorNotFound:
        return QStringLiteral("The file could not be located.");
    case kFileErrorBadPath:
        return QStringLiteral("All or part of the path is invalid.");
    case kFileErrorTooManyOpenFiles:
        return QStringLiteral("The permitted number of open files was exceeded.");
    case kFileErrorAccessDenied:
        return QStringLiteral("The file could not be accessed.");
    case kFileErrorInvalidFile:
        return QStringLiteral("There was an attempt to use an invalid file handle.");
    case kFileErrorRemoveCurrentDir:
        return QStringLiteral("The current working directory cannot be removed.");
    case kFileErrorDirectoryFull:
        return QStringLiteral("There are no more directory entries.");
    case kFileErrorBadSeek:
        return QStringLiteral("There was an error trying to set the file pointer.");
    case kFileErrorHardIO:
        return QStringLiteral("There was a hardware error.");
    case kFileErrorSharingViolation:
        return QStringLiteral("SHARE.EXE was not loaded, or a shared region was locked.");
    case kFileErrorLockViolation:
        return QStringLiteral("There was an attempt to lock a region that was already locked.");
    case kFileErrorDiskFull:
        return QStringLiteral("The disk is full.");
    case kFileErrorEndOfFile:
        return QStringLiteral("The end of file was reached.");
    // Also reached by kFileErrorNone, so callers should test for success before asking for a text.
    default:
        return QStringLiteral("UNKNOWN ERROR !");
    }
}

int FileErrorCauseOf(int osError)
{
    switch (osError) {
    case 0:
        return kFileErrorNone;
    case ENOENT:
        return kFileErrorNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return kFileErrorBadPath;
    case EMFILE:
    case ENFILE:
        return kFileErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    // Opening a directory for writing fails with EISDIR, which is reported as a file that could
    // not be accessed.
    case EISDIR:
        return kFileErrorAccessDenied;
    case EBADF:
        return kFileErrorInvalidFile;
    case EBUSY:
    case ETXTBSY:
        return kFileErrorSharingViolation;
    case ESPIPE:
    case EOVERFLOW:
        return kFileErrorBadSeek;
    case EIO:
        return kFileErrorHardIO;
    // EWOULDBLOCK has the same value on Linux, so listing it as a further case would not compile
    // there.
    case EAGAIN:
        return kFileErrorLockViolation;
    case ENOSPC:
    case EDQUOT:
    // A file size limit and a used-up quota are reported like a full disk.
    case EFBIG:
        return kFileErrorDiskFull;
    // An unlisted errno still gives a nonzero cause, so a failure cannot turn into kFileErrorNone.
    default:
        return kFileErrorGeneric;
    }
}
