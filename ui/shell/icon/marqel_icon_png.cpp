// Draws the application's logo (an SVG file) as a square PNG of a given side:
// the icon theme's fixed sizes, made at build time from the one drawing.
//
//     marqel_icon_png <logo.svg> <side> <out.png>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: marqel_icon_png <logo.svg> <side> <out.png>\n");
        return 2;
    }
    // No display is needed to draw into an image.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    const int side = atoi(argv[2]);
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid() || side <= 0 || side > 4096) {
        fprintf(stderr, "marqel_icon_png: cannot draw %s at %s pixels\n", argv[1], argv[2]);
        return 1;
    }
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, side, side));
    painter.end();
    if (!image.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
        fprintf(stderr, "marqel_icon_png: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
