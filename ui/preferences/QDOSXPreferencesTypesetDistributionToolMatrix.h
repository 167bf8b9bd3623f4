#pragma once

// The "Basic Health Check" of the active TeX distribution: twelve programs
// in three rows of four, each with a green tick when the distribution has
// it and a red mark and a red name when it does not. The grid shows the
// state of its last check; its owner checks again whenever the distribution
// or the settings change.

#include <QWidget>

#include <memory>
#include <vector>
#include "ui/preferences/QDOSXPreferencesTypesetDistributionToolStatusView.h"

class QLabel;

namespace qd {
class TexliveDistribution;
}

class QDOSXPreferencesTypesetDistributionToolMatrix : public QWidget {
    Q_OBJECT
public:
    explicit QDOSXPreferencesTypesetDistributionToolMatrix(QWidget *parent = nullptr);

    // The twelve program names in the grid's order.
    static const std::vector<const char *> &toolNames();
    // Which of the twelve the distribution has (all false without one).
    static std::vector<bool> toolPresence(const std::shared_ptr<qd::TexliveDistribution> &distribution);

    // Checks the distribution again (none: every tool missing).
    void updateTexToolValidationLabels(const std::shared_ptr<qd::TexliveDistribution> &distribution);
    bool allToolsPresent() const;
    const std::vector<QDOSXPreferencesTypesetDistributionToolStatusView *> &statusViews() const { return _views; }
    QDOSXPreferencesTypesetDistributionToolStatusView *statusView(const QString &title) const;

private:
    std::vector<QDOSXPreferencesTypesetDistributionToolStatusView *> _views;
};
