#pragma once

#include "core/registrations/C_Registration.h"
#include "platform/DbConnection.h"
#include "ui/photo/C_PictureItem.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <deque>
#include <memory>

class C_ZelComm2Doc;
class QPainter;
class RepaintPacer;

// The photograph window: looks the holder of each shown registration up by card in the photo
// database of "Photograph" and draws the photograph scaled with the time and the names, either the
// latest alone or a grid of the latest, newest top left. Closing it only hides it.
// Interface thread only.
class CWin_Picture : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kActionTerminal = 15;

    // Reads the "Photograph" settings.
    explicit CWin_Picture(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~CWin_Picture() override;

    // Makes the caption font and opens the photo database: `connectionText` for the custom
    // lookup (DBType 3), else the reporting database's target text. One box on failure; every
    // lookup then shows the error picture.
    bool OpenDatabase(const QString& connectionText);
    // Keeps the registration as the document's last one, looks its holder up and repaints.
    // A copy: the caller may pass the document's last registration, which this sets.
    bool ShowRegistration(C_Registration reg); // NOLINT(performance-unnecessary-value-param)
    // Empties the grid and saves "PlacementPic"; the caller deletes the window after it.
    void DestroyWindow();

    // The background of colour code 0..5; black for any other.
    static QColor BackgroundColor(int code);
    // A cell's caption as lines from the top, each within `width`, at most as many as `height`
    // holds: one line when the whole caption fits, else the time, then the names together or
    // one a line; a line still too long ends in an ellipsis.
    static QStringList CaptionLines(const QFontMetrics& metrics, int width, int height,
                                    const QString& time, bool names, const QString& name1,
                                    const QString& name2);
    // Behind the caption: dark enough for its near-white text on any background colour.
    static QColor CaptionBand();

    C_ZelComm2Doc* m_pDoc = nullptr;
    int m_nDBType = 3;
    bool m_bOpen = false;
    std::unique_ptr<QFont> m_pFont;
    QString m_strName2;
    QString m_strName1;
    QString m_strComment;
    int m_bUseFirstName = 0;
    int m_bUseLastName = 0;
    int m_bUseColor = 0;
    int m_bUseComment = 0;
    QString m_strFontName;
    int m_nFontSize = 13;
    int m_nColor = 0;
    DbConnection m_pConnection;
    QString m_strColFirstName;
    QString m_strColLastName;
    QString m_strColPhoto;
    QString m_strTable;
    QString m_strColID;
    QString m_strColColor;
    QString m_strColComment;
    bool m_bIDNumber = false;
    int m_nMaxRows = 2;
    int m_nMaxCols = 4;
    int m_bMultiPic = 1;
    // Newest first, at most m_nMaxRows x m_nMaxCols.
    std::deque<C_PictureItem> m_pictures;
    QString m_strQuery;
    int m_cx = 300;
    int m_cy = 400;
    QImage m_image;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    enum class Lookup
    {
        Found,
        NotFound,
        Ambiguous,
        Failed
    };
    Lookup LookUp(const C_Registration& reg);
    bool SelectStatement(const C_Registration& reg, QString& statement, QVariantList& values) const;
    void AddGridCell(const QImage& picture);
    void DrawPhoto(QPainter& painter, const QRect& rect, const QImage& picture,
                   const C_Registration& reg) const;
    void DrawPhotoItem(QPainter& painter, const QRect& rect, const C_PictureItem& item) const;
    void DrawCell(QPainter& painter, const QRect& rect, const QImage& picture,
                  const C_Registration& reg, bool names, const QString& name1,
                  const QString& name2) const;

    // The registration shown alone (the document's last one).
    C_Registration m_regShown;
    // A block of registrations is painted once a frame, the last one shown.
    RepaintPacer* m_pacer = nullptr;
};
