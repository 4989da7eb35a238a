// Draws Pictavo's icon: a landscape photograph with an orange badge of two turning arrows, the
// picture of an image being converted. Writes pictavo-<size>.png for every size asked for.
//   pictavo-draw-icons <output folder> <size>...
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <cstdio>

namespace {

// One turning arrow: an arc from startDeg over spanDeg (counter-clockwise positive, Qt's angles)
// with a head at its end.
void TurningArrow(QPainter& p, QPointF centre, double radius, double startDeg, double spanDeg,
                  double width) {
    QPainterPath arc;
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    arc.arcMoveTo(box, startDeg);
    arc.arcTo(box, startDeg, spanDeg);
    p.setPen(QPen(Qt::white, width, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(arc);
    // Head: a triangle at the arc's end, pointing along the direction of travel.
    const double end = qDegreesToRadians(startDeg + spanDeg);
    const QPointF tip(centre.x() + radius * std::cos(end), centre.y() - radius * std::sin(end));
    const double dir = spanDeg > 0 ? 1.0 : -1.0;
    const QPointF tangent(-std::sin(end) * dir,
                          -std::cos(end) * dir);  // travel direction on screen
    const QPointF normal(std::cos(end), -std::sin(end));
    const double h = width * 1.6;
    QPolygonF head;
    head << tip + tangent * h << tip + normal * h * 0.9 << tip - normal * h * 0.9;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPolygon(head);
}

QImage Draw(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 256.0, size / 256.0);
    const bool tiny = size <= 16;

    // The photograph.
    const QRectF card(12, 28, 196, 164);
    p.setPen(QPen(QColor(0x37, 0x47, 0x4f), tiny ? 14 : 8));
    p.setBrush(Qt::white);
    p.drawRoundedRect(card, 18, 18);
    const QRectF photo = card.adjusted(18, 18, -18, -18);
    QLinearGradient sky(photo.topLeft(), photo.bottomLeft());
    sky.setColorAt(0, QColor(0x64, 0xb5, 0xf6));
    sky.setColorAt(1, QColor(0x1e, 0x88, 0xe5));
    p.setPen(Qt::NoPen);
    p.setBrush(sky);
    p.drawRect(photo);
    p.setBrush(QColor(0xff, 0xd5, 0x4f));
    p.drawEllipse(QPointF(photo.left() + 42, photo.top() + 34), tiny ? 20 : 16, tiny ? 20 : 16);
    QPolygonF far;
    far << QPointF(photo.left(), photo.bottom()) << QPointF(photo.left() + 58, photo.top() + 58)
        << QPointF(photo.left() + 104, photo.bottom() - 30)
        << QPointF(photo.left() + 104, photo.bottom());
    p.setBrush(QColor(0x66, 0xbb, 0x6a));
    p.drawPolygon(far);
    QPolygonF near;
    near << QPointF(photo.left() + 40, photo.bottom())
         << QPointF(photo.left() + 112, photo.top() + 40)
         << QPointF(photo.right(), photo.bottom() - 20) << QPointF(photo.right(), photo.bottom());
    p.setBrush(QColor(0x2e, 0x7d, 0x32));
    p.drawPolygon(near);

    // The badge: conversion.
    const QPointF centre(190, 190);
    p.setPen(QPen(Qt::white, tiny ? 12 : 10));
    p.setBrush(QColor(0xf5, 0x7c, 0x00));
    p.drawEllipse(centre, 62, 62);
    const double width = tiny ? 20 : 13;
    TurningArrow(p, centre, 32, 110, 130, width);
    TurningArrow(p, centre, 32, 290, 130, width);
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <output folder> <size>...\n", argv[0]);
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        const QString path =
            QString::fromLocal8Bit(argv[1]) + QStringLiteral("/pictavo-%1.png").arg(size);
        if (size < 8 || size > 1024 || !Draw(size).save(path, "PNG")) {
            std::fprintf(stderr, "%s: could not write %s\n", argv[0], qPrintable(path));
            return 1;
        }
    }
    return 0;
}
