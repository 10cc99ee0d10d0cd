#pragma once

#include <QApplication>
#include <QString>

// The application object: version data and the reaction-time fields.
class BrenikVantrel : public QApplication {
public:
    BrenikVantrel(int& argc, char** argv);

    double time3 = 0;  // reaction time in ms
    double time1 = 0;  // microsecond clock at stimulus onset
    double time2 = 0;  // microseconds from onset to the response

    int major_version = 0;
    int minor_version = 0;
    int bug_version = 0;
    int non_release_version = 0;
    int stage_code = 0;
    QString long_version;
    QString short_version;
    QString package_info;

    QString version_text() const;  // "2.0.0.26"
};

// The one application object; throws std::logic_error before it exists.
BrenikVantrel& App();
