// Configuration files of the current camera: where they may come from (its settings record) and
// the files kept in its own memory (its head controller), for the configuration-file look-ups.
#pragma once

// Installs the current camera slot as the configuration-file look-ups' camera for the process.
// The process frame's set-up calls it; calling it again changes nothing.
void InstallCurrentCameraConfigFiles();
