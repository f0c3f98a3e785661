// devview's --screenshot: once the window shows what was asked for (bReady() after one of
// pSender's signals), a picture of it is saved and the application quits (0, or 1 when
// the picture could not be saved); after 60 s without it, the application quits with 1
// and strWaitedFor on standard error.
#ifndef DEVVIEW_SCREENSHOT_H
#define DEVVIEW_SCREENSHOT_H

#include <QtCore/QTimer>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <cstdio>
#include <functional>

template <typename Sender, typename Signal>
void ScreenshotWhenReady(QApplication& app, QWidget& window, const QString& strFile, Sender* pSender, Signal signal,
                         std::function<bool()> bReady, const QString& strWaitedFor)
{
    QObject::connect(pSender, signal, &window, [&app, &window, strFile, bReady] {
        if (!bReady())
            return;
        // Let the view paint what it just got before the picture is taken.
        QTimer::singleShot(300, &window, [&app, &window, strFile] {
            const QPixmap shot = window.screen()->grabWindow(window.winId());
            const bool bSaved = !shot.isNull() && shot.save(strFile, "PNG");
            std::printf("%s %s\n", bSaved ? "saved" : "could not save", qPrintable(strFile));
            app.exit(bSaved ? 0 : 1);
        });
    });
    QTimer::singleShot(60000, &app, [&app, strWaitedFor] {
        std::fprintf(stderr, "devview: %s within 60 s\n", qPrintable(strWaitedFor));
        app.exit(1);
    });
}

#endif
