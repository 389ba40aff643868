#pragma once

#include <QPlainTextEdit>
#include <QTextDocument>

class QPagedPaintDevice;
class CTqxLogViewDoc;

// The read-only text of the document in a fixed-width font.
class CTqxLogViewView : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit CTqxLogViewView(CTqxLogViewDoc& doc, QWidget* parent = nullptr);

    // Prints the whole text (or the selection, when the printer asks for it) with half-inch
    // margins.
    void PrintTo(QPagedPaintDevice* printer) const;
    // Finds the next match from the cursor in the direction of `flags`, wrapping once; selects it.
    bool FindNext(const QString& text, QTextDocument::FindFlags flags);

private:
    void OnInitialUpdate();

    CTqxLogViewDoc& m_doc;
};
