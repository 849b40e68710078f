#pragma once
// Dialog units to pixels by a font's base units, the way the dialog manager lays out a form:
// the horizontal unit is a quarter of the average width of the 52 Latin letters, the vertical
// unit an eighth of the font's height.

#include <QFont>
#include <QRect>
#include <QSize>

namespace veltro {

class CDialogUnits {
public:
    explicit CDialogUnits(const QFont& font);
    CDialogUnits(int baseX, int baseY) : m_baseX(baseX), m_baseY(baseY) {}

    int BaseX() const { return m_baseX; }
    int BaseY() const { return m_baseY; }

    int X(int dialogUnits) const;
    int Y(int dialogUnits) const;
    // Each of x, y, width and height converted on its own, as a dialog template's are.
    QRect Rect(int x, int y, int width, int height) const;
    QSize Size(int width, int height) const;

private:
    int m_baseX;
    int m_baseY;
};

}  // namespace veltro
