// The lookup of the files shipped beside the program.
#include "ui/ProgramFiles.h"

#include <system_error>

#include <QCoreApplication>

// Looks for a named file in the program's folder and otherwise hands the bare name back, leaving
// it to the caller to find out whether that opens.
std::filesystem::path FindProgramFile(std::string_view name,
                                      const std::filesystem::path& programFolder) {
    const std::filesystem::path beside = programFolder / name;
    std::error_code error;
    // The error_code overload reports a failed lookup as false instead of throwing.
    if (!programFolder.empty() && std::filesystem::is_regular_file(beside, error)) {
        return beside;
    }
    return std::filesystem::path(name);
}

std::filesystem::path FindProgramFile(std::string_view name) {
    return FindProgramFile(name, QCoreApplication::applicationDirPath().toStdString());
}
