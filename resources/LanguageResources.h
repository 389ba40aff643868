#pragma once

#include <QString>

// Where the current language library's resources appear in the program's resource tree.
namespace LanguageResources {

inline const QString kRoot = QStringLiteral("/language");
// The translation of the program's texts.
inline const QString kTranslation = QStringLiteral("tallyx.qm");

// The resource path of one of the library's files, for example "pictures/193.png".
inline QString Path(const QString& name)
{
    return ':' + kRoot + '/' + name;
}

// A picture the library replaces, by its resource id.
inline QString PicturePath(int id)
{
    return Path(QStringLiteral("pictures/%1.png").arg(id));
}

} // namespace LanguageResources
