#pragma once

#include <QObject>
#include <QString>

// The viewer's document: the text of one unscrambled log. Holds no widget, so that loading can be
// tested without a window.
class CTqxLogViewDoc : public QObject
{
    Q_OBJECT
public:
    explicit CTqxLogViewDoc(QObject* parent = nullptr);

    // The program's log in the data home.
    static QString LogPath();

    // A fresh snapshot of the program's log: copied to a private temporary file (so the log is
    // read only for as long as the copy takes), unscrambled from there, the copy removed. For
    // start-up, File New and Refresh. Always true: a log that cannot be read leaves the text empty.
    bool OnNewDocument();
    // Loads the file unscrambled; a file that is not a log gives unreadable text. True whatever
    // happened; a file that cannot be opened is reported and leaves the text empty.
    bool OnOpenDocument(const QString& path);

    QString Text() const { return m_text; }
    // The file shown: the program's log after OnNewDocument.
    QString PathName() const { return m_pathName; }

signals:
    void loaded();

private:
    bool Load(const QString& path);
    void ReportCannotOpen(const QString& path);

    QString m_text;
    QString m_pathName;
};
