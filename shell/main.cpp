#include "platform/failure.h"
#include "platform/user_folders.h"
#include "shell/brenik_vantrel.h"
#include "shell/start.h"

#include <exception>

int main(int argc, char** argv)
{
    // The program reads no command line: Qt sees only the program's name.
    int qt_argc = argc > 0 ? 1 : 0;
    platform::settle_runtime_folder();
    BrenikVantrel app(qt_argc, argv);
    try {
        start_();
    } catch (const std::exception& e) {
        platform::report_unhandled(e.what());
        return 1;
    }
    return app.exec();
}
