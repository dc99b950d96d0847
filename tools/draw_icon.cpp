// Draws the editor's icon, a sheet of paper with lines of text and a quill stroke, and writes it
// as a PNG of SIZE pixels square (128 unless given): draw-icon OUTPUT.png [SIZE]
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    const int size = argc == 3 ? std::atoi(argv[2]) : 128;
    if (argc < 2 || argc > 3 || size < 16 || size > 1024) {
        std::fprintf(stderr, "usage: draw-icon OUTPUT.png [SIZE from 16 to 1024]\n");
        return 2;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 128.0, size / 128.0);  // drawn on a 128-pixel grid

    painter.setPen(QPen(QColor(0x2b, 0x3a, 0x55), 4));
    painter.setBrush(QColor(0xfd, 0xfd, 0xf8));
    painter.drawRoundedRect(QRectF(20, 10, 80, 108), 8, 8);

    painter.setPen(QPen(QColor(0x6a, 0x7b, 0x98), 5, Qt::SolidLine, Qt::RoundCap));
    for (int line = 0; line < 6; ++line) {
        const int y = 30 + line * 14;
        painter.drawLine(34, y, line % 3 == 2 ? 62 : 86, y);
    }

    QPainterPath quill;
    quill.moveTo(118, 20);
    quill.cubicTo(96, 30, 78, 60, 70, 96);
    quill.cubicTo(88, 70, 104, 50, 118, 20);
    painter.setPen(QPen(QColor(0xc0, 0x39, 0x2b), 2));
    painter.setBrush(QColor(0xe7, 0x4c, 0x3c));
    painter.drawPath(quill);
    painter.end();

    if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "draw-icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
