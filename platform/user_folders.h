#pragma once

#include <QString>

namespace platform {

// The user's documents folder as the user's settings give it, whether or not it exists yet.
// Empty when the user has no home folder, or only the file system's root as one.
QString documents_folder();

// The folder for temporary files as the user's settings give it, whether or not it exists yet.
QString temp_folder();

}  // namespace platform
