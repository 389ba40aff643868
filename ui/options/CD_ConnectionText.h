#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QLineEdit;
class QPushButton;

// Builds a connection text: an SQLite file, an installed ODBC driver with server, port, database,
// user and password, or a configured ODBC data source with user and password. "Test" opens the
// text once, with the login time-out, and says whether it connected.
class CD_ConnectionText : public QDialog
{
    Q_OBJECT

public:
    explicit CD_ConnectionText(QWidget* parent = nullptr);

    // The text the fields give now.
    QString ConnectionText() const;
    // Opens the text and reports the outcome in a message box; true when it connected.
    bool OnTest();

private:
    void OnSourceChanged();
    // The database field from a file chooser, for an SQLite file.
    void OnBrowse();

    QComboBox* m_source;
    QLineEdit* m_server;
    QLineEdit* m_port;
    QLineEdit* m_database;
    QPushButton* m_browse;
    QLineEdit* m_user;
    QLineEdit* m_password;
};
