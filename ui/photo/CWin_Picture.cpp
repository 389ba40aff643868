#include "ui/photo/CWin_Picture.h"

#include "core/app/C_ZelComm2Doc.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "resources/StringTable.h"
#include "ui/controls/CEditPicCols.h"
#include "ui/controls/CEditPicRows.h"
#include "ui/controls/FixedPictures.h"
#include "ui/controls/RepaintPacer.h"
#include "ui/controls/WindowPlacement.h"

#include <QCloseEvent>
#include <QLoggingCategory>
#include <QPainter>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

Q_LOGGING_CATEGORY(lcPicture, "tallyx.trace", QtWarningMsg)

namespace {

const QString kSection = QStringLiteral("Photograph");
const QString kPlacementKey = QStringLiteral("PlacementPic");
// The stored placement is taken at the first show of the process only.
bool s_bPlacementApplied = false;

QString Setting(const char* key)
{
    return Profile::GetString(kSection, QString::fromLatin1(key));
}
int Number(const char* key, int defaultValue)
{
    return Profile::GetInt(kSection, QString::fromLatin1(key), defaultValue);
}

// "contains the key": the key is a bound value, the wildcards around it are ours.
QString ContainsPattern(const QString& key)
{
    // Key "123" becomes "%123%", which matches "00123" as well as "1234"; this is why LookUp tests
    // for a second row.
    return QLatin1Char('%') + key + QLatin1Char('%');
}

} // namespace

CWin_Picture::CWin_Picture(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
    setObjectName(QStringLiteral("CWin_Picture"));
    // Qt does not clear the background of an opaque widget, so paintEvent must cover the whole
    // area itself; its first black fill does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_pacer = new RepaintPacer(this);
    m_bUseFirstName = Number("First Name Use", 0);
    m_bUseLastName = Number("Last Name Use", 0);
    m_bUseColor = Number("Color Use", 0);
    m_bUseComment = Number("Comment Use", 0);
    m_strFontName =
        Profile::GetString(kSection, QStringLiteral("Font Name"), QStringLiteral("Tahoma Bold"));
    m_nFontSize = Number("Font Size", 13);
    m_strColFirstName = Setting("First name");
    m_strColLastName = Setting("Last name");
    m_strColPhoto = Setting("Photo");
    m_strTable = Setting("Table");
    m_strColID = Setting("ID");
    m_strColColor = Setting("Color");
    m_strColComment = Setting("Comment");
    m_bIDNumber = Number("ID Number", 0) != 0;
    // Out-of-range sizes would divide by zero or ask for thousands of cells.
    m_nMaxRows = std::clamp(Number("MaxRows", 2), CEditPicRows::kMinimum, CEditPicRows::kMaximum);
    m_nMaxCols = std::clamp(Number("MaxCols", 4), CEditPicCols::kMinimum, CEditPicCols::kMaximum);
    m_bMultiPic = Number("MultiPic", 1);
    // Starts at 300 x 400, the initial values of the two members; resizeEvent later keeps them
    // equal to the real size, and painting uses them.
    resize(m_cx, m_cy);
}

CWin_Picture::~CWin_Picture() = default;

// The open flag drops first, so after a failed reopening LookUp returns Failed at once. The font
// is made before connecting, so captions are drawn even when no database opens.
bool CWin_Picture::OpenDatabase(const QString& connectionText)
{
    m_bOpen = false;
    m_pFont = std::make_unique<QFont>(m_strFontName);
    // Qt accepts only pixel sizes above zero, so a "Font Size" of 0 or less becomes 1.
    m_pFont->setPixelSize(std::max(1, m_nFontSize));
    m_nDBType = Number("DBType", 3);
    QString text;
    // Types 0 to 2 index the key table: type 2 reads "SQL Server3". Type 3 uses the caller's text.
    // For any other type the text stays empty, and SelectStatement refuses that type as well.
    switch (m_nDBType) {
    case 3:
        text = connectionText;
        break;
    case 0:
    case 1:
    case 2: {
        static const char* const keys[] = {"SQL Server", "SQL Server2", "SQL Server3"};
        text =
            Profile::GetString(QStringLiteral("Databases"), QString::fromLatin1(keys[m_nDBType]));
        break;
    }
    default:
        break;
    }
    if (m_pConnection.Open(text)) {
        m_bOpen = true;
        return true;
    }
    const DbError& error = m_pConnection.LastError();
    MessageBox::Show(QStringLiteral("%1\n%2\n").arg(error.source, error.description),
                     MessageBox::Icon::Error);
    return false;
}

