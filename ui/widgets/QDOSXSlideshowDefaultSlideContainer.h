#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <functional>
#include <vector>

#include "ui/widgets/QDOSXSlideshowDefaultSlide.h"
#include "ui/widgets/QDOSXSlideshowDefaultSlideAppearance.h"

class QLabel;
class QTextBrowser;

class QDOSXSlideshowDefaultSlideContainer : public QObject {
    Q_OBJECT
public:
    // At least one slide (an empty list gets one empty slide).
    explicit QDOSXSlideshowDefaultSlideContainer(std::vector<QDOSXSlideshowDefaultSlide> slides,
                                                 const QDOSXSlideshowDefaultSlideAppearance &appearance = {},
                                                 QObject *parent = nullptr);
    ~QDOSXSlideshowDefaultSlideContainer() override;

    QSize size() const;
    QWidget *view() const { return _containerView; }
    size_t slideCount() const { return _slides.size(); }
    size_t currentSlideIndex() const { return _current; }
    const QDOSXSlideshowDefaultSlideAppearance &appearance() const { return _appearance; }
    QLabel *titleLabel() const { return _titleLabel; }
    QTextBrowser *contentView() const { return _contentView; }

    // The view of slide n; none: the title and body text.
    virtual QWidget *slideViewAtIndex(size_t index);
    void showSlideAtIndex(size_t index);
    void showFirstSlide();
    void showPreviousSlide();
    void showNextSlide();
    void showLastSlide();

private:
    void _showIfNotShowing(size_t index);

    QDOSXSlideshowDefaultSlideAppearance _appearance;
    std::vector<QDOSXSlideshowDefaultSlide> _slides;
    size_t _current = 0;
    QPointer<QWidget> _customView;
    QWidget *_containerView = nullptr;
    QWidget *_defaultView = nullptr;
    QLabel *_titleLabel = nullptr;
    QTextBrowser *_contentView = nullptr;
};
