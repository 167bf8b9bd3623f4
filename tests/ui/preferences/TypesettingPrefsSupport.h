#pragma once

// What the Typesetting pane's tests share: TeX folders made of links to
// this machine's programs (or of small scripts), a distribution manager
// that looks only below a folder of the test's own, and a bundle list and
// choices of the test's own.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "app/bundles/BundleList.h"
#include "app/core/UserDefaults.h"
#include "app/typeset/TexliveDistribution.h"
#include "core/base/Data.h"
#include "core/base/Reader.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/support/PreferencesSupport.h"

namespace typesetprefstest {

// The folder of this machine's pdflatex (empty without one).
inline QString systemTexFolder()
{
    QString pdflatex = QStandardPaths::findExecutable(QStringLiteral("pdflatex"), {QStringLiteral("/usr/bin")});
    return pdflatex.isEmpty() ? QString() : QFileInfo(pdflatex).absolutePath();
}

// An executable script at the path.
inline bool writeScript(const QString &path, const QByteArray &body)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    file.write("#!/bin/sh\n" + body);
    file.close();
    return ::chmod(path.toLocal8Bit().constData(), 0755) == 0;
}

// A manager that finds distributions only below `root` (none on PATH) and
// keeps "texbin" in the process's user defaults.
inline std::shared_ptr<qd::TexliveDistributionManager> managerBelow(const QString &root)
{
    qd::TexliveDiscovery discovery;
    discovery.root = zkc::stringFromQString(root);
    discovery.environment = {{zkc::String("PATH"), zkc::String("")}};
    return qd::TexliveDistributionManager::create(discovery);
}

inline void forgetTexbin()
{
    qd::UserDefaults::shared().removeKey(qd::TexliveDistribution::texbinFolderName());
    qd::UserDefaults::shared().waitForPendingWrites();
}

// Default settings and no "texbin" before and after each test, in a home
// of the test's own.
class FreshTypesettingSettings : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        qd::Settings::shared().setDefaults();
        forgetTexbin();
        prefstest::flushWrites();
    }
    prefstest::ScopedHome _home;
};

// A bundle list of the test's own: "base" required; "graphics" optional;
// "fonts" optional; "tikz" optional and needing "graphics"; "extra"
// optional (1,536 bytes).
inline std::shared_ptr<qd::BundleList> testBundleList()
{
    auto record = [](const std::string &id, const std::string &title, bool optional, long size,
                     const std::string &needs) {
        return id + "\n" + title + "\nThe " + title + " bundle\n" + std::string(40, 'B') + "\n" +
               (optional ? "1" : "0") + "\n" + std::to_string(size) + "\n" + needs + "\n";
    };
    std::string text = std::string(40, 'A') + "\n" + record("base", "Base", false, 1023, "") +
                       record("graphics", "Graphics", true, 2048, "") + record("fonts", "Fonts", true, 4096, "") +
                       record("tikz", "TikZ", true, 8192, "graphics") + record("extra", "Extra", true, 1536, "");
    auto list = std::make_shared<qd::BundleList>();
    auto data = std::make_shared<zkc::Data>(text.data(), text.size());
    zkc::DataReader reader;
    reader.init(data);
    list->parse(reader);
    return list;
}

inline std::shared_ptr<qd::BundleListChoices> testChoices()
{
    static std::shared_ptr<qd::BundleList> list = testBundleList();
    return std::make_shared<qd::BundleListChoices>(*list);
}

inline std::shared_ptr<qd::BundleListBundle> bundleNamed(const std::shared_ptr<qd::BundleListChoices> &choices,
                                                         const char *identifier)
{
    return choices->bundleList().bundleWithIdentifier(zkc::String(identifier));
}

} // namespace typesetprefstest