// The values must stand in the order of the question marks, as they are bound by position. The
// card key is passed as a value; the table and column names of type 3 go into the text, because
// SQL cannot bind identifiers. False for an unknown type, which LookUp turns into Failed.
bool CWin_Picture::SelectStatement(const C_Registration& reg, QString& statement,
                                   QVariantList& values) const
{
    const QString key = m_bIDNumber ? QString::number(qint64(reg.m_nCardNumber)) : reg.m_strCard;
    switch (m_nDBType) {
    case 0:
        statement = QStringLiteral(
            "SELECT firstname, lastname, photograph FROM tblEmployees WHERE cardno LIKE ?");
        values = {ContainsPattern(key)};
        return true;
    case 1:
    case 2: {
        // Padded with zeros to the form of CONVERT style 120, such as "2024-03-05 07:08:09". In
        // that form the order of the strings is the order of the times, so the statement can
        // compare text; without the padding "9" would sort after "10".
        const QString when = QStringLiteral("%1-%2-%3 %4:%5:%6")
                                 .arg(reg.m_nFullYear, 4, 10, QLatin1Char('0'))
                                 .arg(reg.m_nMonth, 2, 10, QLatin1Char('0'))
                                 .arg(reg.m_nDay, 2, 10, QLatin1Char('0'))
                                 .arg(reg.m_nHour, 2, 10, QLatin1Char('0'))
                                 .arg(reg.m_nMinute, 2, 10, QLatin1Char('0'))
                                 .arg(reg.m_nSecond, 2, 10, QLatin1Char('0'));
        // The card matches without wildcards on eight characters: the last ten of IDNo less the
        // final two, so "0012345678AB" gives "12345678". The period includes its start and
        // excludes its end, so a card passed on at a given moment belongs to the new holder from
        // that moment; a null VaziDo means the period is still open.
        statement = QStringLiteral(
            "SELECT v.IDZaposlenog, v.Prezime, v.Ime, v.IDNo, z.Fotografija "
            "FROM viewMediaIDHist v INNER JOIN Zaposleni z ON v.IDZaposlenog = z.IDZaposlenog "
            "WHERE LEFT(RIGHT(v.IDNo, 10), 8) = ? AND ((v.VaziDo IS NOT NULL AND "
            "CONVERT(varchar(19), v.VaziOd, 120) <= ? AND ? < CONVERT(varchar(19), v.VaziDo, 120)) "
            "OR (v.VaziDo IS NULL AND CONVERT(varchar(19), v.VaziOd, 120) <= ?))");
        // Four question marks need four values, hence the same time three times.
        values = {key.toUpper(), when, when, when};
        return true;
    }
    case 3: {
        // LookUp reads these columns by position, so a change of order here needs the same change
        // there. With the first name and the comment switched on, the photograph is column 0, the
        // first name 1 and the comment 2.
        QStringList columns{m_strColPhoto};
        if (m_bUseFirstName)
            columns << m_strColFirstName;
        if (m_bUseLastName)
            columns << m_strColLastName;
        if (m_bUseColor)
            columns << m_strColColor;
        if (m_bUseComment)
            columns << m_strColComment;
        statement = QStringLiteral("SELECT %1 FROM %2 WHERE %3 LIKE ?")
                        .arg(columns.join(QStringLiteral(", ")), m_strTable, m_strColID);
        values = {ContainsPattern(key)};
        return true;
    }
    default:
        return false;
    }
}

// Sets the names, comment, colour and image only when exactly one row matches; every other result
// leaves them as they were for ShowRegistration to deal with.
CWin_Picture::Lookup CWin_Picture::LookUp(const C_Registration& reg)
{
    QVariantList values;
    if (!m_bOpen || !SelectStatement(reg, m_strQuery, values))
        return Lookup::Failed;
    QSqlQuery rows;
    if (!m_pConnection.Select(m_strQuery, values, rows)) {
        qCDebug(lcPicture) << m_pConnection.LastError().description;
        return Lookup::Failed;
    }
    // A missing first row can mean an empty result or a failed fetch; the query's last error tells
    // them apart, and the two get different pictures.
    if (!rows.next())
        return rows.lastError().isValid() ? Lookup::Failed : Lookup::NotFound;
    // The record is taken before the next call moves the query on to a possible second row.
    const QSqlRecord row = rows.record();
    // Two matches do not say who holds the card: key "12" fits both "0123" and "1234". No holder
    // is picked.
    if (rows.next())
        return Lookup::Ambiguous;

    QString photoColumn;
    switch (m_nDBType) {
    case 0:
        m_strName2 = row.value(QStringLiteral("lastname")).toString();
        m_strName1 = row.value(QStringLiteral("firstname")).toString();
        photoColumn = QStringLiteral("photograph");
        break;
    case 1:
    case 2:
        // DrawCell writes m_strName1 before m_strName2, so Prezime precedes Ime in the caption.
        m_strName2 = row.value(QStringLiteral("Ime")).toString();
        m_strName1 = row.value(QStringLiteral("Prezime")).toString();
        photoColumn = QStringLiteral("Fotografija");
        break;
    default: {
        // Read by position: the statement lists the columns in this order.
        int column = 1;
        if (m_bUseFirstName)
            m_strName2 = row.value(column++).toString();
        if (m_bUseLastName)
            m_strName1 = row.value(column++).toString();
        if (m_bUseColor) {
            const int color = row.value(column++).toInt();
            // Code 6 becomes 0, which is black. A negative code is kept, but BackgroundColor gives
            // black for it too.
            m_nColor = color > 5 ? 0 : color;
        }
        if (m_bUseComment)
            m_strComment = row.value(column++).toString();
        photoColumn = m_strColPhoto;
        break;
    }
    }
    // Type 3 takes the photograph by position 0, so it does not depend on the field name the
    // driver reports for the configured column.
    const QByteArray photo =
        m_nDBType == 3 ? row.value(0).toByteArray() : row.value(photoColumn).toByteArray();
    // No stored photograph gives the silhouette. Bytes that cannot be decoded give a null image,
    // which ShowRegistration keeps out of the grid and DrawCell skips, leaving background, caption
    // and frame.
    if (photo.isEmpty())
        m_image = FixedPictures::Bitmap(FixedPictures::kSilhouette);
    else if (!m_image.loadFromData(photo))
        m_image = QImage();
    return Lookup::Found;
}

