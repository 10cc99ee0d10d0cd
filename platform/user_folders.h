#pragma once

#include <QString>

#include <functional>

namespace platform {

// The user's documents folder as the user's settings give it, whether or not it exists yet.
// Empty when the user has no home folder, or only the file system's root as one.
QString documents_folder();

// The folder for temporary files as the user's settings give it, whether or not it exists yet.
QString temp_folder();

// Where the system sets no XDG_RUNTIME_DIR (a console log-in, su, cron), names the folder Qt
// would fall back to, made as Qt makes it, so Qt does not warn about it at every start. Call before
// the application object exists. Nothing on Windows.
void settle_runtime_folder();

// Tests name both folders themselves where the system, not the environment, gives them (Windows);
// empty functions restore the user's own.
void set_user_folders_source(std::function<QString()> documents, std::function<QString()> temp);

}  // namespace platform
