#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QLabel;

// One titled option: its explanation at the left, its title above its
// control in a column taking the right two fifths.
class QDOSXTypesetConfigItemView : public QWidget {
    Q_OBJECT
public:
    QDOSXTypesetConfigItemView(const QString &title, const QString &explanation, QWidget *control, double totalWidth,
                               QWidget *parent = nullptr);
    static double titleHeight() { return 20; }
    static double controlHeight() { return 20; }
    QLabel *titleLabel() const { return _titleLabel; }
    QLabel *explanationLabel() const { return _explanationLabel; }

private:
    QLabel *_titleLabel = nullptr;
    QLabel *_explanationLabel = nullptr;
};