bool CWin_Picture::ShowRegistration(
    C_Registration reg) // NOLINT(performance-unnecessary-value-param)
{
    m_regShown = reg;
    if (m_pDoc)
        m_pDoc->SetLastRegistration(reg);
    m_strComment.clear();
    m_strName1.clear();
    m_strName2.clear();

    if (reg.EffectiveAction() == kActionTerminal) {
        m_image = FixedPictures::Bitmap(FixedPictures::kTerminal);
        m_strName1 = reg.m_strActionTran;
        if (m_bMultiPic)
            AddGridCell(m_image);
        m_pacer->Hold();
        update();
        return true;
    }

    switch (LookUp(reg)) {
    case Lookup::Found:
        if (!m_image.isNull() && m_bMultiPic)
            AddGridCell(m_image);
        break;
    case Lookup::NotFound:
        // Nobody holds the card: the empty portrait, not the database-error picture.
        m_image = FixedPictures::Bitmap(FixedPictures::kSilhouette);
        if (m_bMultiPic)
            AddGridCell(m_image);
        break;
    case Lookup::Ambiguous:
        break;
    case Lookup::Failed:
        if (m_bMultiPic)
            AddGridCell(FixedPictures::Bitmap(FixedPictures::kQuestion));
        else
            m_image = FixedPictures::Bitmap(FixedPictures::kQuestion);
        break;
    }
    m_pacer->Hold();
    update();
    return true;
}

// Makes room before adding, so the grid never exceeds its cells: with 2 x 4 the ninth picture
// drops the oldest from the back. The names and the registration come from the members, not from
// the arguments.
void CWin_Picture::AddGridCell(const QImage& picture)
{
    const std::size_t cells = std::size_t(m_nMaxRows) * std::size_t(m_nMaxCols);
    while (m_pictures.size() >= cells)
        m_pictures.pop_back();
    m_pictures.push_front(C_PictureItem{m_strName1, m_strName2, m_regShown, picture});
}

void CWin_Picture::DestroyWindow()
{
    m_pictures.clear();
    WindowPlacement::Save(*this, kPlacementKey);
    hide();
}

QColor CWin_Picture::BackgroundColor(int code)
{
    switch (code) {
    case 1:
        return QColor(255, 255, 255);
    case 2:
        return QColor(0, 0, 255);
    case 3:
        return QColor(0, 255, 0);
    case 4:
        return QColor(255, 255, 0);
    case 5:
        return QColor(255, 0, 0);
    default:
        return QColor(0, 0, 0);
    }
}

QStringList CWin_Picture::CaptionLines(const QFontMetrics& metrics, int width, int height,
                                       const QString& time, bool names, const QString& name1,
                                       const QString& name2)
{
    const auto fits = [&](const QString& text) { return metrics.horizontalAdvance(text) <= width; };
    const QString whole = names ? time + QLatin1Char(' ') + name1 + QLatin1Char(' ') + name2 : time;
    QStringList lines;
    if (fits(whole) || !names) {
        lines << whole;
    } else {
        lines << time;
        const QString both = (name1 + QLatin1Char(' ') + name2).trimmed();
        if (fits(both) || name1.isEmpty() || name2.isEmpty())
            lines << both;
        else
            lines << name1 << name2;
    }
    lines.removeAll(QString());
    const int room = std::max(1, height / std::max(1, metrics.height()));
    while (lines.size() > room)
        lines.removeLast();
    for (QString& line : lines)
        line = metrics.elidedText(line, Qt::ElideRight, width);
    return lines;
}

