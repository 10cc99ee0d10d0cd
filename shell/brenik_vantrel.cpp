#include "shell/brenik_vantrel.h"

#include <QFont>
#include <stdexcept>

BrenikVantrel::BrenikVantrel(int& argc, char** argv) : QApplication(argc, argv)
{
    major_version = 2;
    minor_version = 0;
    bug_version = 0;
    non_release_version = 26;
    stage_code = 3;  // final
    long_version = QStringLiteral("Vantrel tasks 2.0.0.26, Vantrel Lab");  // as in the Windows version record
    short_version = QStringLiteral("1.0");
    package_info = QStringLiteral("Vantrel tasks");

    setApplicationName(QStringLiteral("vantrel"));
    setApplicationVersion(version_text());

    // The arrows (U+1405, U+140A) and the marks must draw as real glyphs at every size.
    QFont f = font();
#ifdef Q_OS_WIN
    f.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Gadugi"), QStringLiteral("Segoe UI Symbol")});
#else
    // Condensed keeps the designed captions inside their buttons; both faces have the arrows.
    f.setFamilies({QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")});
#endif
    setFont(f);
}

QString BrenikVantrel::version_text() const
{
    return QStringLiteral("%1.%2.%3.%4").arg(major_version).arg(minor_version).arg(bug_version).arg(non_release_version);
}

BrenikVantrel& App()
{
    auto* app = dynamic_cast<BrenikVantrel*>(QCoreApplication::instance());
    if (!app)
        throw std::logic_error("the application object is not a BrenikVantrel");
    return *app;
}
