#pragma once

#include <QWidget>

#include <memory>
#include <vector>

class QLabel;

class QDOSXPreferencesTypesetDistributionToolStatusView : public QWidget {
    Q_OBJECT
public:
    // Starts in the missing look.
    explicit QDOSXPreferencesTypesetDistributionToolStatusView(const QString &title, QWidget *parent = nullptr);
    QString title() const { return _title; }
    bool isValid() const { return _isValid; }
    // Redraws only when the value changes.
    void setIsValid(bool valid);
    QLabel *titleLabel() const { return _titleLabel; }
    QLabel *iconImageView() const { return _iconImageView; }

private:
    QString _title;
    QLabel *_titleLabel;
    QLabel *_iconImageView;
    bool _isValid = true;
};