QColor CWin_Picture::CaptionBand()
{
    return QColor(0, 0, 0, 170);
}

void CWin_Picture::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_bMultiPic) {
        auto item = m_pictures.cbegin();
        // Cells fill row by row from the newest; once the pictures run out, the remaining cells
        // stay black.
        for (int r = 0; r < m_nMaxRows && item != m_pictures.cend(); ++r) {
            for (int c = 0; c < m_nMaxCols && item != m_pictures.cend(); ++c, ++item) {
                // Each edge is computed from the full width, so rounding leaves no strip at the
                // right: 302 pixels in 4 columns give edges 0, 75, 151, 226 and 302. The corner
                // passed to QRect is inclusive, hence the - 1.
                const QRect cell(
                    QPoint(c * m_cx / m_nMaxCols, r * m_cy / m_nMaxRows),
                    QPoint((c + 1) * m_cx / m_nMaxCols - 1, (r + 1) * m_cy / m_nMaxRows - 1));
                // One pixel off each side leaves a black line two pixels wide between neighbouring
                // cells.
                DrawPhotoItem(painter, cell.adjusted(1, 1, -1, -1), *item);
            }
        }
    } else {
        DrawPhoto(painter, QRect(0, 0, m_cx, m_cy), m_image, m_regShown);
    }
}

// Types 1 and 2 caption the names whatever the settings, type 3 when one of the three text columns
// is switched on, and type 0 shows the time alone.
void CWin_Picture::DrawPhoto(QPainter& painter, const QRect& rect, const QImage& picture,
                             const C_Registration& reg) const
{
    const bool names = m_nDBType == 1 || m_nDBType == 2 ||
                       (m_nDBType == 3 && (m_bUseFirstName || m_bUseLastName || m_bUseComment));
    DrawCell(painter, rect, picture, reg, names, m_strName1, m_strName2);
}

// The caption comes from the cell's own copy, so older cells keep their names and times when a new
// registration arrives.
void CWin_Picture::DrawPhotoItem(QPainter& painter, const QRect& rect,
                                 const C_PictureItem& item) const
{
    const bool names = m_bUseFirstName || m_bUseLastName || m_bUseComment;
    DrawCell(painter, rect, item.m_pImage, item.m_reg, names, item.m_strName1, item.m_strName2);
}

void CWin_Picture::DrawCell(QPainter& painter, const QRect& rect, const QImage& picture,
                            const C_Registration& reg, bool names, const QString& name1,
                            const QString& name2) const
{
    if (rect.isEmpty())
        return;
    painter.fillRect(rect, BackgroundColor(m_nColor));
    if (!picture.isNull()) {
        const double f = std::min(double(rect.height()) / picture.height(),
                                  double(rect.width()) / picture.width());
        const int w = int(picture.width() * f);
        const int h = int(picture.height() * f);
        const QRect target(rect.left() + (rect.width() - w) / 2,
                           rect.top() + (rect.height() - h) / 2, w, h);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(target, picture);
    }
    if (m_pFont) {
        const QString time = QStringLiteral("%1:%2")
                                 .arg(reg.m_nHour, 2, 10, QLatin1Char('0'))
                                 .arg(reg.m_nMinute, 2, 10, QLatin1Char('0'));
        painter.setFont(*m_pFont);
        const QFontMetrics metrics = painter.fontMetrics();
        const QRect textRect = rect.adjusted(1, 0, -1, 0);
        const QStringList lines =
            CaptionLines(metrics, textRect.width(), textRect.height(), time, names, name1, name2);
        const int line = metrics.height();
        QRect band(rect.left(), rect.bottom() + 1 - int(lines.size()) * line, rect.width(),
                   int(lines.size()) * line);
        painter.fillRect(band.intersected(rect), CaptionBand());
        painter.setPen(QColor(250, 250, 250));
        for (const QString& text : lines) {
            painter.drawText(QRect(textRect.left(), band.top(), textRect.width(), line),
                             Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine, text);
            band.setTop(band.top() + line);
        }
    }
    painter.setPen(Qt::white);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
}

void CWin_Picture::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_cx = width();
    m_cy = height();
}

void CWin_Picture::closeEvent(QCloseEvent* event)
{
    WindowPlacement::Save(*this, kPlacementKey);
    if (m_pDoc)
        m_pDoc->SetPictureShow(false);
    hide();
    event->ignore();
}

void CWin_Picture::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    setWindowTitle(LoadString(161));
    // While the widget is embedded in another, the flag stays unset and the stored placement waits
    // for the first show as a window.
    if (!s_bPlacementApplied && isWindow()) {
        s_bPlacementApplied = true;
        WindowPlacement::Restore(*this, kPlacementKey);
    }
}
