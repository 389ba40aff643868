#include "logview/CTqxLogViewView.h"

#include "logview/CTqxLogViewDoc.h"

#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// The resolution the view font's pixel size is meant for.
constexpr int kScreenDpi = 96;

} // namespace

CTqxLogViewView::CTqxLogViewView(CTqxLogViewDoc& doc, QWidget* parent)
    : QPlainTextEdit(parent), m_doc(doc)
{
    QFont font(QStringLiteral("Courier New"));
    font.setPixelSize(15);
    font.setStyleHint(QFont::TypeWriter);
    setFont(font);
    setReadOnly(true);
    setUndoRedoEnabled(false);
    // Keep the selection visible while the find dialog has the focus.
    QPalette p = palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight,
               p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText,
               p.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(p);
    connect(&m_doc, &CTqxLogViewDoc::loaded, this, &CTqxLogViewView::OnInitialUpdate);
    OnInitialUpdate();
}

void CTqxLogViewView::OnInitialUpdate()
{
    // The log's lines end in CR LF; the view keeps only the line breaks.
    setPlainText(QString(m_doc.Text()).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    document()->setModified(false);
}

void CTqxLogViewView::PrintTo(QPagedPaintDevice* printer) const
{
    printer->setPageMargins(QMarginsF(0.5, 0.5, 0.5, 0.5), QPageLayout::Inch);
    // Laid out on a page of screen pixels and scaled to the printer, so that the 15-pixel font
    // keeps its size on paper at any printer resolution; the margins are the printer's alone.
    QTextDocument paper;
    paper.setDefaultFont(font());
    paper.setDocumentMargin(0);
    paper.setPlainText(toPlainText());
    paper.setPageSize(printer->pageLayout().paintRectPixels(kScreenDpi).size());
    paper.print(printer);
}

bool CTqxLogViewView::FindNext(const QString& text, QTextDocument::FindFlags flags)
{
    if (text.isEmpty())
        return false;
    if (find(text, flags))
        return true;
    // Not found up to the end (or the start): once more from the other end.
    const QTextCursor keep = textCursor();
    QTextCursor from(document());
    from.movePosition(flags & QTextDocument::FindBackward ? QTextCursor::End : QTextCursor::Start);
    setTextCursor(from);
    if (find(text, flags))
        return true;
    setTextCursor(keep);
    return false;
}
